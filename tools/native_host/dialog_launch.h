#pragma once
// Runs Send_to_Fernhollow in a process of its own. The call shows a modal
// dialog and returns only when the person closes it, while a browser ends its
// native host as soon as the extension's port or worker goes away; so the
// dialog lives in a detached grandchild (its own session, no ties to the
// browser's pipes) and the host learns only whether the dialog came up.

#include <string>

namespace snaphook::native_host {

// Starts the dialog for `url_list` (URLs each followed by "|") and waits until
// its window is shown or the call failed. Returns the framed-protocol answer
// body: SuccessAnswer with the dialog's process id, or ErrorAnswer with the
// HRESULT and error text.
std::string LaunchDialog(const std::string& url_list, std::size_t count);

}  // namespace snaphook::native_host
