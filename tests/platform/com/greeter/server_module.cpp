// A tiny in-process server module: the Greeter class behind the two exports
// that activation looks for.

#include "platform/com/unknown.h"
#include "tests/platform/com/greeter/greeter_object.h"

namespace snaphook::com::testing {
namespace {

// Counts LockServer calls that are not yet undone. DllCanUnloadNow reports that the module can
// unload only when both this count and LiveGreeters are zero.
std::atomic<int> server_locks{0};

class TGreeterFactory final : public IClassFactory {
public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The factory is a static object of the module.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused: a non-null outer unknown fails with CLASS_E_NOAGGREGATION, and
    // *object is already null.
    if (outer) return CLASS_E_NOAGGREGATION;
    // The new object starts with one reference (references_ is 1). QueryInterface hands out the
    // caller's reference, and the Release below gives back the creation reference. If the query
    // fails, the caller gets nothing and that creation reference is still released.
    auto* greeter = new TGreeter;
    HRESULT hr = greeter->QueryInterface(iid, object);
    greeter->Release();
    return hr;
  }
  HRESULT LockServer(int lock) override {
    // A nonzero lock adds one and zero subtracts one. An extra unlock drives the count below zero,
    // and DllCanUnloadNow then answers S_FALSE.
    server_locks += lock ? 1 : -1;
    return S_OK;
  }
};

TGreeterFactory factory;

}  // namespace
}  // namespace snaphook::com::testing

using namespace snaphook::com;

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                           void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only the Greeter class is served. Any other CLSID gets CLASS_E_CLASSNOTAVAILABLE, with *object
  // already nulled.
  if (clsid != testing::CLSID_Greeter) return CLASS_E_CLASSNOTAVAILABLE;
  return testing::factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return testing::LiveGreeters() == 0 && testing::server_locks == 0 ? S_OK : S_FALSE;
}
