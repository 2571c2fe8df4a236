/*
 * Runs external tools for tests through posix_spawn. StartTool starts a child with its standard
 * streams on /dev/null and returns its pid for WaitUntilStopped, WaitForExit or KillAndReap.
 * RunToolWithTimeout starts a child on pipes, feeds its input and gathers both outputs in one poll
 * loop, then waits for it to exit. A killed child reports 128 plus the signal, a failed wait -1
 * and a timeout -2. On every deadline the child is killed and reaped.
 */
#include "tests/support/process_control.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace snaphook::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  // Pointers into `words`, which must outlive the result; the trailing null ends the list, as
  // posix_spawn requires.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// A child killed by SIGKILL (9) reports 137.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

Clock::time_point Deadline(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

pid_t StartTool(const std::string& executable, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Argv(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // posix_spawn does not search PATH, so the executable must be given as a path.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + executable);
  return child;
}

bool WaitUntilStopped(pid_t pid, double seconds) {
  const auto deadline = Deadline(seconds);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs; WUNTRACED also reports a stop.
    const pid_t got = ::waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (got == pid && WIFSTOPPED(status)) return true;
    if (got == pid) return false;  // it ended without stopping
    if (got < 0 && errno != EINTR) return false;
    if (Clock::now() > deadline) {
      KillAndReap(pid);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  // Retried on EINTR, so the child is reaped and no zombie stays.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int WaitForExit(pid_t pid, double seconds) {
  const auto deadline = Deadline(seconds);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return ExitCodeOf(status);
    if (got < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) {
      KillAndReap(pid);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ToolRun RunToolWithTimeout(const std::string& executable, const std::vector<std::string>& arguments,
                           double seconds, const std::string* standard_input) {
  std::vector<std::string> words{executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Argv(words);
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, and only the dup2 copies survive
  // exec; otherwise the child would hold its own stdin's write end and never see end of input.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // With the child's ends closed above, the parent's reads see end of file once the child closes
  // its outputs.
  if (spawned != 0) throw std::runtime_error("cannot start " + executable);

  // Feeds the input and drains both outputs at once, so that neither side
  // can stall the other whatever the sizes.
  std::string input = standard_input ? *standard_input : std::string();
  size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input, stdin is closed at once and the child reads end of file.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  ToolRun run;
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  const auto deadline = Deadline(seconds);
  bool timed_out = false;
  // A child that exits before taking all its input makes write fail with EPIPE instead of killing
  // this process; the setting holds for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  // The loop ends when both outputs are closed; pending input alone does not keep it going.
  while (out_fd >= 0 || err_fd >= 0) {
    if (Clock::now() > deadline) {
      timed_out = true;
      break;
    }
    pollfd fds[3];
    int count = 0;
    for (int fd : {out_fd, err_fd}) {
      if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    }
    if (in_fd >= 0) fds[count++] = pollfd{in_fd, POLLOUT, 0};
    // Polls 20 ms at a time, so the deadline is checked often.
    if (::poll(fds, static_cast<nfds_t>(count), 20) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t put = ::write(in_fd, input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<size_t>(put);
        // Any error other than EAGAIN or EINTR counts the input as done, so it gets closed.
        if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
        if (written == input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      std::string& sink = fds[i].fd == out_fd ? run.out : run.err;
      // A read of 0, or an error, closes that output.
      if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
      } else {
        ::close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) ::close(fd);
  }
  if (timed_out) {
    KillAndReap(child);
    run.exit_code = -2;
    return run;
  }
  // Both outputs are closed; the exit is awaited for at least one second more.
  run.exit_code = WaitForExit(child, std::max(1.0, seconds));
  return run;
}

}  // namespace snaphook::testing
