# Helpers shared by every folder: one library target per folder, with the
# project's warnings, sanitizer flags and install rules in one place.

set(SNAPHOOK_EXPORT_SET SnaphookTargets)

function(snaphook_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(SNAPHOOK_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(SNAPHOOK_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# snaphook_library(<name> SOURCES ... HEADERS ... [DEPS ...] [PRIVATE_DEPS ...] [SHARED])
# Creates target snaphook_<name> with alias Snaphook::<name>. HEADERS are the
# public headers, installed under include/snaphook/<folder relative to the root>.
function(snaphook_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target snaphook_${name})
  if(ARG_SHARED)
    add_library(${target} SHARED ${ARG_SOURCES} ${ARG_HEADERS})
  else()
    add_library(${target} ${ARG_SOURCES} ${ARG_HEADERS})
  endif()
  add_library(Snaphook::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name} OUTPUT_NAME snaphook-${name})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/snaphook>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  snaphook_compile_options(${target})
  if(ARG_SHARED)
    # Installed shared libraries find each other beside themselves.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  install(TARGETS ${target} EXPORT ${SNAPHOOK_EXPORT_SET}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(subdir ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/snaphook/${folder}/${subdir})
  endforeach()
endfunction()

# snaphook_tool(<executable> SOURCES ... DEPS ...)
function(snaphook_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  snaphook_compile_options(${name})
  # Installed programs find our shared libraries in the install's library
  # folder without LD_LIBRARY_PATH ($ORIGIN/../lib).
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH libdir_from_bindir "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir_from_bindir}")
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

function(snaphook_install_package)
  include(CMakePackageConfigHelpers)
  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Snaphook)
  install(EXPORT ${SNAPHOOK_EXPORT_SET} NAMESPACE Snaphook:: DESTINATION ${config_dir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SnaphookConfig.cmake.in
    ${PROJECT_BINARY_DIR}/SnaphookConfig.cmake INSTALL_DESTINATION ${config_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/SnaphookConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/SnaphookConfig.cmake
    ${PROJECT_BINARY_DIR}/SnaphookConfigVersion.cmake DESTINATION ${config_dir})
endfunction()

# snaphook_codec(<name> SOURCES ... HEADERS ... [DEPS ...] [PRIVATE_DEPS ...])
# One codec folder under imaging/io: its library Snaphook::<name>, which the
# I/O component links (codec_table.cpp lists the codec's descriptor). Tests
# live in tests/imaging/io/<name>/, the fuzz target in fuzz/<name>/, fixtures
# in tests/data/<name>/ (bad/ for files that must be refused cleanly).
function(snaphook_codec name)
  snaphook_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY SNAPHOOK_CODECS Snaphook::${name})
endfunction()
