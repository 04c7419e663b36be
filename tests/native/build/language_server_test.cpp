/*
 * Tests the bridge that starts a language server as a child process, frames the messages to it and
 * turns its output into events. Shell scripts installed under the server's name play the child, so
 * each test decides what it prints, when it ends and whether it reads. Events arrive from other
 * threads; `RecordingApp` collects them and `wait_for` blocks until enough are there. Each
 * successful start takes the next generation number, which marks its messages and exit and must
 * accompany a send. The last test talks to the real server through the commands.
 */
#include "apps/desktop/native/build/language_server.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "apps/desktop/native/ipc/dispatch.hpp"
#include "apps/desktop/native/app/register_commands.hpp"
#include "apps/desktop/native/app/state_types.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace vask::app;
using namespace std::chrono_literals;
using vask::Json;
namespace fs = std::filesystem;

// Records events from any thread and lets the test wait for them.
class RecordingApp : public AppHandle {
 public:
  explicit RecordingApp(fs::path executable_dir) : executable_dir_(std::move(executable_dir)) {}

  // Stores under the lock and then wakes the waiters, so a waiting test looks at the list again
  // after every event.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(lock_);
    events_.emplace_back(std::string(event), payload);
    changed_.notify_all();
  }
  // Drops the target and records the event like any other, so the tests don't tell the two ways of
  // sending apart.
  void emit_to(std::string_view, std::string_view event, const Json& payload) override { emit(event, payload); }
  // Runs the work at once on the calling thread; there is no main loop here that could pick it up.
  void run_on_main(std::function<void()> work) override { work(); }
  fs::path data_dir() const override { return executable_dir_; }
  fs::path config_dir() const override { return executable_dir_; }
  fs::path executable_dir() const override { return executable_dir_; }
  void exit(int) override {}

  // Waits until `count` events named `event` arrived; answers their payloads.
  std::vector<Json> wait_for(std::string_view event, std::size_t count) {
    std::unique_lock lock(lock_);
    std::vector<Json> found;
    // The predicate runs again after each wake-up, so it clears `found` and rescans the whole
    // list; otherwise earlier events would be counted twice. After 10 seconds the wait ends with
    // what is there, possibly fewer than `count`.
    changed_.wait_for(lock, 10s, [&] {
      found.clear();
      for (const auto& [name, payload] : events_)
        if (name == event) found.push_back(payload);
      return found.size() >= count;
    });
    // Events aren't used up: a later call sees the earlier ones again, so counts in the tests are
    // totals since the start. The result can also hold more than `count`.
    return found;
  }

 private:
  fs::path executable_dir_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

// The line ends are written as backslash escapes because the text goes into a shell `printf`,
// which turns them into bytes. The body must therefore hold no percent sign, backslash or single
// quote.
std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\\r\\n\\r\\n" + std::string(body);
}

class LanguageServerBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "bin" / "binaries");
    fs::create_directories(project_);
  }
  // Installs a shell script as the texlab beside the executable.
  void install_server(const std::string& body) {
    const fs::path program = dir_.path() / "bin" / "binaries" / "texlab";
    // The stream closes at the end of the statement. A program file still open for writing can't
    // be executed on Linux.
    std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  // A server that first tells its working folder, then sends back every byte it gets.
  void install_echo_server() { install_server("printf 'Content-Length: %d\\r\\n\\r\\n%s' ${#PWD} \"$PWD\"\nexec cat"); }

  vask::testing::TempFolder dir_;
  // The space shows that the path reaches the server in one piece.
  fs::path project_ = dir_.path() / "my project";
  // Declared before `server_`, so it is destroyed after it and can still take the events of a
  // server stopped by the destructor.
  RecordingApp app_{dir_.path() / "bin"};
  LanguageServer server_;
};

TEST_F(LanguageServerBridgeTest, StartsInTheProjectAndRelaysMessagesWithTheirGeneration) {
  install_echo_server();
  // The detour through ".." must be gone from the folder the server reports.
  auto generation = server_.start(app_, (dir_.path() / "my project" / ".." / "my project").string());
  ASSERT_TRUE(generation) << generation.error().message;
  EXPECT_EQ(*generation, 1u);
  // A message event carries the generation and the text as a pair; an exit event carries the bare
  // generation.
  EXPECT_EQ(app_.wait_for(kLanguageServerMessageEvent, 1).at(0), Json::array({1, project_.string()}));

  ASSERT_TRUE(server_.send(1, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
  // The last letter takes two bytes. `cat` returns the bridge's own frame, so a length counted in
  // characters would cut the body short.
  ASSERT_TRUE(server_.send(1, "{\"text\":\"\xC3\xA9\"}"));
  // Three in all: the working folder from the start and the two echoes.
  const auto messages = app_.wait_for(kLanguageServerMessageEvent, 3);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], Json::array({1, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"}));
  EXPECT_EQ(messages[2], Json::array({1, "{\"text\":\"\xC3\xA9\"}"}));

  server_.stop();
  EXPECT_EQ(app_.wait_for(kLanguageServerExitEvent, 1).at(0), Json(1));
  EXPECT_EQ(server_.send(1, "{}").error().message, "The language server isn't running.");
  server_.stop();  // nothing runs: no effect
}

TEST_F(LanguageServerBridgeTest, RestartingKillsTheOldServerAndMovesTheGeneration) {
  install_echo_server();
  ASSERT_EQ(*server_.start(app_, project_.string()), 1u);
  ASSERT_EQ(app_.wait_for(kLanguageServerMessageEvent, 1).size(), 1u);
  ASSERT_EQ(*server_.start(app_, project_.string()), 2u);
  EXPECT_EQ(app_.wait_for(kLanguageServerExitEvent, 1).at(0), Json(1));
  // The old generation is refused although a server is running, so a late sender can't reach the
  // new one.
  EXPECT_EQ(server_.send(1, "{}").error().message, "The language server isn't running.");
  ASSERT_TRUE(server_.send(2, "{\"to\":2}"));
  const auto messages = app_.wait_for(kLanguageServerMessageEvent, 3);
  ASSERT_EQ(messages.size(), 3u);
  // The first two messages are the working folders told by each server; the third is the echo from
  // the second.
  EXPECT_EQ(messages[0][0], 1);
  EXPECT_EQ(messages[1][0], 2);
  EXPECT_EQ(messages[2], Json::array({2, "{\"to\":2}"}));
}

TEST_F(LanguageServerBridgeTest, FailedStartsLeaveTheCounterAndSayWhy) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string project;
    std::string message;
  };
  const fs::path program = dir_.path() / "bin" / "binaries" / "texlab";
  // The order matters: the cases share one program path, and each `prepare` builds on what the
  // previous case left there. The third, for instance, removes the folder made by the second.
  const std::vector<Case> cases = {
      {"no program", [] {}, project_.string(), "The texlab language server isn't bundled with this build."},
      {"a folder in its place", [&] { fs::create_directory(program); }, project_.string(),
       "The texlab language server isn't bundled with this build."},
      {"not executable",
       [&] {
         fs::remove(program);
         std::ofstream(program) << "#!/bin/sh\n";
         fs::permissions(program, fs::perms::owner_read);
       },
       project_.string(), "Couldn't start texlab: Permission denied (os error 13)"},
      {"project is a file", [&] { install_echo_server(); }, program.string(),
       "Couldn't start texlab: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    auto started = server_.start(app_, c.project);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, c.message);
  }
  install_echo_server();
  // Still 1: the failed starts above used up no number.
  EXPECT_EQ(*server_.start(app_, project_.string()), 1u);
}

TEST_F(LanguageServerBridgeTest, AMissingProjectLeavesTheRunningServerAlone) {
  install_echo_server();
  ASSERT_TRUE(server_.start(app_, project_.string()));
  auto started = server_.start(app_, (dir_.path() / "gone").string());
  ASSERT_FALSE(started);
  // The folder is looked up before the old server is touched, so this text lacks the "Couldn't
  // start texlab" of a failed launch.
  EXPECT_EQ(started.error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(server_.send(1, "{}"));
  // The working folder and the echo, both from the first server, prove that it still answers.
  EXPECT_EQ(app_.wait_for(kLanguageServerMessageEvent, 2).size(), 2u);
}

TEST_F(LanguageServerBridgeTest, SplitsTheServersOutputIntoMessages) {
  // Two frames in one write, one frame over three writes, a header without a usable length,
  // and a body that is not UTF-8.
  install_server("printf '" + frame("one") + frame("two") + "'\nsleep 0.05\n" +
                 "printf 'Content-Len'\nsleep 0.05\nprintf 'gth: 5\\r\\n\\r\\nth'\nsleep 0.05\nprintf 'ree'\n" +
                 "printf 'content-length: -5\\r\\n\\r\\n" + frame("four") + "'\n" +
                 "printf 'Content-Length: 3\\r\\n\\r\\na\\377b'\n");
  ASSERT_TRUE(server_.start(app_, project_.string()));
  // Waiting for the exit first lets the whole output pass, so a surplus message would be in the
  // list and break the comparison below.
  EXPECT_EQ(app_.wait_for(kLanguageServerExitEvent, 1).at(0), Json(1));
  // The frame with length -5 gives no message, and reading resumes at the next header with "four".
  // The byte written as \377 isn't valid UTF-8 and becomes the three-byte replacement character.
  // The literal is split before "b", which would otherwise be read as part of the hex escape.
  const std::vector<Json> expected = {Json::array({1, "one"}), Json::array({1, "two"}), Json::array({1, "three"}),
                                      Json::array({1, "four"}), Json::array({1, "a\xEF\xBF\xBD" "b"})};
  EXPECT_EQ(app_.wait_for(kLanguageServerMessageEvent, 5), expected);
}

TEST_F(LanguageServerBridgeTest, AServerThatEndedByItselfFailsSendsWithTheBrokenPipe) {
  install_server("exit 0");
  // The start succeeds even though the program ends at once; the end is reported by the exit
  // event.
  ASSERT_TRUE(server_.start(app_, project_.string()));
  EXPECT_EQ(app_.wait_for(kLanguageServerExitEvent, 1).at(0), Json(1));
  // Its output can end a moment before its input is released.
  auto sent = server_.send(1, "{}");
  // Tries for about a second (200 times 5 ms) and stops at the first failure.
  for (int i = 0; sent && i < 200; ++i) {
    std::this_thread::sleep_for(5ms);
    sent = server_.send(1, "{}");
  }
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "Broken pipe (os error 32)");
}

// A server that stopped reading once froze every window: sends wrote on the main thread.
TEST_F(LanguageServerBridgeTest, AServerThatStoppedReadingNeverHoldsASend) {
  // `exec` replaces the shell with `sleep`, so stopping the server hits the process that holds the
  // pipe and leaves no child behind.
  install_server("exec sleep 60");
  ASSERT_TRUE(server_.start(app_, project_.string()));
  const std::string big(1u << 20, 'x');  // far more than the pipe holds
  // Runs on another thread so that a send that blocks fails the check after 5 seconds instead of
  // stopping the test here.
  auto first = std::async(std::launch::async, [&] { return server_.send(1, big); });
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready) << "the send waited for the server";
  EXPECT_TRUE(first.get());
  // Sends queue until the bound, then fail at once with the reason.
  vask::Status sent = vask::ok_status();
  std::size_t accepted = 0;
  // Ends after twice the limit at the latest, so a missing bound shows as a failed check and not
  // as endless memory use.
  while (sent && accepted < 2 * kLanguageServerQueueLimit / big.size()) {
    sent = server_.send(1, big);
    if (sent) ++accepted;
  }
  ASSERT_FALSE(sent);
  EXPECT_NE(sent.error().message.find("The language server isn't reading its input"), std::string::npos)
      << sent.error().message;
  // With messages of 1 MiB, no more may be accepted than fit in the limit; the first send above
  // isn't in this count.
  EXPECT_LE(accepted, kLanguageServerQueueLimit / big.size());
  // The writer is still stuck on a full pipe at this point, and stopping must not wait for it to
  // finish.
  auto stopped = std::async(std::launch::async, [&] { server_.stop(); });
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready) << "stopping waited for the blocked write";
  EXPECT_EQ(app_.wait_for(kLanguageServerExitEvent, 1).size(), 1u);
}

TEST(LanguageServerWriter, AFailedWriteFailsTheSendsAfterIt) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  // The read end is closed, so a write fails with a broken pipe. The signal that comes with it
  // would end the process by default, so this also shows that it doesn't get that far.
  LanguageServerWriter writer(ends[1]);
  // A push can succeed before the failed write is noticed, hence the retries until an error comes
  // back.
  vask::Status sent = writer.push("one");
  for (int i = 0; sent && i < 200; ++i) {
    std::this_thread::sleep_for(5ms);
    sent = writer.push("more");
  }
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "Broken pipe (os error 32)");
}

TEST_F(LanguageServerBridgeTest, DestroyingTheStateStopsItsServer) {
  install_echo_server();
  {
    // A server of its own, so the exit event comes from its destructor at the closing brace and
    // not from the fixture.
    LanguageServer state;
    ASSERT_TRUE(state.start(app_, project_.string()));
  }
  EXPECT_EQ(app_.wait_for(kLanguageServerExitEvent, 1).size(), 1u);
}

// The commands through dispatch, with the real server beside the executable.
TEST(LanguageServerCommands, TalkToTheShippedServer) {
  const fs::path built = fs::path(VASK_BINARY_DIR);
  ASSERT_TRUE(fs::is_regular_file(built / "binaries" / "texlab"));
  RecordingApp app(built);
  // Declared after `app` and so destroyed before it; a server that is still running can report its
  // end to a living app.
  SharedStates states(std::nullopt, std::nullopt);
  CommandTable table;
  register_commands(table);
  auto call = [&](std::string name, Json body) {
    CommandCall command;
    command.name = std::move(name);
    command.body = std::move(body);
    // The result of `find` is dereferenced unchecked, so `name` must be a registered command.
    return run_command(*table.find(command.name), command, app, states);
  };
  const fs::path project = fs::path(VASK_FIXTURES) / "lsp" / "project";
  const Answer started = call("language_server_start", {{"project", project.string()}});
  ASSERT_EQ(started.kind, Answer::Kind::json) << started.value.dump();
  // Taken from the answer and used from here on, so the test doesn't depend on where the count
  // begins.
  const auto generation = started.value.get<std::uint64_t>();

  const Json initialize = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}};
  EXPECT_EQ(call("language_server_send", {{"generation", generation}, {"message", initialize.dump()}}).value, nullptr);
  const auto messages = app.wait_for(kLanguageServerMessageEvent, 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0][0], generation);
  // The message inside the event is text that holds JSON, so it is parsed a second time.
  const Json answer = Json::parse(messages[0][1].get<std::string>());
  EXPECT_EQ(answer["id"], 1);
  EXPECT_TRUE(answer["result"].contains("capabilities"));

  const Answer stale = call("language_server_send", {{"generation", generation + 1}, {"message", "{}"}});
  EXPECT_EQ(stale.kind, Answer::Kind::failure);
  EXPECT_EQ(stale.value, "The language server isn't running.");
  // A negative generation fails as a bad argument; only the kind is checked, not the wording.
  const Answer bad = call("language_server_send", {{"generation", -1}, {"message", "{}"}});
  EXPECT_EQ(bad.kind, Answer::Kind::failure);

  EXPECT_EQ(call("language_server_stop", Json::object()).value, nullptr);
  EXPECT_EQ(app.wait_for(kLanguageServerExitEvent, 1).at(0), generation);
}

}  // namespace
