#include "tests/server/modal_script.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <thread>

namespace snaphook::testing {

// The dialog counts once it is the active window: its activation handler
// has then filled its lists.
bool IsImportDialog(QWidget* widget) {
  return widget->objectName() == QStringLiteral("Form2") && widget->isActiveWindow();
}

ModalScript::~ModalScript() {
  if (auto* watcher = static_cast<std::thread*>(watcher_)) {
    watcher->join();
    delete watcher;
  }
}

ModalScript& ModalScript::Then(Match match, Act act) {
  steps_.push_back({std::move(match), std::move(act)});
  return *this;
}

ModalScript& ModalScript::OnDialog(Act act) { return Then(IsImportDialog, std::move(act)); }

ModalScript& ModalScript::OnDialogAgain(Act act) {
  return Then([](QWidget* w) { return w->objectName() == QStringLiteral("Form2"); }, std::move(act));
}

ModalScript& ModalScript::OnMessageBox(Act act) {
  return Then([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }, std::move(act));
}

ModalScript& ModalScript::OnInputBox(Act act) {
  return Then([](QWidget* w) { return qobject_cast<QInputDialog*>(w) != nullptr; }, std::move(act));
}

void ModalScript::Start() {
  if (QCoreApplication::instance()) {
    context_ = std::make_unique<QObject>();
    QTimer::singleShot(0, context_.get(), [this] { Poll(); });
    return;
  }
  // The application does not exist yet: wait for it on a helper thread, then
  // hand the polling to the application's own thread.
  watcher_ = new std::thread([this] {
    for (int i = 0; i < 5000 && !QCoreApplication::instance(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app,
          [this] {
            context_ = std::make_unique<QObject>();
            Poll();
          },
          Qt::QueuedConnection);
    }
  });
}

void ModalScript::Poll() {
  if (Finished()) return;
  if (--polls_left_ < 0) {
    // Given up: close whatever is open so that the test fails instead of hanging.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
      QTimer::singleShot(10, context_.get(), [this] { Poll(); });
    }
    return;
  }
  // Schedule the next poll first: the step may block in a nested modal loop.
  QTimer::singleShot(10, context_.get(), [this] { Poll(); });
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible() || !steps_[next_].match(modal)) return;
  Step& step = steps_[next_++];
  step.act(modal);
}

std::string ModalScript::Pending() const {
  return std::to_string(steps_.size() - next_) + " of " + std::to_string(steps_.size()) +
         " steps did not run";
}

}  // namespace snaphook::testing
