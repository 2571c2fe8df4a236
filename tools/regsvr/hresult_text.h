#pragma once
// HRESULTs as the command-line tools print them: "0x80040111 CLASS_E_CLASSNOTAVAILABLE".

#include <string>

#include "platform/com/types.h"

namespace snaphook::tools {

// The symbolic name of a standard HRESULT, "" for an unknown one.
std::string HResultName(com::HRESULT hr);
// "0x%08X" followed by the name when it is known.
std::string HResultText(com::HRESULT hr);

}  // namespace snaphook::tools
