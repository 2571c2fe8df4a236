// The type-library compiler as a build step: descriptions in, bytes out,
// and a clear "file:line: problem" for every mistake.

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/typelib.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::com {
namespace {

using snaphook::testing::RunTool;
using snaphook::testing::ScratchDir;

const char* const kHeader = "library Tiny {\n  uuid {11111111-2222-3333-4444-555555555555};\n";

std::string Interface(const std::string& members, const std::string& flags = "dual") {
  return "  interface ITiny {\n    uuid {11111111-2222-3333-4444-555555555556};\n    flags " + flags +
         ";\n" + members + "  }\n";
}

TEST(Tlbc, CompilesADescriptionThatLoads) {
  ScratchDir scratch;
  // The escaped quotes in the help string must come back as plain quote characters in the
  // library's documentation.
  const std::string text = std::string(kHeader) + "  version 2.1;\n  helpstring \"Tiny \\\"quoted\\\"\";\n" +
                           Interface("    method Ping { param text BSTR; }\n    method Pong { }\n") +
                           "  coclass Tiny { uuid {11111111-2222-3333-4444-555555555557}; implements ITiny default; }\n}\n";
  auto description = scratch.WriteFile("tiny.typelib", text);
  auto out = scratch / "tiny.tlb";
  // SNAPHOOK_TLBC is the compiler to run. On failure its error output is shown with the test
  // failure.
  auto run = RunTool(SNAPHOOK_TLBC, {description.string(), "--out", out.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string bytes = ScratchDir::ReadFile(out);
  ITypeLib* library = nullptr;
  ASSERT_EQ(LoadTypeLibFromMemory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &library), S_OK);
  TBstr doc;
  library->GetDocumentation(-1, nullptr, doc.Out(), nullptr, nullptr);
  EXPECT_EQ(doc.Utf8(), "Tiny \"quoted\"");
  ITypeInfo* info = nullptr;
  ASSERT_EQ(library->GetTypeInfo(0, &info), S_OK);
  // Members without a slot or DISPID follow on from the previous one.
  FUNCDESC* desc = nullptr;
  ASSERT_EQ(info->GetFuncDesc(1, &desc), S_OK);
  // Ping took DISPID 1 and slot 7, the first after IUnknown's three and IDispatch's four methods.
  // Pong gives neither, so it gets DISPID 2 and byte offset 8 * sizeof(void*).
  EXPECT_EQ(desc->memid, 2);
  EXPECT_EQ(desc->oVft, static_cast<int16_t>(8 * sizeof(void*)));
  info->ReleaseFuncDesc(desc);
  info->Release();
  library->Release();
}

TEST(Tlbc, ReportsMistakesWithFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Each case must fail with exit code 1 and mention its message. Slot 6 counts as being inside
  // IDispatch because slots 0 to 6 belong to IUnknown and IDispatch.
  const Case cases[] = {
      {"unknown item", std::string(kHeader) + "  colour blue;\n}\n", "tiny.typelib:3: unknown library item 'colour'"},
      {"missing uuid", "library Tiny {\n}\n", "missing library uuid"},
      {"slot inside IDispatch", std::string(kHeader) + Interface("    method Ping { slot 6; }\n") + "}\n",
       "ITiny.Ping: vtable slot out of range"},
      {"retval first", std::string(kHeader) + Interface("    method Ping { param r BSTR* out retval; param t BSTR; }\n") + "}\n",
       "retval must be the last parameter"},
      {"unsupported type", std::string(kHeader) + Interface("    method Ping { param d double; }\n") + "}\n",
       "tiny.typelib:6: unknown parameter type 'double'"},
      {"dispid clash", std::string(kHeader) + Interface("    method Ping { dispid 1; }\n    method Pong { dispid 1; }\n") + "}\n",
       "clashes with Ping"},
      {"unterminated string", std::string(kHeader) + "  helpstring \"open\n}\n", "tiny.typelib:3: line break inside a string"},
      {"coclass of nothing",
       std::string(kHeader) + "  coclass C { uuid {11111111-2222-3333-4444-555555555557}; implements IMissing; }\n}\n",
       "'IMissing' is not an interface of this library"},
      {"bad version", std::string(kHeader) + "  version 1;\n}\n", "tiny.typelib:3: bad version '1'"},
      {"trailing text", std::string(kHeader) + "}\nlibrary Again {\n", "tiny.typelib:4: expected the end"},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    auto description = scratch.WriteFile("tiny.typelib", c.text);
    auto run = RunTool(SNAPHOOK_TLBC, {description.string(), "--out", (scratch / "tiny.tlb").string()});
    // Exit code 1 means a mistake in the description; the usage errors below exit with 2.
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST(Tlbc, UsageErrors) {
  // No arguments, an input file that cannot be read, and an incomplete embedding request all give
  // exit code 2.
  EXPECT_EQ(RunTool(SNAPHOOK_TLBC, {}).exit_code, 2);
  EXPECT_EQ(RunTool(SNAPHOOK_TLBC, {"/nonexistent/file.typelib", "--out", "/tmp/x.tlb"}).exit_code, 2);
  // Embedding needs the source, the header and the symbol together.
  EXPECT_EQ(RunTool(SNAPHOOK_TLBC, {"a.typelib", "--out", "a.tlb", "--cpp", "a.cpp"}).exit_code, 2);
}

}  // namespace
}  // namespace snaphook::com
