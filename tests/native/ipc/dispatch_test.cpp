/*
 * Tests the path from a named call to its single answer: the list of command specs, the lookup by
 * name, the decoding of arguments, the handler, and the reply. Most tests put small handlers under
 * real command names and send calls through a `Dispatcher`, waiting on a future that the reply
 * fulfils. Dispatching returns false for an unknown name and true otherwise, even when the call
 * then fails, because failures also arrive through the reply. The path argument test and the last
 * one register the app's full set of commands instead.
 */
#include "apps/desktop/native/ipc/dispatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "apps/desktop/native/app/register_commands.hpp"
#include "apps/desktop/native/app/shell_commands.hpp"
#include "apps/desktop/native/app/state_types.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace vask::app;
using namespace std::chrono_literals;
using vask::Json;

// Drops events and exit requests, and runs main-thread work at once on whichever thread asks for
// it, so no event loop is needed.
class NullApp : public AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  void run_on_main(std::function<void()> work) override { work(); }
  std::filesystem::path data_dir() const override { return std::filesystem::temp_directory_path(); }
  std::filesystem::path config_dir() const override { return std::filesystem::temp_directory_path(); }
  std::filesystem::path executable_dir() const override { return std::filesystem::temp_directory_path(); }
  void exit(int) override {}
};

// A call whose answer can be awaited.
struct Pending {
  CommandCall call;
  // A promise cannot be copied, so it is shared: the reply's lambda can then be copied, and the
  // promise lives on even if this object goes first. It is declared before `future`, which is
  // taken from it.
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = promise->get_future();
  std::shared_ptr<int> answers = std::make_shared<int>(0);

  Pending(std::string name, Json body) {
    call.name = std::move(name);
    call.body = std::move(body);
    call.window = "main";
    // Each answer is counted but only the first reaches the promise, because a second `set_value`
    // would throw. An extra answer therefore shows up as a count above 1.
    call.reply = Reply([promise = promise, answers = answers](Answer answer) {
      if ((*answers)++ == 0) promise->set_value(std::move(answer));
    });
  }
};

class Dispatch : public ::testing::Test {
 protected:
  NullApp app_;
  // The first value is the project that the `startup_project` command answers with in a later
  // test.
  SharedStates states_{std::filesystem::path("/projects/paper"), std::nullopt};
  CommandTable table_;
};

TEST_F(Dispatch, TheTableHoldsEveryCommandOnce) {
  std::set<std::string_view> names;
  int quick = 0, raw = 0, bytes = 0, git = 0, sync = 0;
  for (const auto& spec : command_specs()) {
    // `insert` reports false for a name already in the set, which is how a duplicate is caught.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_GE(spec.name.size(), 7u) << spec.name;
    EXPECT_LE(spec.name.size(), 37u) << spec.name;
    for (char c : spec.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << spec.name;
    // Each comparison adds 0 or 1, so these are plain tallies by property; one command can count
    // in several of them.
    quick += spec.kind == CommandKind::quick;
    raw += spec.body == BodyKind::raw;
    bytes += spec.answer == AnswerKind::bytes;
    git += spec.failure == FailureKind::git_error;
    sync += spec.failure == FailureKind::sync_error;
  }
  // The totals are exact, so adding, removing or reclassifying a command means changing them here.
  EXPECT_EQ(names.size(), 136u);
  EXPECT_EQ(quick, 24);
  EXPECT_EQ(raw, 6);
  EXPECT_EQ(bytes, 6);
  EXPECT_EQ(git, 22);
  EXPECT_EQ(sync, 3);
  // A handler can only be set for a name in the specs; another name throws at registration.
  EXPECT_THROW(table_.set_handler("no_such_command", {}), std::logic_error);
}

TEST_F(Dispatch, NamesMatchExactlyOrNotAtAll) {
  Dispatcher dispatcher(table_, app_, states_);
  for (const char* name : {"Compile", "compile ", "git-status", "", "plugin:event|emit", "startup"}) {
    SCOPED_TRACE(name);
    Pending pending(name, Json::object());
    // An unknown name leaves the reply unused, so answering is up to the caller. The future just
    // times out, because `pending` still holds the promise.
    EXPECT_FALSE(dispatcher.dispatch_command(std::move(pending.call)));
    EXPECT_EQ(pending.future.wait_for(0ms), std::future_status::timeout);
  }
  EXPECT_EQ(Dispatcher::not_found_message("Compile"), "Command Compile not found");
}

TEST_F(Dispatch, ArgumentFailuresNameTheKeyAndCommand) {
  // The handlers only read arguments, so the outcome depends on decoding alone. `project` is asked
  // for first, which is why a body of bytes or an empty array is reported under `project` and
  // never gets to `path`.
  table_.set_handler("read_text", [](CommandContext& context) {
    auto project = context.arg<std::filesystem::path>("project");
    auto path = context.arg<std::string>("path");
    return Answer::json(project.string() + "/" + path);
  });
  table_.set_handler("git_commit_diff", [](CommandContext& context) {
    // An optional argument treats a missing key and an explicit null alike, but a value of the
    // wrong type still fails.
    auto old_path = context.optional_arg<std::string>("oldPath");
    return Answer::json(old_path ? Json(*old_path) : Json(nullptr));
  });
  Dispatcher dispatcher(table_, app_, states_);
  struct Case {
    const char* name;
    std::variant<Json, Bytes> body;
    Answer::Kind kind;
    Json value;
  };
  // Unknown keys such as `extra` are ignored, while a key given twice is refused even if one of
  // its values is null or both are valid strings. Otherwise it would be unclear which path the
  // command is to use.
  const Case cases[] = {
      {"read_text", Json{{"project", "/p"}}, Answer::Kind::failure,
       "invalid args `path` for command `read_text`: command read_text missing required key path"},
      {"read_text", Json{{"project", 5}, {"path", "a.tex"}}, Answer::Kind::failure,
       "invalid args `project` for command `read_text`: invalid type: integer `5`, expected path string"},
      {"read_text", Json{{"project", "/p"}, {"path", nullptr}}, Answer::Kind::failure,
       "invalid args `path` for command `read_text`: invalid type: null, expected a string"},
      {"read_text", Bytes{1, 2, 3}, Answer::Kind::failure,
       "invalid args `project` for command `read_text`: command read_text expected a value for key project but "
       "the IPC call used a bytes payload"},
      {"read_text", Json::array(), Answer::Kind::failure,
       "invalid args `project` for command `read_text`: command read_text missing required key project"},
      {"read_text", Json{{"project", "/p"}, {"path", "a.tex"}, {"extra", true}}, Answer::Kind::json, "/p/a.tex"},
      {"git_commit_diff", Json::object(), Answer::Kind::json, nullptr},
      {"git_commit_diff", Json{{"oldPath", nullptr}}, Answer::Kind::json, nullptr},
      {"git_commit_diff", Json{{"oldPath", 5}}, Answer::Kind::failure,
       "invalid args `oldPath` for command `git_commit_diff`: invalid type: integer `5`, expected a string"},
      {"read_text", *vask::parse_json(R"({"project":"/p","path":"a.tex","path":"../b.tex"})"), Answer::Kind::failure,
       "invalid args `path` for command `read_text`: duplicate field `path`"},
      {"git_commit_diff", *vask::parse_json(R"({"oldPath":null,"oldPath":"a.tex"})"), Answer::Kind::failure,
       "invalid args `oldPath` for command `git_commit_diff`: duplicate field `oldPath`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (std::holds_alternative<Json>(c.body) ? std::get<Json>(c.body).dump() : "bytes"));
    Pending pending(c.name, Json::object());
    // The constructor takes only JSON, so the body is replaced here to allow the bytes case as
    // well.
    pending.call.body = c.body;
    ASSERT_TRUE(dispatcher.dispatch_command(std::move(pending.call)));
    // The handler may run on another thread, so the answer is awaited with a limit instead of
    // being expected at once.
    ASSERT_EQ(pending.future.wait_for(5s), std::future_status::ready);
    Answer answer = pending.future.get();
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.value, c.value);
  }
}

// A NUL inside a name would cut it short when it reaches the system: "a.zip\0.txt" wrote a.zip,
// "{project}\0/x" made a card in the project. Every command's path arguments refuse it before
// the command runs, and so do the path fields of its record arguments; a text argument keeps it.
TEST(PathArguments, ANulInAPathIsRefusedBeforeAnyCommandRuns) {
  vask::testing::TempFolder temp;
  const std::filesystem::path project = temp.path() / "p";
  std::filesystem::create_directories(project);
  temp.write("p/main.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
  vask::testing::FakeApp app(temp.path());
  SharedStates states(std::nullopt, std::nullopt);
  CommandTable table;
  register_commands(table);
  const std::string p = project.native();
  // The length is given because a string built from the literal alone would end at the NUL and be
  // empty.
  const std::string nul("\0", 1);
  const Json options = {{"flatten", false}, {"includeBbl", false}, {"stripComments", false}};
  struct Case {
    const char* command;
    // The top-level argument that the message must name, even when the bad path sits deeper: a NUL
    // in the path of an overlay is reported under `request`.
    const char* key;
    Json args;
  };
  // Every case places the NUL so that the part before it is a usable name, such as `b.tex` in the
  // rename. `snippet_render` passes its record as an array, with the fields told apart by
  // position.
  const Case cases[] = {
      {"submission_write", "target",
       {{"project", p}, {"root", "main.tex"}, {"options", options}, {"target", (temp.path() / "a.zip").native() + nul + ".txt"}}},
      {"research_create", "project", {{"project", p + nul + "/x"}, {"draft", {{"title", "T"}}}}},
      {"read_text", "path", {{"project", p}, {"path", "main.tex" + nul + ".bak"}}},
      {"files_rename", "to", {{"project", p}, {"from", "main.tex"}, {"to", "b.tex" + nul + "x"}}},
      {"research_texts", "paths", {{"project", p}, {"paths", Json::array({"a.md", "b.md" + nul})}}},
      {"research_copy", "from", {{"from", p + nul + "/x"}, {"path", "a.md"}, {"to", p}, {"origin", ""}}},
      // Paths inside records, in either form a record takes.
      {"compile", "request", {{"request", {{"project", p}, {"root", "main.tex" + nul + "x"}, {"engine", nullptr}, {"overlays", Json::array()}}}}},
      {"compile", "request",
       {{"request", {{"project", p}, {"root", "main.tex"}, {"engine", "pdflatex"},
                     {"overlays", Json::array({{{"path", "main.tex" + nul + "x"}, {"contents", "y"}}})}}}}},
      {"snippet_render", "request", {{"request", Json::array({p + nul + "/x", "main.tex", nullptr, "s", "", "x"})}}},
      {"convert_export", "options",
       {{"project", p}, {"root", "main.tex"}, {"output", "main.docx"}, {"options", {{"format", "docx"}, {"referenceDoc", "r.docx" + nul + "x"}}}}},
      {"convert_export", "options",
       {{"project", p}, {"root", "main.tex"}, {"output", "main.docx"}, {"options", {{"format", "docx"}, {"rasters", {{"fig", "a.png" + nul + "x"}}}}}}},
      {"create_project", "files", {{"parent", p}, {"name", "q"}, {"files", Json::array({{{"path", "main.tex" + nul + "x"}, {"contents", "x"}}})}}},
      {"templates_create_project", "files",
       {{"id", "t"}, {"parent", p}, {"name", "q"}, {"meta", Json::object()}, {"files", Json::array({{{"path", "main.tex" + nul + "x"}, {"contents", "x"}}})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Answer answer = vask::testing::call_command(table, app, states, c.command, c.args);
    EXPECT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(answer.value, "invalid args `" + std::string(c.key) + "` for command `" + c.command +
                                "`: file name contained an unexpected NUL byte");
  }
  // These are the names that cut-off paths would have produced: `a.zip` from the submission,
  // `b.tex` from the rename and `q` from the new projects.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "a.zip"));
  EXPECT_FALSE(std::filesystem::exists(project / "research"));
  EXPECT_FALSE(std::filesystem::exists(project / "b.tex"));
  EXPECT_FALSE(std::filesystem::exists(project / "q"));

  // The same byte in `contents` is data, not a name, so all three bytes must reach the file.
  const Answer text = vask::testing::call_command(table, app, states, "write_text",
                                                  {{"project", p}, {"path", "n.tex"}, {"contents", "a" + nul + "b"}});
  EXPECT_EQ(text.kind, Answer::Kind::json) << text.value.dump();
  EXPECT_EQ(vask::testing::read_file(project / "n.tex"), "a" + nul + "b");
}

TEST_F(Dispatch, ASleepingTaskDoesNotDelayAQuickCommand) {
  std::mutex lock;
  std::condition_variable release;
  bool released = false;
  // Holds each call until the test sets `released`. The predicate guards against spurious wake-ups
  // and lets a call that starts after the release pass straight through.
  table_.set_handler("files_list", [&](CommandContext&) {
    std::unique_lock guard(lock);
    release.wait(guard, [&] { return released; });
    return Answer::json("slow");
  });
  register_shell_commands(table_);
  Dispatcher dispatcher(table_, app_, states_);

  Pending slow("files_list", Json::object());
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(slow.call)));
  // A quick command answers inside dispatch, on this thread, while the task still waits.
  Pending quick("startup_project", Json::array());
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(quick.call)));
  // A wait of zero only succeeds if the answer was there when dispatch returned.
  ASSERT_EQ(quick.future.wait_for(0ms), std::future_status::ready);
  EXPECT_EQ(quick.future.get().value, "/projects/paper");
  EXPECT_EQ(slow.future.wait_for(50ms), std::future_status::timeout);

  // Two slow calls of one command run side by side.
  Pending second("files_list", Json::object());
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(second.call)));
  {
    // The flag changes under the lock so that a handler cannot check it, miss the change and then
    // sleep through the notification. `notify_all` is needed since two calls may be waiting.
    std::lock_guard guard(lock);
    released = true;
  }
  release.notify_all();
  EXPECT_EQ(slow.future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.future.wait_for(5s), std::future_status::ready);
}

TEST_F(Dispatch, RepliesAnswerExactlyOnceAndFaultsEndOnlyTheirCall) {
  // The two handlers fail in different ways: an unexpected exception is wrapped in a message
  // naming the task, while the text given to `fail` reaches the caller unchanged.
  table_.set_handler("files_tree", [](CommandContext&) -> Answer { throw std::runtime_error("index out of range"); });
  table_.set_handler("files_create", [](CommandContext&) -> Answer { fail("A file with that name already exists."); });
  Dispatcher dispatcher(table_, app_, states_);

  Pending faulty("files_tree", Json::object());
  auto answers = faulty.answers;
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(faulty.call)));
  ASSERT_EQ(faulty.future.wait_for(5s), std::future_status::ready);
  Answer answer = faulty.future.get();
  EXPECT_EQ(answer.kind, Answer::Kind::failure);
  EXPECT_EQ(answer.value, "task files_tree panicked with message \"index out of range\"");

  Pending failing("files_create", Json::object());
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(failing.call)));
  ASSERT_EQ(failing.future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(failing.future.get().value, "A file with that name already exists.");
  // Read after another command has been dispatched and answered, so the fault neither stopped the
  // dispatcher nor led to a second answer for its own call.
  EXPECT_EQ(*answers, 1);

  int count = 0;
  // Tests `Reply` directly: the second `answer` returns false and the function is not called
  // again.
  Reply reply([&](Answer) { ++count; });
  EXPECT_TRUE(reply.answer(Answer::json(1)));
  EXPECT_FALSE(reply.answer(Answer::json(2)));
  EXPECT_EQ(count, 1);
}

// The fixture registers no handlers, so this name is known but has nothing to run. Dispatch still
// accepts it, and the caller gets the unbuilt message instead of waiting forever.
TEST_F(Dispatch, UnbuiltCommandsSaySoPlainly) {
  Dispatcher dispatcher(table_, app_, states_);
  Pending pending("zotero_sync", Json::object());
  ASSERT_TRUE(dispatcher.dispatch_command(std::move(pending.call)));
  ASSERT_EQ(pending.future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.future.get().value, unbuilt_message("zotero_sync"));
}

TEST(CommandTable, ListsTheCommandsThatAreNotBuiltYet) {
  CommandTable table;
  register_commands(table);
  // Printed so the build's state is visible in the test log.
  std::string names;
  for (auto name : table.unbuilt()) names += std::string(name) + " ";
  std::cout << "not built yet: " << names << "\n";
  // The list above is only printed, so unbuilt commands do not fail the test; this one command
  // must have a handler.
  EXPECT_EQ(table.find("startup_project")->handler != nullptr, true);
}

}  // namespace
