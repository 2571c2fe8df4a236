#include "server/qt_host.h"

#include <QApplication>
#include <QThread>
#include <cstdlib>

#include "platform/toolkit/exceptions.h"

namespace snaphook::server {
namespace {

// QApplication keeps references to argc and argv for its whole life.
int application_argc = 1;
char application_name[] = "Snaphook";
char* application_argv[] = {application_name, nullptr};

// Destroys the application at unload when this module created it.
class OwnedApplication {
public:
  ~OwnedApplication() { delete application_; }
  void Create() { application_ = new QApplication(application_argc, application_argv); }

private:
  QApplication* application_ = nullptr;
};

OwnedApplication owned_application;

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Qt ends the whole process when it finds no platform to show windows on; a
// library must not take its host down, so it only tries when one is named
// or a display is there.
bool PlatformAvailable() {
  return EnvironmentSet("QT_QPA_PLATFORM") || EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
}

}  // namespace

bool OnApplicationThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return !application || application->thread() == QThread::currentThread();
}

void EnsureApplication() {
  if (!QCoreApplication::instance()) {
    if (!PlatformAvailable()) throw toolkit::Exception("There is no display to show the dialog on");
    owned_application.Create();
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    throw toolkit::Exception("The host's Qt application cannot show windows");
  }
}

}  // namespace snaphook::server
