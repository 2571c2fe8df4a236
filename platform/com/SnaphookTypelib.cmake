# snaphook_embed_typelib(<target> DESCRIPTION <file> SYMBOL <name>)
#
# Compiles a type-library description with snaphook-tlbc at build time and
# builds the bytes into <target>. The target then includes "<name>.h", which
# declares snaphook::embedded::<name>() returning the bytes as a span; the
# compiled library is also left as <name>.tlb in the same folder, whose path
# is stored in the target property SNAPHOOK_TYPELIB_<name>.
function(snaphook_embed_typelib target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;SYMBOL" "" ${ARGN})
  if(NOT ARG_DESCRIPTION OR NOT ARG_SYMBOL)
    message(FATAL_ERROR "snaphook_embed_typelib needs DESCRIPTION and SYMBOL")
  endif()
  if(NOT ARG_SYMBOL MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "snaphook_embed_typelib: SYMBOL must be a C++ identifier")
  endif()
  get_filename_component(description ${ARG_DESCRIPTION} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/typelib/${target})
  set(tlb ${dir}/${ARG_SYMBOL}.tlb)
  set(cpp ${dir}/${ARG_SYMBOL}.cpp)
  set(header ${dir}/${ARG_SYMBOL}.h)
  add_custom_command(OUTPUT ${tlb} ${cpp} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND snaphook-tlbc ${description} --out ${tlb} --cpp ${cpp} --header ${header} --symbol ${ARG_SYMBOL}
    DEPENDS snaphook-tlbc ${description}
    COMMENT "Compiling type library ${ARG_DESCRIPTION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp} ${header})
  target_include_directories(${target} PRIVATE ${dir})
  set_property(TARGET ${target} PROPERTY SNAPHOOK_TYPELIB_${ARG_SYMBOL} ${tlb})
endfunction()

# snaphook_com_server_options(<target>)
#
# For the code of an in-process server module: GCC marks some template and
# inline statics as "unique" symbols, and the dynamic loader never unloads a
# module that has one, so CoFreeUnusedLibraries could not unload the server.
function(snaphook_com_server_options target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()
