#include "server/qt_host.h"

#include <QApplication>
#include <QThread>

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

}  // namespace

bool OnApplicationThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return !application || application->thread() == QThread::currentThread();
}

void EnsureApplication() {
  if (!QCoreApplication::instance()) owned_application.Create();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    throw toolkit::Exception("The host's Qt application cannot show windows");
  }
}

}  // namespace snaphook::server
