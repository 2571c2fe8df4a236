/*
 * Runs a tool with posix_spawn and captures its standard output and standard error through two
 * pipes. The parent closes its write ends right after spawning, so each ReadAll meets end of file
 * once the child's copies close. It reads stdout to the end, then stderr, and only after that
 * reaps the child with waitpid to get its exit status.
 */
#include "tests/support/run_tool.h"

#include <cerrno>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace snaphook::testing {
namespace {

// Reads until end of file or any error other than EINTR, then closes fd, so the caller must not
// close it again.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

ToolRun RunTool(const std::string& executable, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into words, which must outlive posix_spawn; data() supplies the non-const char*
  // that argv needs.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(err_pipe) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // After the dup2 actions the child keeps only its new stdout and stderr, not the raw pipe ends.
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  pid_t child = 0;
  // argv[0] is used as a path as given; posix_spawn does not search PATH.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ToolRun run;
  // The tools' outputs are small, so reading one pipe after the other cannot stall them.
  run.out = ReadAll(out_pipe[0]);
  run.err = ReadAll(err_pipe[0]);
  // The throw comes only after both pipes are read and closed. A failed spawn leaves no writer, so
  // both reads end at once.
  if (spawned != 0) throw std::runtime_error("cannot start " + executable);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A killed child reports 128 plus its signal number; SIGKILL (9) gives 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace snaphook::testing
