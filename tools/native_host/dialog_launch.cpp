#include "tools/native_host/dialog_launch.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/com/activation.h"
#include "tools/native_host/native_message.h"
#include "tools/regsvr/hresult_text.h"
#include "tools/send/menu_call.h"

namespace snaphook::native_host {
namespace {

using namespace snaphook::com;
using snaphook::tools::HResultText;

// Opening the dialog resolves nothing yet, so it is up in well under this;
// a dialog process that says nothing for longer is reported, not waited for.
constexpr int kStartTimeoutMs = 60'000;

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Carries the one answer from the dialog process to the host, once.
class StatusChannel {
public:
  explicit StatusChannel(int fd) : fd_(fd) {}
  bool Sent() const { return fd_ < 0; }
  void Send(const std::string& answer) {
    if (fd_ < 0) return;
    WriteAll(fd_, answer);
    close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

// Tells the host that the dialog is up when its first window is shown.
class ShownWatcher : public QObject {
public:
  ShownWatcher(StatusChannel& channel, std::size_t count) : channel_(channel), count_(count) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !channel_.Sent()) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow()) channel_.Send(SuccessAnswer(count_, getpid()));
    }
    return false;
  }

private:
  StatusChannel& channel_;
  std::size_t count_;
};

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The answer to the host when the call failed or ended before any window
// was shown.
std::string CallSendToFernhollow(const std::string& url_list, std::size_t count) {
  const tools::MenuCallResult call = tools::CallSendToFernhollow(url_list);
  CoFreeUnusedLibraries();
  using tools::MenuCallStep;
  const std::string step = tools::StepName(call.step);
  if (call.step == MenuCallStep::kCLSIDFromProgID || call.step == MenuCallStep::kCoCreateInstance)
    return ErrorAnswer("Creating Snaphook.IEMenu1 (" + step + ") failed", HResultText(call.hr));
  if (call.step == MenuCallStep::kInvoke && call.hr == DISP_E_EXCEPTION)
    return ErrorAnswer(call.description, HResultText(call.error));
  if (FAILED(call.hr)) return ErrorAnswer(step + " failed", HResultText(call.hr));
  return SuccessAnswer(count, getpid());
}

// The grandchild: no terminal, no browser pipes, its own session.
[[noreturn]] void RunDialog(int status_fd, const std::string& url_list, std::size_t count) {
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    if (null_fd > STDERR_FILENO) close(null_fd);
  }
  signal(SIGPIPE, SIG_IGN);
  StatusChannel channel(status_fd);
  {
    // Our own application, lent to the server, lets us see the window
    // appear. Without a display the server says so itself.
    static int argc = 1;
    static char name[] = "snaphook-native-host";
    static char* argv[] = {name, nullptr};
    QApplication* application = nullptr;
    if (EnvironmentSet("QT_QPA_PLATFORM") || EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY")) {
      application = new QApplication(argc, argv);
    }
    ShownWatcher watcher(channel, count);
    if (application) application->installEventFilter(&watcher);
    CoInitialize(nullptr);
    const std::string answer = CallSendToFernhollow(url_list, count);
    channel.Send(answer);
    CoUninitialize();
    if (application) application->removeEventFilter(&watcher);
    delete application;
  }
  std::exit(0);
}

}  // namespace

std::string LaunchDialog(const std::string& url_list, std::size_t count) {
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) return ErrorAnswer(std::string("pipe: ") + std::strerror(errno));
  const pid_t child = fork();
  if (child < 0) {
    close(status[0]);
    close(status[1]);
    return ErrorAnswer(std::string("fork: ") + std::strerror(errno));
  }
  if (child == 0) {
    close(status[0]);
    setsid();
    // The second fork leaves the dialog an orphan of init: nothing the
    // browser does to the host, its process group or its session reaches it.
    const pid_t grandchild = fork();
    if (grandchild == 0) RunDialog(status[1], url_list, count);
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(status[1]);
  int child_status = 0;
  while (waitpid(child, &child_status, 0) < 0 && errno == EINTR) {
  }
  std::string answer;
  char buffer[4096];
  pollfd poll_fd{status[0], POLLIN, 0};
  for (;;) {
    const int ready = poll(&poll_fd, 1, kStartTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      answer = ErrorAnswer("The dialog did not come up in time");
      break;
    }
    const ssize_t got = read(status[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  close(status[0]);
  if (answer.empty()) answer = ErrorAnswer("The dialog process ended without starting the dialog");
  return answer;
}

}  // namespace snaphook::native_host
