#pragma once
// The Qt application the dialog runs in. A host that has a QApplication
// lends it; otherwise the first call creates one on its own thread and the
// module keeps it until it is unloaded, when it destroys only what it made.

namespace snaphook::server {

// True when the calling thread may show the dialog: no application exists
// yet, or the application lives on this thread.
bool OnApplicationThread();

// Returns with a QApplication on this thread; raises toolkit::Exception when
// the host's application cannot show widgets (a QCoreApplication or
// QGuiApplication), or when there is none and no display to create one for
// (neither QT_QPA_PLATFORM, DISPLAY nor WAYLAND_DISPLAY is set).
void EnsureApplication();

}  // namespace snaphook::server
