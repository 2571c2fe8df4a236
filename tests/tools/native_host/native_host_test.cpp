// The host's side of the native messaging protocol: the framed reader over
// pipes that deliver messages in pieces, request validation, and the host
// process itself, from bad input to a dialog that outlives the host.

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/process_control.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tools/native_host/native_message.h"

namespace snaphook::native_host {
namespace {

using Kind = ReadOutcome::Kind;
using snaphook::testing::RunTool;
using snaphook::testing::RunToolWithTimeout;
using snaphook::testing::ScratchDir;
using snaphook::testing::ToolRun;

// A source that hands out at most `piece` bytes per read, as a pipe may.
ReadFunction Source(const std::string& bytes, std::size_t piece, std::size_t* position) {
  // bytes and position are captured by reference and pointer, so both must outlive the returned
  // function, as they do inside ReadAll; once position reaches the end every call returns 0.
  return [&bytes, piece, position](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
    // For example, a 4-byte request with piece 3 and 10 bytes left copies 3 bytes.
    const std::size_t n = std::min({size, piece, bytes.size() - *position});
    std::memcpy(buffer, bytes.data() + *position, n);
    *position += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

// Reads until the first outcome that is not a message, so the last element is always the ending
// kind.
std::vector<ReadOutcome> ReadAll(const std::string& bytes, std::size_t piece) {
  std::size_t position = 0;
  MessageReader reader(Source(bytes, piece, &position));
  std::vector<ReadOutcome> outcomes;
  for (;;) {
    outcomes.push_back(reader.Next());
    if (outcomes.back().kind != Kind::kMessage) return outcomes;
  }
}

// Four raw bytes of the length in the machine's own byte order, the order the native messaging
// framing uses.
std::string Length(std::uint32_t length) { return std::string(reinterpret_cast<const char*>(&length), 4); }

TEST(NativeMessageReader, FramesWholeAndSplitMessagesAndTellsEndsApart) {
  // Three frames, a small object, an empty body and a 200 000-byte body, so three messages
  // followed by kEnd are expected.
  const std::string two = Frame(R"({"a":1})") + Frame("") + Frame(std::string(200'000, 'x'));
  // Piece 1 and piece 3 split the four-byte length prefix across reads; the last piece hands over
  // everything at once.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, two.size()}) {
    SCOPED_TRACE(piece);
    const auto outcomes = ReadAll(two, piece);
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].body, R"({"a":1})");
    EXPECT_EQ(outcomes[1].kind, Kind::kMessage);
    EXPECT_EQ(outcomes[1].body, "");
    EXPECT_EQ(outcomes[2].body, std::string(200'000, 'x'));
    EXPECT_EQ(outcomes[3].kind, Kind::kEnd);
  }
  struct Case {
    const char* name;
    std::string bytes;
    Kind last;
  };
  // Only an end that falls exactly on a frame boundary is kEnd; an end part-way through the prefix
  // or the body is kTruncated, and a length above kMaxMessageBytes is refused as kOversize.
  const Case cases[] = {
      {"nothing", "", Kind::kEnd},
      {"end inside the length", std::string("\x05\x00", 2), Kind::kTruncated},
      {"end inside the body", Length(10) + "{\"a\":", Kind::kTruncated},
      {"a length over the limit", Length(kMaxMessageBytes + 1) + "{}", Kind::kOversize},
      {"the largest length", Length(0xFFFFFFFFu), Kind::kOversize},
      // A length within the limit whose body never comes allocates as it reads.
      {"a lying length", Length(kMaxMessageBytes) + "{}", Kind::kTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcomes = ReadAll(c.bytes, 2);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, c.last);
  }
  // A read returning -1 is reported as kReadError rather than as an end.
  MessageReader failing([](std::uint8_t*, std::size_t) -> std::ptrdiff_t { return -1; });
  EXPECT_EQ(failing.Next().kind, Kind::kReadError);
}

TEST(NativeMessageRequest, AcceptsHttpHttpsAndDataListsOnly) {
  struct Case {
    const char* body;
    const char* url_list;  // nullptr: refused
    const char* error_part;
  };
  const Case cases[] = {
      {R"({"command":"send","urlList":"http://a.example/1.jpg|https://b.example/2.png|"})",
       "http://a.example/1.jpg|https://b.example/2.png|", nullptr},
      {R"({"command":"send","urlList":"HTTPS://a.example/x.jpg"})", "HTTPS://a.example/x.jpg|", nullptr},
      {R"({"command":"send","urlList":"data:image/png;base64,iVBORw0KGgo=||http://a.example/|"})",
       "data:image/png;base64,iVBORw0KGgo=|http://a.example/|", nullptr},
      {R"({"command":"send","urlList":"http://a.example/K\u00e4se.jpg|"})", "http://a.example/K\xC3\xA4se.jpg|", nullptr},
      {R"({"command":"send","urlList":""})", nullptr, "no picture URLs"},
      {R"({"command":"send","urlList":"|||"})", nullptr, "no picture URLs"},
      {R"({"command":"send","urlList":"file:///etc/passwd|"})", nullptr, "Only http, https and data"},
      {R"({"command":"send","urlList":"javascript:alert(1)|"})", nullptr, "Only http, https and data"},
      {R"({"command":"send","urlList":"http://a.example/1.jpg|ftp://b.example/2.png|"})", nullptr, "ftp://"},
      {R"({"command":"send","urlList":"http:///etc/passwd|"})", nullptr, "Only http"},
      {R"({"command":"send","urlList":"http://a.example/\nb.jpg|"})", nullptr, "Only http"},
      {R"({"command":"send","urlList":["http://a.example/1.jpg"]})", nullptr, "no URL list"},
      {R"({"command":"delete","urlList":"http://a.example/1.jpg|"})", nullptr, "no known command"},
      {R"({"urlList":"http://a.example/1.jpg|"})", nullptr, "no known command"},
      {R"(["send"])", nullptr, "not a JSON object"},
      {R"({"command":"send","urlList":"http://a.example/1.jpg|")", nullptr, "not valid JSON"},
      {"", nullptr, "not valid JSON"},
      {"\xFF\xFE{}", nullptr, "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string error;
    const auto request = ParseRequest(c.body, error);
    if (c.url_list) {
      ASSERT_TRUE(request) << error;
      EXPECT_EQ(request->url_list, c.url_list);
      // count equals the number of "|" in the normalized list, one per URL because every URL ends
      // with "|".
      EXPECT_EQ(request->count, static_cast<std::size_t>(std::count(request->url_list.begin(),
                                                                    request->url_list.end(), '|')));
    } else {
      EXPECT_FALSE(request);
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
}

// Splits the host's output into its answers.
std::vector<QJsonObject> Answers(const std::string& output) {
  std::vector<QJsonObject> answers;
  std::size_t position = 0;
  // The whole output is read as one piece; the check after the loop catches output that stops
  // inside an answer.
  MessageReader reader(Source(output, output.size(), &position));
  for (ReadOutcome outcome = reader.Next(); outcome.kind == Kind::kMessage; outcome = reader.Next()) {
    answers.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(outcome.body)).object());
  }
  EXPECT_EQ(position, output.size()) << "output ends inside an answer";
  return answers;
}

std::string Send(const std::string& url_list) {
  QJsonObject request;
  request["command"] = "send";
  request["urlList"] = QString::fromStdString(url_list);
  // Frames a compact JSON object with command "send" and the given urlList.
  return Frame(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
}

class NativeHostProcess : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SNAPHOOK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    setenv("SNAPHOOK_URLCACHE", (dir_ / "urlcache").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SNAPHOOK_REGISTRY");
    unsetenv("SNAPHOOK_URLCACHE");
  }
  ToolRun Host(const std::string& input) {
    // The only argument is an extension origin, as a browser passes when it starts the host.
    return RunToolWithTimeout(SNAPHOOK_NATIVE_HOST, {"chrome-extension://id/"}, 60, &input);
  }
  ScratchDir dir_;
};

TEST_F(NativeHostProcess, AnswersBadRequestsWithErrorsAndEndsWithItsInput) {
  // Four bad frames, each answered; the exit code is 0 because the input ends on a frame boundary.
  const ToolRun run = Host(Frame("{not json") + Send("file:///etc/passwd|") + Send("") + Frame("[]"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto answers = Answers(run.out);
  ASSERT_EQ(answers.size(), 4u);
  // With a default of true, an answer that lacks "ok" also fails the check.
  for (const auto& answer : answers) EXPECT_FALSE(answer["ok"].toBool(true));
  EXPECT_TRUE(answers[0]["error"].toString().contains("not valid JSON"));
  EXPECT_TRUE(answers[1]["error"].toString().contains("Only http, https and data URLs"));
  EXPECT_TRUE(answers[2]["error"].toString().contains("no picture URLs"));
}

TEST_F(NativeHostProcess, StopsAtAnOversizeLengthOrAnEndInsideAMessage) {
  // After the oversize length the host answers once and exits with 1 without reading the request
  // that follows.
  const ToolRun oversize = Host(Length(kMaxMessageBytes + 1) + Send("http://a.example/1.jpg|"));
  EXPECT_EQ(oversize.exit_code, 1);
  const auto answers = Answers(oversize.out);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0]["error"].toString().contains("larger than the limit"));

  const std::string whole = Frame("[]");
  // Frame("[]") is 6 bytes, so the first 5 are the length and "[", an end inside the second
  // message.
  const ToolRun cut = Host(whole + whole.substr(0, 5));
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(Answers(cut.out).size(), 1u);
  EXPECT_NE(cut.err.find("ended inside a message"), std::string::npos);
}

TEST_F(NativeHostProcess, ReportsTheHresultWhenTheServerIsNotRegistered) {
  // Nothing has been registered in the scratch registry, so the lookup fails; a failing HRESULT
  // has its top bit set, hence the "0x8" prefix.
  const ToolRun run = Host(Send("http://a.example/1.jpg|"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto answers = Answers(run.out);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0]["ok"].toBool(true));
  EXPECT_TRUE(answers[0]["error"].toString().contains("CLSIDFromProgID")) << answers[0]["error"].toString().toStdString();
  EXPECT_TRUE(answers[0]["hresult"].toString().startsWith("0x8"));
}

TEST_F(NativeHostProcess, AnswersOnceTheDialogIsUpAndTheDialogOutlivesTheHost) {
  // Registers the server module in the scratch registry so the host can find the server.
  const ToolRun registered = RunTool(SNAPHOOK_REGSVR_TOOL, {SNAPHOOK_SERVER_MODULE});
  ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
  const ToolRun run = Host(Send("http://a.example/1.jpg|http://a.example/2.jpg|"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto answers = Answers(run.out);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]["ok"].toBool()) << QJsonDocument(answers[0]).toJson().toStdString();
  EXPECT_EQ(answers[0]["count"].toInt(), 2);
  // The answer reports the dialog's process id; 0 and 1 would not identify the dialog process.
  const pid_t dialog = static_cast<pid_t>(answers[0]["pid"].toInteger());
  ASSERT_GT(dialog, 1);
  // The host has ended; the dialog, in a session of its own, is still there.
  EXPECT_EQ(kill(dialog, 0), 0);
  EXPECT_NE(getsid(dialog), getsid(0));
  EXPECT_NE(getpgid(dialog), getpgid(0));
  // The dialog is killed here so it does not outlive the test.
  kill(dialog, SIGKILL);
}

}  // namespace
}  // namespace snaphook::native_host
