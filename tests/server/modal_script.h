#pragma once
// Drives modal windows from inside their own loops: each step waits until
// the active modal window is the one it expects, then acts on it (clicking a
// button that opens the next box is fine: polling goes on in the nested loop).
// Polling starts once a QCoreApplication exists, even one that the code under
// test creates on this thread later.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace snaphook::testing {

class ModalScript {
public:
  using Match = std::function<bool(QWidget*)>;
  using Act = std::function<void(QWidget*)>;

  ModalScript() = default;
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  ModalScript& Then(Match match, Act act);
  // Steps for the import dialog, a message box and the name prompt.
  ModalScript& OnDialog(Act act);
  // The dialog again after a box it opened has closed.
  ModalScript& OnDialogAgain(Act act);
  ModalScript& OnMessageBox(Act act);
  ModalScript& OnInputBox(Act act);

  // Starts polling on the thread that will run the modal loops.
  void Start();
  bool Finished() const { return next_ == steps_.size(); }
  // Texts of every step that did not run, for failure messages.
  std::string Pending() const;

private:
  struct Step {
    Match match;
    Act act;
  };
  void Poll();

  std::vector<Step> steps_;
  size_t next_ = 0;
  int polls_left_ = 1000;    // 10 s
  void* watcher_ = nullptr;  // std::thread waiting for the application
  // Owns the pending polls, so none outlives the script.
  std::unique_ptr<QObject> context_;
};

// Matchers by Qt class or object name.
bool IsImportDialog(QWidget* widget);

}  // namespace snaphook::testing
