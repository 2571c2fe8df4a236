/*
 * Tests the test server's type library, both as loaded objects and as bytes. The fixture loads the
 * library and IGreeter's type information for each test. Tests then query library attributes,
 * documentation, function descriptions, the coclass's implemented interface and name lookup. The
 * byte tests decode and re-encode the compiled bytes, then corrupt, truncate or edit them. Each
 * bad input must make LoadTypeLibFromMemory fail with TYPE_E_UNSUPFORMAT or TYPE_E_INVDATAREAD,
 * and each broken rule must show up in ValidateLibrary.
 */
#include "platform/com/typelib.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/typelib_blob.h"
#include "tests/platform/com/greeter/greeter_object.h"

namespace snaphook::com::testing {
namespace {

class TypeLibTest : public ::testing::Test {
protected:
  void SetUp() override {
    library_ = LoadGreeterTypeLib();
    ASSERT_NE(library_, nullptr);
    // If this lookup fails, greeter_ stays null, and TearDown checks for null before releasing.
    ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_IGreeter, &greeter_), S_OK);
  }
  void TearDown() override {
    if (greeter_) greeter_->Release();
    if (library_) library_->Release();
  }

  ITypeLib* library_ = nullptr;
  ITypeInfo* greeter_ = nullptr;
};

TEST_F(TypeLibTest, LibraryAttributesAndDocumentation) {
  // Two type infos: the interface at index 0 and the coclass at index 1, as the index-1
  // documentation "Greeter" shows.
  EXPECT_EQ(library_->GetTypeInfoCount(), 2u);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, kComTestLibId);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 2);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, NativeSysKind());
  library_->ReleaseTLibAttr(attr);

  TBstr name, doc, help_file;
  // Index -1 asks for the library's own documentation. The help context is not requested.
  ASSERT_EQ(library_->GetDocumentation(-1, name.Out(), doc.Out(), nullptr, help_file.Out()), S_OK);
  EXPECT_EQ(name.Utf8(), "ComTest");
  EXPECT_EQ(doc.Utf8(), "ComTest Library");
  EXPECT_EQ(help_file.Utf8(), "comtest.hlp");
  ASSERT_EQ(library_->GetDocumentation(1, name.Out(), doc.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "Greeter");
  EXPECT_EQ(doc.Utf8(), "Greeter Object");
  // On ITypeInfo the first argument is a member id, so 1 names Greet's DISPID, not an index.
  ASSERT_EQ(greeter_->GetDocumentation(1, name.Out(), doc.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "Greet");
  EXPECT_EQ(doc.Utf8(), "Says hello");
}

TEST_F(TypeLibTest, BadIndexesAndUnknownGuids) {
  ITypeInfo* info = nullptr;
  EXPECT_EQ(library_->GetTypeInfo(2, &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(library_->GetTypeInfoOfGuid(kComTestLibId, &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(library_->GetDocumentation(2, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  // Only -1 has a meaning below zero; -2 fails just like the too-large index 2.
  EXPECT_EQ(library_->GetDocumentation(-2, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(greeter_->GetDocumentation(99, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  FUNCDESC* desc = nullptr;
  // The interface has seven functions, indexes 0 to 6, so 7 is out of range.
  EXPECT_EQ(greeter_->GetFuncDesc(7, &desc), TYPE_E_ELEMENTNOTFOUND);

  // The object's own IDispatch has one type information, index 0.
  auto* object = new TGreeter;
  UINT count = 0;
  EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // The object's own IDispatch reports a bad index as DISP_E_BADINDEX, while the library calls
  // above use TYPE_E_ELEMENTNOTFOUND.
  EXPECT_EQ(object->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  ASSERT_EQ(object->GetTypeInfo(0, 0, &info), S_OK);
  info->Release();
  object->Release();
}

TEST_F(TypeLibTest, InterfaceAndCoClassDescriptions) {
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(greeter_->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
  EXPECT_EQ(attr->cFuncs, 7);
  greeter_->ReleaseTypeAttr(attr);

  FUNCDESC* desc = nullptr;
  ASSERT_EQ(greeter_->GetFuncDesc(0, &desc), S_OK);
  EXPECT_EQ(desc->memid, 1);
  EXPECT_EQ(desc->invkind, INVOKE_FUNC);
  // oVft is a byte offset. Greet is slot 7, right after IUnknown's three and IDispatch's four
  // methods.
  EXPECT_EQ(desc->oVft, static_cast<int16_t>(7 * sizeof(void*)));
  ASSERT_EQ(desc->cParams, 2);
  EXPECT_EQ(desc->lprgelemdescParam[0].vt, VT_BSTR);
  EXPECT_EQ(desc->lprgelemdescParam[1].vt, VT_BSTR | VT_BYREF);
  // The BSTR* greeting is the out retval parameter, which Invoke returns as the call's result.
  EXPECT_EQ(desc->lprgelemdescParam[1].wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  EXPECT_EQ(desc->elemdescFunc.vt, VT_HRESULT);
  greeter_->ReleaseFuncDesc(desc);

  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(CLSID_Greeter, &coclass), S_OK);
  int flags = 0;
  HREFTYPE ref = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  // The coclass implements one interface, marked default, so asking for index 1 fails below.
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
  ITypeInfo* implemented = nullptr;
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, &implemented), S_OK);
  TBstr name;
  implemented->GetDocumentation(MEMBERID_NIL, name.Out(), nullptr, nullptr, nullptr);
  EXPECT_EQ(name.Utf8(), "IGreeter");
  EXPECT_EQ(coclass->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);
  implemented->Release();
  coclass->Release();
}

TEST_F(TypeLibTest, NamesMapToDispidsIgnoringCase) {
  struct Case {
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<MEMBERID> ids;
  };
  const Case cases[] = {
      {{u"Greet"}, S_OK, {1}},
      {{u"gREET"}, S_OK, {1}},
      {{u"COUNT"}, S_OK, {4}},
      {{u"describe", u"LABEL", u"extra"}, S_OK, {6, 1, 2}},
      {{u"Nowhere"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{u"Greet", u"bogus", u"name"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN, 0}},
      {{u"Gr\u00E9et"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> storage = c.names;
    std::vector<LPOLESTR> names;
    for (auto& name : storage) names.push_back(name.data());
    // Filling with 12345 first shows that every entry is written, including entries for names that
    // fail.
    std::vector<MEMBERID> ids(names.size(), 12345);
    // This is ITypeInfo's three-argument GetIDsOfNames, which yields MEMBERIDs without a riid or
    // locale.
    EXPECT_EQ(greeter_->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), c.hr)
        << Utf16ToUtf8(c.names[0]);
    EXPECT_EQ(ids, c.ids) << Utf16ToUtf8(c.names[0]);
  }
}

// --- the byte form ---------------------------------------------------------

std::vector<uint8_t> GreeterBytes() {
  auto bytes = GreeterTypeLibBytes();
  return {bytes.begin(), bytes.end()};
}

HRESULT Load(const std::vector<uint8_t>& bytes) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibFromMemory(bytes, &library);
  if (library) library->Release();
  // A success must come with a library, and a failure must leave the pointer null.
  EXPECT_EQ(SUCCEEDED(hr), library != nullptr);
  return hr;
}

TEST(TypeLibBytes, RoundTripAndHeaderChecks) {
  std::vector<uint8_t> bytes = GreeterBytes();
  auto decoded = DecodeLibrary(bytes);
  ASSERT_TRUE(decoded.library) << decoded.problem;
  // Decoding and re-encoding must reproduce the compiled bytes exactly.
  EXPECT_EQ(EncodeLibrary(*decoded.library), bytes);

  EXPECT_EQ(Load({}), TYPE_E_UNSUPFORMAT);
  std::vector<uint8_t> wrong_magic = bytes;
  wrong_magic[0] = 'X';
  EXPECT_EQ(Load(wrong_magic), TYPE_E_UNSUPFORMAT);
  std::vector<uint8_t> newer = bytes;
  // Raising the format version must be refused as an unsupported format rather than as bad data.
  newer[4] = 2;  // format version
  EXPECT_EQ(Load(newer), TYPE_E_UNSUPFORMAT);
  std::vector<uint8_t> trailing = bytes;
  trailing.push_back(0);
  // One extra byte at the end is refused, so the loader must consume the whole input exactly.
  EXPECT_EQ(Load(trailing), TYPE_E_INVDATAREAD);
}

TEST(TypeLibBytes, EveryTruncationIsRefused) {
  const std::vector<uint8_t> bytes = GreeterBytes();
  // Every cut from 8 bytes up to one short of the full length must be refused as a data error.
  for (size_t length = 8; length < bytes.size(); ++length) {
    EXPECT_EQ(Load({bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length)}), TYPE_E_INVDATAREAD)
        << length;
  }
}

TEST(TypeLibBytes, DecodedLibrariesMustFollowTheRules) {
  auto decoded = DecodeLibrary(GreeterBytes());
  ASSERT_TRUE(decoded.library);
  using Edit = void (*)(LibraryModel&);
  const std::pair<const char*, Edit> edits[] = {
      {"slot inside IDispatch", [](LibraryModel& l) { l.types[0].funcs[0].vtable_slot = 6; }},
      {"retval not last", [](LibraryModel& l) { std::swap(l.types[0].funcs[0].params[0], l.types[0].funcs[0].params[1]); }},
      {"unsupported type", [](LibraryModel& l) { l.types[0].funcs[0].params[0].vt = VT_R8; }},
      {"same dispid twice", [](LibraryModel& l) { l.types[0].funcs[1].dispid = 1; }},
      {"same slot twice", [](LibraryModel& l) { l.types[0].funcs[1].vtable_slot = 7; }},
      {"unknown invoke kind", [](LibraryModel& l) { l.types[0].funcs[0].invoke_kind = 3; }},
      {"coclass of nothing", [](LibraryModel& l) { l.types[1].impls[0].interface_name = "IMissing"; }},
      {"empty name", [](LibraryModel& l) { l.types[0].funcs[0].name.clear(); }},
      {"null uuid", [](LibraryModel& l) { l.types[0].guid = GUID_NULL; }},
      {"too many parameters", [](LibraryModel& l) { l.types[0].funcs[1].params.insert(l.types[0].funcs[1].params.begin(), ParamModel{"z", VT_I4, PARAMFLAG_FIN}); }},
  };
  for (const auto& [what, edit] : edits) {
    // Each edit works on a fresh copy, so every case breaks exactly one rule.
    LibraryModel library = *decoded.library;
    edit(library);
    EXPECT_FALSE(ValidateLibrary(library).empty()) << what;
    // Encoding still succeeds on the broken model, but loading must reject it with the same data
    // error as a malformed input.
    EXPECT_EQ(Load(EncodeLibrary(library)), TYPE_E_INVDATAREAD) << what;
  }
}

TEST(TypeLibBytes, HugeCountsAreRefusedBeforeAllocating) {
  LibraryModel library;
  library.name = "Empty";
  library.libid = kComTestLibId;
  std::vector<uint8_t> bytes = EncodeLibrary(library);
  ASSERT_EQ(Load(bytes), S_OK);
  // The last two bytes are the type count.
  bytes[bytes.size() - 2] = 0xFF;
  bytes[bytes.size() - 1] = 0xFF;
  EXPECT_EQ(Load(bytes), TYPE_E_INVDATAREAD);
}

}  // namespace
}  // namespace snaphook::com::testing
