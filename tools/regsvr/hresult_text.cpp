/*
 * Turns HRESULT codes into the text the command-line tools print. HResultName searches a fixed
 * table that pairs each standard code constant with its spelled name. HResultText joins that name
 * to the code in hexadecimal; a code absent from the table prints as hexadecimal only.
 */
#include "tools/regsvr/hresult_text.h"

#include <cstdio>
#include <utility>

namespace snaphook::tools {
namespace {

using namespace com;

// Each entry pairs a constant with its own spelling, so adding a code means adding one pair here;
// a code listed twice would always print the first name.
constexpr std::pair<HRESULT, const char*> kNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
    {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
    {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE"},
    {RPC_E_WRONG_THREAD, "RPC_E_WRONG_THREAD"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
    {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
    {TYPE_E_INVDATAREAD, "TYPE_E_INVDATAREAD"},
    {TYPE_E_UNSUPFORMAT, "TYPE_E_UNSUPFORMAT"},
    {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND"},
    {TYPE_E_LIBNOTREGISTERED, "TYPE_E_LIBNOTREGISTERED"},
    {TYPE_E_REGISTRYACCESS, "TYPE_E_REGISTRYACCESS"},
    {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY"},
};

}  // namespace

// A linear search over the table that returns the first match.
std::string HResultName(com::HRESULT hr) {
  for (const auto& [code, name] : kNames) {
    if (code == hr) return name;
  }
  return "";
}

std::string HResultText(com::HRESULT hr) {
  char hex[16];
  // The cast to unsigned makes failure codes, which are negative, print as eight upper-case digits
  // with no sign; the 16-byte buffer holds those 10 characters plus the terminator. Example: S_OK
  // prints "0x00000000 S_OK".
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  const std::string name = HResultName(hr);
  return name.empty() ? hex : std::string(hex) + " " + name;
}

}  // namespace snaphook::tools
