// snaphook-native-host: the native messaging host behind the browser
// extension's "Send to Fernhollow" menu items. A browser starts it with the
// extension's origin as its argument and talks to it over standard input and
// output (see native_message.h); every valid request opens the import dialog
// in a detached process, exactly as the menu script's late-bound call would.
// The host ends at the end of its input, or after a message it cannot skip.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include "tools/native_host/dialog_launch.h"
#include "tools/native_host/native_message.h"

namespace {

using namespace snaphook::native_host;

constexpr const char* kUsage =
    "usage: snaphook-native-host [ORIGIN]\n"
    "  the native messaging host for the Snaphook browser extension; browsers start it\n"
    "  and exchange length-prefixed JSON messages with it on standard input and output.\n"
    "  Install it for the browsers with: snaphook-browser install\n";

std::ptrdiff_t ReadStandardInput(std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool Answer(const std::string& body) {
  const std::string framed = Frame(body);
  std::size_t done = 0;
  while (done < framed.size()) {
    const ssize_t wrote = write(STDOUT_FILENO, framed.data() + done, framed.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kUsage;
    return 0;
  }
  // A browser that went away closes our standard output; the write then
  // fails and the host ends, rather than being killed mid-answer.
  std::signal(SIGPIPE, SIG_IGN);
  MessageReader reader(ReadStandardInput);
  for (;;) {
    ReadOutcome outcome = reader.Next();
    switch (outcome.kind) {
      case ReadOutcome::Kind::kEnd:
        return 0;
      case ReadOutcome::Kind::kTruncated:
        std::cerr << "snaphook-native-host: input ended inside a message\n";
        return 1;
      case ReadOutcome::Kind::kReadError:
        std::cerr << "snaphook-native-host: reading standard input failed: " << std::strerror(errno) << "\n";
        return 1;
      case ReadOutcome::Kind::kOversize:
        Answer(ErrorAnswer("The message of " + std::to_string(outcome.declared_length) +
                           " bytes is larger than the limit of " + std::to_string(kMaxMessageBytes) + " bytes"));
        return 1;
      case ReadOutcome::Kind::kMessage: {
        std::string error;
        const auto request = ParseRequest(outcome.body, error);
        const std::string answer = request ? LaunchDialog(request->url_list, request->count) : ErrorAnswer(error);
        if (!Answer(answer)) return 1;
        break;
      }
    }
  }
}
