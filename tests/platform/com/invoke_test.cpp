// Late-bound calls through ITypeInfo::Invoke on the test server's object.

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/bstr.h"
#include "tests/platform/com/greeter/greeter_object.h"

namespace snaphook::com::testing {
namespace {

// A variant of `type` whose value the caller sets.
VARIANT Of(VARTYPE type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  return v;
}

VARIANT Int(int32_t value) {
  // Of leaves the payload untouched, so each helper sets the member that matches the vt it chose,
  // here lVal for VT_I4.
  VARIANT v = Of(VT_I4);
  v.lVal = value;
  return v;
}

// A string passed by reference: the callee may replace it.
VARIANT StringByRef(BSTR* text) {
  VARIANT v = Of(VT_BSTR | VT_BYREF);
  v.pbstrVal = text;
  return v;
}

// Owns the strings of the arguments it builds; arguments are given in
// reading order and stored reversed, as callers of Invoke pass them.
class Arguments {
public:
  Arguments& Str(const char* text) {
    VARIANT v = Of(VT_BSTR);
    // The new BSTR belongs to values_ and is freed by VariantClear in the destructor, so tests
    // must not free strings added with Str.
    v.bstrVal = BstrFromUtf8(text);
    return Value(v);
  }
  Arguments& Value(VARIANT v) {
    values_.push_back(v);
    return *this;
  }
  Arguments& Missing() {
    VARIANT v = Of(VT_ERROR);
    v.scode = DISP_E_PARAMNOTFOUND;
    return Value(v);
  }
  ~Arguments() {
    // Only the VT_BSTR values made by Str own memory. Clearing VT_BYREF variants does not free
    // what they point to, so strings passed by reference stay the caller's to free.
    for (VARIANT& v : values_) VariantClear(&v);
  }
  DISPPARAMS Params() {
    // The arguments are copied reversed, so Str("a").Str("b") gives rgvarg[0]="b" and
    // rgvarg[1]="a". The copy is shallow, so values_ alone owns the strings. It is rebuilt on
    // every call, so Params can be taken twice from the same Arguments.
    reversed_.assign(values_.rbegin(), values_.rend());
    // An empty list passes a null rgvarg with cArgs 0. No named arguments are ever passed here.
    return DISPPARAMS{reversed_.empty() ? nullptr : reversed_.data(), nullptr,
                      static_cast<UINT>(reversed_.size()), 0};
  }

private:
  std::vector<VARIANT> values_;
  std::vector<VARIANT> reversed_;
};

class InvokeTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Gives back the reference greeter_ got from construction. The remaining steps free what the
    // last call wrote and clear the thread's error info, so no test sees a leftover.
    greeter_->Release();
    ClearExcepInfo(&excep_);
    VariantClear(&result_);
    SetErrorInfo(0, nullptr);
  }

  DISPID IdOf(const char16_t* name) {
    std::u16string text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    // Resolves a single name. If the name is unknown, the expectation fails and id stays
    // DISPID_UNKNOWN.
    EXPECT_EQ(greeter_->GetIDsOfNames(IID_NULL(), names, 1, 0, &id), S_OK);
    return id;
  }
  static const IID& IID_NULL() { return GUID_NULL; }

  HRESULT Call(const char16_t* name, Arguments& args, WORD flags = DISPATCH_METHOD) {
    DISPPARAMS params = args.Params();
    // Frees the previous call's result, such as a returned string, before Invoke writes into
    // result_ again.
    VariantClear(&result_);
    return greeter_->Invoke(IdOf(name), GUID_NULL, 0, flags, &params, &result_, &excep_, &arg_err_);
  }

  TGreeter* greeter_ = new TGreeter;
  VARIANT result_{};
  EXCEPINFO excep_;
  UINT arg_err_ = 999;
};

TEST_F(InvokeTest, StringArgumentReachesTheMethodAndRetvalComesBack) {
  Arguments args;
  args.Str("Ann");
  // The lower-case "greet" resolves because GetIDsOfNames matches names regardless of case.
  ASSERT_EQ(Call(u"greet", args), S_OK);
  EXPECT_EQ(greeter_->calls(), 1);
  ASSERT_EQ(result_.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(result_.bstrVal), "Hello, Ann");
}

TEST_F(InvokeTest, StringsByReferenceAreAccepted) {
  BSTR name = BstrFromUtf8("Bo");
  Arguments direct;
  direct.Value(StringByRef(&name));
  ASSERT_EQ(Call(u"Greet", direct), S_OK);
  EXPECT_EQ(Utf8FromBstr(result_.bstrVal), "Hello, Bo");

  // A reference to a variant that holds a string, as script engines pass variables.
  VARIANT holder = Of(VT_BSTR);
  holder.bstrVal = name;
  VARIANT variant_ref = Of(VT_VARIANT | VT_BYREF);
  variant_ref.pvarVal = &holder;
  Arguments indirect;
  indirect.Value(variant_ref);
  ASSERT_EQ(Call(u"Greet", indirect), S_OK);
  EXPECT_EQ(Utf8FromBstr(result_.bstrVal), "Hello, Bo");
  // holder and both Arguments only borrow name, so it is freed exactly once, here.
  SysFreeString(name);
}

TEST_F(InvokeTest, ArgumentCountAndTypesAreChecked) {
  Arguments none;
  EXPECT_EQ(Call(u"Greet", none), DISP_E_BADPARAMCOUNT);
  Arguments two;
  two.Str("a").Str("b");
  EXPECT_EQ(Call(u"Greet", two), DISP_E_BADPARAMCOUNT);
  Arguments number;
  number.Value(Int(5));
  EXPECT_EQ(Call(u"Greet", number), DISP_E_TYPEMISMATCH);
  // Index 0 in rgvarg is the only argument, the one whose type did not match.
  EXPECT_EQ(arg_err_, 0u);
  Arguments missing;
  missing.Missing();
  EXPECT_EQ(Call(u"Greet", missing), DISP_E_PARAMNOTOPTIONAL);
  // None of the rejected calls reached Greet, so counts and types are checked before the method
  // runs.
  EXPECT_EQ(greeter_->calls(), 0);
}

TEST_F(InvokeTest, SevenIntegersArriveInOrder) {
  Arguments args;
  for (int32_t i = 1; i <= 7; ++i) args.Value(Int(i));
  ASSERT_EQ(Call(u"Mix", args), S_OK);
  ASSERT_EQ(result_.vt, VT_I4);
  EXPECT_EQ(result_.lVal, 7654321);

  // A string in third place is reported at its index in rgvarg (reversed).
  Arguments bad;
  bad.Value(Int(1)).Value(Int(2)).Str("3").Value(Int(4)).Value(Int(5)).Value(Int(6)).Value(Int(7));
  EXPECT_EQ(Call(u"Mix", bad), DISP_E_TYPEMISMATCH);
  // The third of seven arguments in reading order sits at rgvarg index 7 - 1 - 2 = 4.
  EXPECT_EQ(arg_err_, 4u);

  // Narrower integers widen; values beyond 32 bits do not fit.
  VARIANT small = Of(VT_I2);
  small.iVal = -3;
  VARIANT huge = Of(VT_UI4);
  huge.ulVal = 0xFFFFFFFFu;
  Arguments widened;
  widened.Value(small);
  for (int32_t i = 2; i <= 7; ++i) widened.Value(Int(0));
  ASSERT_EQ(Call(u"Mix", widened), S_OK);
  // With b through g all zero, the result equals a, which arrives widened from VT_I2 -3 to -3.
  EXPECT_EQ(result_.lVal, -3);
  Arguments overflow;
  overflow.Value(huge);
  for (int32_t i = 2; i <= 7; ++i) overflow.Value(Int(0));
  EXPECT_EQ(Call(u"Mix", overflow), DISP_E_OVERFLOW);
  // The oversized VT_UI4 is first of seven in reading order, so its rgvarg index is 6.
  EXPECT_EQ(arg_err_, 6u);
}

TEST_F(InvokeTest, FailingMethodFillsExcepInfoFromThreadErrorInfo) {
  Arguments args;
  args.Str("Disk on fire");
  // The failure comes back as DISP_E_EXCEPTION, with the real code and the error info's source,
  // description and help context copied into excep_. TearDown frees those strings.
  ASSERT_EQ(Call(u"Fail", args), DISP_E_EXCEPTION);
  EXPECT_EQ(excep_.scode, kGreeterFailure);
  EXPECT_EQ(Utf8FromBstr(excep_.bstrSource), "ComTest.Greeter");
  EXPECT_EQ(Utf8FromBstr(excep_.bstrDescription), "Disk on fire");
  EXPECT_EQ(excep_.dwHelpContext, 77u);
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken over by the dispatcher

  // Without EXCEPINFO there is nowhere to put the code, so it is returned.
  DISPPARAMS params = args.Params();
  // Calls DISPID 3 directly, the member the Fail call above reached. Params is taken again from
  // the same args.
  EXPECT_EQ(greeter_->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            kGreeterFailure);
}

TEST(InvokeWithoutErrorSupport, ErrorInfoIsLeftAloneWhenTheObjectDoesNotClaimIt) {
  auto* greeter = new TGreeter(/*support_error_info=*/false);
  BSTR message = BstrFromUtf8("quiet");
  VARIANT arg = Of(VT_BSTR);
  arg.bstrVal = message;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXCEPINFO excep;
  EXPECT_EQ(greeter->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &excep, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, kGreeterFailure);
  // When the object does not claim ISupportErrorInfo, only scode is filled and the description
  // stays null.
  EXPECT_EQ(excep.bstrDescription, nullptr);
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_OK);
  // GetErrorInfo hands over the thread's error object and empties the thread slot. Releasing it
  // here keeps it out of later tests.
  left->Release();
  SysFreeString(message);
  greeter->Release();
}

TEST_F(InvokeTest, PropertiesAndInvokeKinds) {
  VARIANT five = Int(5);
  DISPID put_id = DISPID_PROPERTYPUT;
  // A property put passes its value with the single named DISPID_PROPERTYPUT, so cNamedArgs is 1.
  DISPPARAMS put{&five, &put_id, 1, 1};
  const DISPID count = IdOf(u"Count");
  ASSERT_EQ(greeter_->Invoke(count, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  // Script hosts ask for a method or a property at once.
  Arguments none;
  // The combined flags resolve to the property get of Count, which returns the 5 stored above.
  ASSERT_EQ(Call(u"Count", none, DISPATCH_METHOD | DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(result_.vt, VT_I4);
  EXPECT_EQ(result_.lVal, 5);

  Arguments one;
  one.Str("x");
  // Greet is a method, so a property put of that DISPID finds no member.
  EXPECT_EQ(Call(u"Greet", one, DISPATCH_PROPERTYPUT), DISP_E_MEMBERNOTFOUND);
  DISPPARAMS empty{nullptr, nullptr, 0, 0};
  // 42 is not the DISPID of any member, so the call fails with DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(greeter_->Invoke(42, GUID_NULL, 0, DISPATCH_METHOD, &empty, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // Named arguments other than the put value are not supported.
  DISPID named = 0;
  DISPPARAMS with_name{&five, &named, 1, 1};
  EXPECT_EQ(greeter_->Invoke(count, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &with_name, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

TEST_F(InvokeTest, VariantAndOptionalParameters) {
  Arguments short_form;
  // In reading order these are the VARIANT value and then the label. The optional extra is left
  // out, and the result reports it as "missing".
  short_form.Value(Int(5)).Str("x");
  ASSERT_EQ(Call(u"Describe", short_form), S_OK);
  EXPECT_EQ(Utf8FromBstr(result_.bstrVal), "x=i4:5,missing");

  Arguments full;
  full.Value(Int(5)).Str("x").Str("e");
  ASSERT_EQ(Call(u"Describe", full), S_OK);
  EXPECT_EQ(Utf8FromBstr(result_.bstrVal), "x=i4:5,bstr:e");

  Arguments skipped;  // an explicitly missing optional argument
  // The trailing Missing fills extra's place, which reads the same as leaving it out. A string
  // value is described as "bstr:v".
  skipped.Str("v").Str("y").Missing();
  ASSERT_EQ(Call(u"Describe", skipped), S_OK);
  EXPECT_EQ(Utf8FromBstr(result_.bstrVal), "y=bstr:v,missing");
}

TEST_F(InvokeTest, InOutStringIsUpdatedThroughTheReference) {
  BSTR text = BstrFromUtf8("hi");
  Arguments args;
  args.Value(StringByRef(&text));
  // Append gets a pointer to text and replaces the string through it, so text ends up holding
  // "hi!", which this test then frees.
  ASSERT_EQ(Call(u"Append", args), S_OK);
  EXPECT_EQ(Utf8FromBstr(text), "hi!");
  SysFreeString(text);

  Arguments by_value;
  by_value.Str("hi");
  // A by-value string cannot serve the in/out BSTR* parameter, so the call is a type mismatch.
  EXPECT_EQ(Call(u"Append", by_value), DISP_E_TYPEMISMATCH);
}

TEST_F(InvokeTest, RetvalIsFreedWhenTheCallerWantsNoResult) {
  Arguments args;
  args.Str("Ann");
  DISPPARAMS params = args.Params();
  // With no result variant, the string Greet (DISPID 1) returns has nowhere to go, and the
  // dispatcher must free it.
  EXPECT_EQ(greeter_->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(greeter_->calls(), 1);  // and LeakSanitizer sees no lost string
}

}  // namespace
}  // namespace snaphook::com::testing
