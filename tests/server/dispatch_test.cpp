// IEMenu1's IDispatch, its threading rule and its error reports, on objects
// made through the module's exports.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/typelib.h"
#include "server/iecontext1.h"
#include "tests/server/modal_script.h"
#include "tests/server/server_module.h"
#include "tests/support/scratch_dir.h"

namespace snaphook {
namespace {

using namespace com;
using testing::ModalScript;
using testing::ScratchDir;
using testing::ServerModule;

constexpr IID kIIEMenu1 = IID_IIEMenu1;

int app_argc = 1;
char app_name[] = "server_tests";
char* app_argv[] = {app_name, nullptr};

struct ErrorReport {
  std::string guid;
  std::string source;
  std::string description;
};

// GetErrorInfo hands over and clears the calling thread's error object; when there is none it does
// not return S_OK, and all three fields stay empty.
ErrorReport TakeErrorInfo() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK) return {};
  GUID guid;
  TBstr source;
  TBstr description;
  info->GetGUID(&guid);
  info->GetSource(source.Out());
  info->GetDescription(description.Out());
  // The reference GetErrorInfo handed over is released once the three fields have been copied.
  info->Release();
  return {FormatGuid(guid), source.Utf8(), description.Utf8()};
}

// The fixture loads the module and creates one object per test but builds no application, so each
// test decides whether a QApplication, a QCoreApplication or none exists.
class DispatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ASSERT_TRUE(module_.Loaded()) << module_.Error();
    menu_ = module_.Create<IIEMenu1>(kIIEMenu1);
    ASSERT_NE(menu_, nullptr);
  }
  void TearDown() override {
    if (menu_) menu_->Release();
    unsetenv("SNAPHOOK_REGISTRY");
  }

  // id starts at 12345 so that a call which never writes it still returns a recognisable value;
  // one name is looked up per call.
  DISPID IdOf(const char16_t* name, HRESULT* hr = nullptr) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 12345;
    const HRESULT result = menu_->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id);
    if (hr) *hr = result;
    return id;
  }

  // Invokes DISPID 1 with `args` (given in call order).
  HRESULT Call(std::vector<VARIANT> args, EXCEPINFO* excep = nullptr, UINT* arg_err = nullptr) {
    // DISPPARAMS lists arguments last to first, so for call order {a, b} the reversal puts b at
    // rgvarg[0] and a at rgvarg[1].
    std::reverse(args.begin(), args.end());
    DISPPARAMS params;
    // rgvarg points into the local vector, which lives until Invoke returns.
    params.rgvarg = args.data();
    params.cArgs = static_cast<UINT>(args.size());
    return menu_->Invoke(1, GUID_NULL, 0x409, DISPATCH_METHOD, &params, nullptr, excep, arg_err);
  }

  // The variant borrows the BSTR without copying it, so the TBstr that owns the string must
  // outlive the call, and the variant is never cleared.
  static VARIANT Text(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
  }

  ScratchDir dir_;
  ServerModule module_;
  // Released in TearDown; the module counts it as a live object until then.
  IIEMenu1* menu_ = nullptr;
};

TEST_F(DispatchTest, TypeInformationDescribesTheDualInterface) {
  UINT count = 0;
  ASSERT_EQ(menu_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  // With one type info, index 1 is out of range and the out pointer must stay null.
  EXPECT_EQ(menu_->GetTypeInfo(1, 0x409, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  ASSERT_EQ(menu_->GetTypeInfo(0, 0x409, &info), S_OK);
  TBstr name;
  TBstr doc;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Out(), doc.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "IIEMenu1");
  EXPECT_EQ(doc.Utf8(), "Dispatch interface for IEMenu1 Object");
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, kIIEMenu1);
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
            TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
  info->ReleaseTypeAttr(attr);
  FUNCDESC* func = nullptr;
  ASSERT_EQ(info->GetFuncDesc(0, &func), S_OK);
  EXPECT_EQ(func->memid, 1);
  EXPECT_EQ(func->cParams, 1);
  EXPECT_EQ(func->lprgelemdescParam[0].vt, VT_BSTR);
  EXPECT_EQ(func->elemdescFunc.vt, VT_HRESULT);
  // The slot the library records is the one the C++ interface has.
  EXPECT_EQ(func->oVft, VtableSlotOf(&IIEMenu1::Send_to_Fernhollow) * static_cast<int>(sizeof(void*)));
  EXPECT_EQ(VtableSlotOf(&IIEMenu1::Send_to_Fernhollow), 7);
  info->ReleaseFuncDesc(func);
  info->Release();
}

TEST_F(DispatchTest, NamesMapThroughTheTypeInformation) {
  HRESULT hr = E_FAIL;
  EXPECT_EQ(IdOf(u"Send_to_Fernhollow", &hr), 1);
  EXPECT_EQ(hr, S_OK);
  // Name lookup ignores case, while a prefix of the name is unknown and gives DISPID_UNKNOWN.
  EXPECT_EQ(IdOf(u"SEND_TO_FERNHOLLOW", &hr), 1);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(IdOf(u"Send", &hr), DISPID_UNKNOWN);
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
}

TEST_F(DispatchTest, CallsWithBadArgumentsAreRefusedBeforeTheMethodRuns) {
  // A bad call that reached the method would open its modal dialog and wait
  // for a user: the guard closes every modal window it meets, so such a
  // fault fails the test at once instead of hanging it.
  QApplication app(app_argc, app_argv);
  ModalScript guard;
  int windows = 0;
  // Eight handlers each accept any window, count it and close it, so up to eight stray dialogs are
  // closed instead of blocking.
  for (int i = 0; i < 8; ++i) {
    guard.Then([](QWidget*) { return true; }, [&windows](QWidget* window) {
      ++windows;
      window->close();
    });
  }
  guard.Start();
  TBstr a("a|");
  TBstr b("b|");
  // The method takes one parameter, so both zero arguments and two arguments are rejected by
  // count.
  EXPECT_EQ(Call({}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call({Text(a.Get()), Text(b.Get())}), DISP_E_BADPARAMCOUNT);
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 7;
  // 99 is a value Invoke cannot legitimately report here, so reading 0 afterwards shows it named
  // the only argument as the mistyped one.
  UINT arg_err = 99;
  EXPECT_EQ(Call({number}, nullptr, &arg_err), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 0u);
  DISPPARAMS none;
  // Only DISPID 1 exists, so DISPID 2 is rejected as an unknown member.
  EXPECT_EQ(menu_->Invoke(2, GUID_NULL, 0x409, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(windows, 0) << "a bad call ran the method";
  // S_FALSE because menu_ is still held, keeping the module in use.
  EXPECT_EQ(module_.DllCanUnloadNow(), S_FALSE);
}

TEST_F(DispatchTest, StringByReferenceIsAcceptedAndShowsTheDialog) {
  QApplication app(app_argc, app_argv);
  ModalScript script;
  bool shown = false;
  script.OnDialog([&](QWidget* dialog) {
    shown = true;
    dialog->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
  });
  script.Start();
  TBstr urls("http://example.invalid/a.jpg|");
  BSTR text = urls.Get();
  VARIANT by_reference;
  VariantInit(&by_reference);
  // VT_BYREF with pbstrVal pointing at a local BSTR is accepted like a plain BSTR argument.
  by_reference.vt = VT_BSTR | VT_BYREF;
  by_reference.pbstrVal = &text;
  EXPECT_EQ(Call({by_reference}), S_OK);
  EXPECT_TRUE(shown) << script.Pending();
  // The dialog freed itself; only the object is left.
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(DispatchTest, CallFromAnotherThreadThanTheApplicationsIsRefused) {
  QApplication app(app_argc, app_argv);
  HRESULT direct = S_OK;
  HRESULT late_bound = S_OK;
  ErrorReport report;
  EXCEPINFO excep;
  // Both the vtable call and the late-bound Invoke are made from a thread other than the one that
  // constructed the QApplication.
  std::thread caller([&] {
    TBstr urls("a|");
    direct = menu_->Send_to_Fernhollow(urls.Get());
    // Error info belongs to a thread, so it must be read on the thread that made the call.
    report = TakeErrorInfo();
    late_bound = Call({Text(urls.Get())}, &excep);
  });
  caller.join();
  EXPECT_EQ(direct, RPC_E_WRONG_THREAD);
  EXPECT_EQ(static_cast<uint32_t>(direct), 0x8001010Eu);
  EXPECT_EQ(report.guid, "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(report.source, "Snaphook.IEMenu1");
  EXPECT_FALSE(report.description.empty());
  // Through IDispatch the same refusal arrives as DISP_E_EXCEPTION, with the real code carried in
  // excep.scode.
  EXPECT_EQ(late_bound, DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, RPC_E_WRONG_THREAD);
  EXPECT_EQ(Utf8FromBstr(excep.bstrSource), "Snaphook.IEMenu1");
  // ClearExcepInfo frees the BSTRs Invoke placed in excep.
  ClearExcepInfo(&excep);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(DispatchTest, HostApplicationWithoutWidgetsGivesAnErrorReport) {
  // A QCoreApplication cannot host widgets; the call reports E_UNEXPECTED and leaves the host's
  // instance in place.
  QCoreApplication app(app_argc, app_argv);
  TBstr urls("a|");
  EXPECT_EQ(menu_->Send_to_Fernhollow(urls.Get()), E_UNEXPECTED);
  const ErrorReport report = TakeErrorInfo();
  EXPECT_EQ(report.source, "Snaphook.IEMenu1");
  EXPECT_EQ(report.description, "The host's Qt application cannot show windows");
  EXPECT_EQ(QCoreApplication::instance(), &app);
}

TEST_F(DispatchTest, ErrorWhileShowingReturnsItsHResultAndMessage) {
  QApplication app(app_argc, app_argv);
  // The dialog reads the library root when it is shown; a damaged registry
  // file makes that raise, and the dialog never appears.
  dir_.WriteFile("registry.reg",
                 "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\r\n");
  TBstr urls("a|");
  EXCEPINFO excep;
  EXPECT_EQ(Call({Text(urls.Get())}, &excep), DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_UNEXPECTED);
  EXPECT_EQ(Utf8FromBstr(excep.bstrSource), "Snaphook.IEMenu1");
  // The description names the registry file, so the message identifies what failed to parse.
  EXPECT_NE(Utf8FromBstr(excep.bstrDescription).find("registry.reg"), std::string::npos)
      << Utf8FromBstr(excep.bstrDescription);
  ClearExcepInfo(&excep);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "the form that failed to show is freed";
}

}  // namespace
}  // namespace snaphook
