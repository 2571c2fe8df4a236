/*
 * Builds the shared setup for the end-to-end tests and makes the calls a browser script would
 * make. SetUpWorld points three environment variables at files in the scratch folder, writes the
 * album library's root into the registry with the reg tool, and registers the server module. It
 * must run before Cache or SendToFernhollow, which rely on that environment and registration.
 * TearDownWorld only unsets the variables; the scratch folder keeps its files. SendToFernhollow
 * goes from ProgID to CLSID, creates the object, looks up one method by name and invokes it with a
 * single string argument.
 */
#include "tests/server/end_to_end_world.h"

#include <cstdlib>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "tests/support/run_tool.h"

namespace snaphook::testing {

namespace {
constexpr const char* kZorvekKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek";
}  // namespace

void EndToEndWorld::SetUpWorld() {
  // The trailing slash lets callers append subpaths directly: for example root_ + "workplace/Home"
  // gives ".../library/workplace/Home".
  root_ = (dir_ / "library").string() + "/";
  // The overwrite flag 1 replaces any value an earlier test left behind.
  setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  setenv("SNAPHOOK_URLCACHE", (dir_ / "urlcache").c_str(), 1);
  setenv("SNAPHOOK_INETCACHE_LIB", SNAPHOOK_INETCACHE_LIBRARY, 1);
  // An ASSERT here returns only from SetUpWorld, so callers must wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test.
  ASSERT_EQ(RunTool(SNAPHOOK_REG_TOOL, {"set", kZorvekKey, "path_id", root_}).exit_code, 0);
  const ToolRun registered = RunTool(SNAPHOOK_REGSVR_TOOL, {SNAPHOOK_SERVER_MODULE});
  ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
  // The output is compared exactly, so any extra line from registration fails the setup.
  ASSERT_EQ(registered.out, "DllRegisterServer: 0x00000000 S_OK\n");
}

void EndToEndWorld::TearDownWorld() {
  unsetenv("SNAPHOOK_REGISTRY");
  unsetenv("SNAPHOOK_URLCACHE");
  unsetenv("SNAPHOOK_INETCACHE_LIB");
}

std::string EndToEndWorld::Cache(const std::string& url, const std::string& name, const std::string& bytes) {
  const auto file = dir_.WriteFile("downloads/" + name, bytes);
  const ToolRun run = RunTool(SNAPHOOK_CACHE_TOOL, {"add", url, file.string()});
  // This is EXPECT rather than ASSERT so that the function can still return a string; on failure
  // it returns whatever the tool printed.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Trailing line endings are stripped from the tool's output: "/a/b.gif\r\n" becomes "/a/b.gif".
  std::string path = run.out;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

com::HRESULT EndToEndWorld::SendToFernhollow(const std::string& url_list) {
  using namespace com;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(u"Snaphook.IEMenu1", &clsid);
  // Returning early here leaves nothing to release, because no object exists yet.
  if (FAILED(hr)) return hr;
  IDispatch* menu = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&menu));
  if (FAILED(hr)) return hr;
  // GetIDsOfNames takes a non-const name array, so the literal's const is cast away.
  LPOLESTR name = const_cast<LPOLESTR>(u"Send_to_Fernhollow");
  DISPID id = DISPID_UNKNOWN;
  // If the lookup fails, Invoke is skipped, that failure is returned, and the object is still
  // released below.
  hr = menu->GetIDsOfNames(GUID_NULL, &name, 1, 0x409, &id);
  if (SUCCEEDED(hr)) {
    // urls must live past Invoke, because arg carries its Get() value.
    TBstr urls(url_list);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = urls.Get();
    DISPPARAMS params;
    params.rgvarg = &arg;
    params.cArgs = 1;
    EXCEPINFO excep;
    // Both flags are passed, as script callers do; the null result pointer means no return value
    // is asked for.
    hr = menu->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, nullptr, &excep,
                      nullptr);
    // DISP_E_EXCEPTION means excep was filled in, so its description is reported as a test failure
    // while hr is still returned to the caller.
    if (hr == DISP_E_EXCEPTION) ADD_FAILURE() << Utf8FromBstr(excep.bstrDescription);
    ClearExcepInfo(&excep);
  }
  // Reached on every path after creation, whether or not the lookup succeeded.
  menu->Release();
  return hr;
}

}  // namespace snaphook::testing
