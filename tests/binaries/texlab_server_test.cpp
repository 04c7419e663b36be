// The shipped language server, run as a child over pipes on a small project.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/lsp/framing.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kServer = fs::path(VASK_BINARY_DIR) / "binaries" / "texlab";
const fs::path kProject = fs::path(VASK_FIXTURES) / "lsp" / "project";

std::string uri_of(const fs::path& path) { return "file://" + path.string(); }

// One server child with a pipe to its standard input and one from its standard output. Calls
// block, and messages nobody has asked for yet wait in received_.
class ServerProcess {
 public:
  explicit ServerProcess(const fs::path& folder) {
    int in[2], out[2];
    // Close-on-exec makes the child lose the original pipe ends, while the copies dup2 makes on 0
    // and 1 stay open. A child that kept the writing end of its own input would never see that
    // input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // Changes the folder in the child only. Both failures leave through _exit, so the forked
      // copy of the test program runs none of its exit handlers.
      if (chdir(folder.c_str()) != 0) _exit(126);
      execl(kServer.c_str(), "texlab", nullptr);
      _exit(127);
    }
    // The parent drops the child's ends. If it kept out[1], reading would never reach the end of
    // the output, even after the server is gone.
    close(in[0]);
    close(out[1]);
    to_server_ = in[1];
    from_server_ = out[0];
    // A write to a server that has ended then returns an error, which write_raw reports, instead
    // of killing the whole test program.
    signal(SIGPIPE, SIG_IGN);
  }
  ~ServerProcess() {
    if (to_server_ >= 0) close(to_server_);
    close(from_server_);
    // A child already waited for must not be signalled, since its process id may belong to another
    // process by now. Otherwise waitpid follows the kill so that no zombie stays behind.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // A pipe may take only part of the bytes, so the loop goes on with the rest. The function must
  // return void for ASSERT_GT to be usable in it.
  void write_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto written = ::write(to_server_, bytes.data(), bytes.size());
      ASSERT_GT(written, 0);
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  void send(const json& message) { write_raw(vask::lsp::frame_lsp_message(message.dump())); }
  void notify(const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // Sends a request and waits for the answer with its id.
  json request(const std::string& method, const json& params = json::object()) {
    const int id = next_id_++;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    return answer_to(id);
  }
  // Looks through the messages already received before reading more, so answers may be fetched in
  // another order than they came. Notifications and other answers stay queued. Null means the
  // output ended or nothing came in time.
  json answer_to(int id) {
    while (true) {
      for (auto it = received_.begin(); it != received_.end(); ++it) {
        if (it->contains("id") && (*it)["id"] == id) {
          json found = *it;
          received_.erase(it);
          return found;
        }
      }
      if (!read_more()) return nullptr;
    }
  }
  // Reads until the server's output ends; answers its exit status.
  int wait_exit() {
    while (read_more()) {
    }
    int status = 0;
    // The exit status can be collected only once, so reaped_ tells the destructor to neither kill
    // nor wait.
    waitpid(pid_, &status, 0);
    reaped_ = true;
    // A server ended by a signal has no exit code and gives -1, which no real exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int next_id() { return next_id_++; }

  // With linkSupport the server answers definitions as links with targetUri and
  // targetSelectionRange, the fields FindsDefinitions reads.
  json initialize() {
    return request("initialize", {{"processId", nullptr},
                                  {"rootUri", uri_of(kProject)},
                                  {"capabilities", {{"textDocument", {{"definition", {{"linkSupport", true}}}}}}}});
  }

 private:
  // Does a single read after waiting up to ten seconds. True means that bytes came, not that a
  // message is complete: one read can finish no frame or several, which is why the callers loop.
  bool read_more() {
    pollfd ready{from_server_, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) return false;
    char buffer[4096];
    const auto got = ::read(from_server_, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (auto& text : reader_.feed(buffer, static_cast<std::size_t>(got))) received_.push_back(json::parse(text));
    return true;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int to_server_ = -1;
  int from_server_ = -1;
  int next_id_ = 1;
  // Holds the start of a frame whose rest hasn't arrived, so it has to live as long as the
  // connection.
  vask::lsp::FrameReader reader_;
  std::deque<json> received_;
};

// Lines and characters count from zero, as in the language server protocol.
json position(int line, int character) { return {{"line", line}, {"character", character}}; }

// Gives null when no item has the label, so tests can check for presence and absence alike.
json find_item(const json& items, const std::string& label) {
  for (const auto& item : items)
    if (item["label"] == label) return item;
  return nullptr;
}

// Each test gets a server of its own that has finished the handshake, so documents opened in one
// test don't reach another.
class TexlabServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked first so that a missing binary is reported by its path and not as a failed
    // handshake.
    ASSERT_TRUE(fs::is_regular_file(kServer)) << kServer;
    server_ = std::make_unique<ServerProcess>(kProject);
    const json init = server_->initialize();
    ASSERT_TRUE(init.contains("result")) << init.dump();
    server_->notify("initialized", json::object());
  }
  // An editor buffer that is not on disk, in the project folder.
  std::string open_scratch(const std::string& text) {
    const std::string uri = uri_of(kProject / "scratch.tex");
    server_->notify("textDocument/didOpen",
                    {{"textDocument", {{"uri", uri}, {"languageId", "latex"}, {"version", 1}, {"text", text}}}});
    return uri;
  }
  // Expects the answer in the form of a completion list, an object with "items", not a bare array.
  json items_at(const std::string& uri, int line, int character) {
    const json answer = server_->request("textDocument/completion",
                                         {{"textDocument", {{"uri", uri}}}, {"position", position(line, character)}});
    return answer["result"]["items"];
  }
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(TexlabServer, CompletesWhatTheCursorStandsIn) {
  struct Case {
    std::string line;
    std::string label;  // expected among the items
    int kind;
    int replace_from;  // UTF-16 column where the text edit starts
    std::string absent = "";
  };
  // The cases become the lines of one document, with the cursor at each line's end. In
  // `\cref{sec:intro, fig` the last key starts at column 17 and the line ends at 20, so the edit
  // replaces 17 to 20 and leaves the first key alone.
  const std::vector<Case> cases = {
      {"\\ref{sec:", "sec:intro", 18, 5},
      {"\\eqref{e", "eq:cost", 18, 7, "commented-out"},
      {"\\cref{sec:intro, fig", "fig:plot", 18, 17},
      {"\\cite{kn", "knuth1984", 21, 6, "tug"},
      {"\\citep[p.~3]{lamp", "lamport1986", 21, 13, "someone"},
      {"\\sec", "section", 3, 1},
      {"\\vec", "vect", 3, 1},
      {"\\T", "Tr", 3, 1},
      {"\\begin{myb", "mybox", 7, 7},
      {"\\end{ite", "itemize", 7, 5},
      {"\\includegraphics[width=3cm]{fig", "figures/plot.png", 17, 28, "main.tex"},
      {"\\input{chap", "chapters/intro.tex", 17, 7},
      {"\\include{chap", "chapters/intro", 17, 9},
      {"\\bibliography{re", "refs", 17, 14},
      {"\u00e9\u00e9 \\ref{fig", "fig:plot", 18, 8},  // columns count UTF-16 units, not bytes
  };
  std::string text;
  for (const auto& c : cases) text += c.line + "\n";
  const auto uri = open_scratch(text);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.line);
    // size() counts bytes. Each é takes two bytes but one UTF-16 unit, so the line with two of
    // them has 13 bytes and its end is column 11.
    const int column = static_cast<int>(c.line.size()) - (c.line.starts_with("\u00e9") ? 2 : 0);
    const json items = items_at(uri, static_cast<int>(i), column);
    const json item = find_item(items, c.label);
    // Ends the whole test at the first missing label, so the cases after it are not tried.
    ASSERT_FALSE(item.is_null()) << items.dump();
    EXPECT_EQ(item["kind"], c.kind);
    // The edit has to cover what is already typed, or accepting the item would give
    // `sec:sec:intro`. For commands it starts at column 1, which keeps the backslash.
    EXPECT_EQ(item["textEdit"]["range"]["start"], position(static_cast<int>(i), c.replace_from));
    EXPECT_EQ(item["textEdit"]["range"]["end"], position(static_cast<int>(i), column));
    EXPECT_EQ(item["textEdit"]["newText"], c.label);
    if (!c.absent.empty()) EXPECT_TRUE(find_item(items, c.absent).is_null()) << c.absent;
  }
}

TEST_F(TexlabServer, OffersNothingOutsideACompletionContext) {
  const auto uri = open_scratch("plain words\n\\label{new}\n");
  EXPECT_TRUE(items_at(uri, 0, 5).empty());
  // Column 10 is right after `new`, inside the braces: a label being defined is a new name, so no
  // existing one is offered.
  EXPECT_TRUE(items_at(uri, 1, 10).empty());
  EXPECT_TRUE(items_at(uri, 7, 0).empty());  // past the last line
}

TEST_F(TexlabServer, OffersNoLabelWrittenInADefinitionsBody) {
  const auto uri = open_scratch("\\newcommand{\\fig}[1]{%\n  \\label{fig:#1}}\n\\newenvironment{#1x}{}{}\n\\label{real}\n\\ref{");
  const json items = items_at(uri, 4, 5);
  // Shows that labels are offered at this place at all; without it the next check would pass on an
  // empty list.
  EXPECT_FALSE(find_item(items, "real").is_null());
  EXPECT_TRUE(find_item(items, "fig:#1").is_null());
}

TEST_F(TexlabServer, OpenDocumentsReplaceTheirFiles) {
  const std::string uri = uri_of(kProject / "chapters" / "intro.tex");
  server_->notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri}, {"languageId", "latex"}, {"version", 1}, {"text", "\\label{draft}"}}}});
  // A change without a range replaces the whole text, so `draft` must be gone as well as the label
  // in the file on disk.
  server_->notify("textDocument/didChange",
                  {{"textDocument", {{"uri", uri}, {"version", 2}}},
                   {"contentChanges", json::array({json{{"text", "\\section{New}\\label{sec:new}\n"}}})}});
  const auto scratch = open_scratch("\\ref{");
  const json items = items_at(scratch, 0, 5);
  EXPECT_FALSE(find_item(items, "sec:new").is_null());
  EXPECT_TRUE(find_item(items, "sec:intro").is_null());
  EXPECT_TRUE(find_item(items, "draft").is_null());
}

TEST_F(TexlabServer, FindsDefinitions) {
  struct Case {
    const char* what;
    int line, character;
    fs::path target;  // empty: no definition
    int target_line, target_start, target_end;
  };
  const std::string text =
      "\\ref{sec:intro} \\cite{lamport1986, knuth1984}\n"
      "\\input{chapters/intro} \\includegraphics{figures/plot}\n"
      "$\\vect{x} \\Tr A$ \\ref{nowhere} \\section{x}\n"
      "\\bibliography{refs}\n";
  const std::vector<Case> cases = {
      {"label", 0, 8, kProject / "chapters/intro.tex", 0, 29, 38},
      {"second citation of a list", 0, 38, kProject / "refs.bib", 2, 6, 15},
      {"citation in parentheses", 0, 24, kProject / "refs.bib", 9, 10, 21},
      {"input without extension", 1, 10, kProject / "chapters/intro.tex", 0, 0, 0},
      {"graphics without extension", 1, 45, kProject / "figures/plot.png", 0, 0, 0},
      {"user macro", 2, 3, kProject / "main.tex", 1, 12, 17},
      {"macro defined without braces", 2, 12, kProject / "main.tex", 2, 20, 23},
      {"bibliography", 3, 16, kProject / "refs.bib", 0, 0, 0},
      {"unknown label", 2, 22, {}, 0, 0, 0},
      {"built-in command", 2, 33, {}, 0, 0, 0},
  };
  const auto uri = open_scratch(text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json answer = server_->request("textDocument/definition",
                                         {{"textDocument", {{"uri", uri}}}, {"position", position(c.line, c.character)}});
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    // No definition is answered with a null result, not with an empty array.
    if (c.target.empty()) {
      EXPECT_TRUE(answer["result"].is_null()) << answer.dump();
      continue;
    }
    ASSERT_TRUE(answer["result"].is_array()) << answer.dump();
    const json link = answer["result"][0];
    // Normalized because the fixtures path may hold dot parts, while the address is compared as
    // text.
    EXPECT_EQ(link["targetUri"], uri_of(c.target.lexically_normal()));
    const json range = {{"start", position(c.target_line, c.target_start)}, {"end", position(c.target_line, c.target_end)}};
    EXPECT_EQ(link["targetSelectionRange"], range);
  }
}

TEST_F(TexlabServer, AnswersPlainLocationsWithoutLinkSupport) {
  // Needs a server of its own, as the fixture's has already been told that links are supported.
  ServerProcess plain(kProject);
  plain.request("initialize", {{"rootUri", uri_of(kProject)}, {"capabilities", json::object()}});
  const std::string uri = uri_of(kProject / "main.tex");
  const json answer =
      plain.request("textDocument/definition", {{"textDocument", {{"uri", uri}}}, {"position", position(5, 20)}});
  ASSERT_TRUE(answer["result"].is_array()) << answer.dump();
  EXPECT_EQ(answer["result"][0]["uri"], uri_of(kProject / "chapters/intro.tex"));
  EXPECT_EQ(answer["result"][0]["range"]["start"], position(0, 29));
}

TEST_F(TexlabServer, AnswersErrorsForUnknownAndBadRequests) {
  struct Case {
    std::string method;
    json params;
    int code;
  };
  // In order: a method the server doesn't offer, a completion request without a position, and a
  // document address that isn't a file. The first gives "method not found", the other two "invalid
  // params". All go to the same server, so it has to keep answering after an error.
  const std::vector<Case> cases = {
      {"textDocument/hover", json::object(), -32601},
      {"textDocument/completion", {{"textDocument", {{"uri", "file:///x.tex"}}}}, -32602},
      {"textDocument/definition", {{"textDocument", {{"uri", "untitled:1"}}}, {"position", position(0, 0)}}, -32602},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const json answer = server_->request(c.method, c.params);
    EXPECT_EQ(answer["error"]["code"], c.code) << answer.dump();
  }
}

TEST(TexlabProtocol, RefusesRequestsBeforeInitialize) {
  // Started without the fixture, whose SetUp would already have sent initialize.
  ServerProcess server(kProject);
  EXPECT_EQ(server.request("shutdown")["error"]["code"], -32002);
}

TEST(TexlabProtocol, ReadsFramesSplitAndMergedInWrites) {
  ServerProcess server(kProject);
  const std::string init = vask::lsp::frame_lsp_message(
      json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"rootUri", uri_of(kProject)}}}}.dump());
  const std::string unknown_a = vask::lsp::frame_lsp_message(R"({"jsonrpc":"2.0","id":2,"method":"a"})");
  const std::string unknown_b = vask::lsp::frame_lsp_message(R"({"jsonrpc":"2.0","id":3,"method":"b"})");
  // One frame over three writes, with pauses so the server sees three reads.
  server.write_raw(init.substr(0, 7));
  // Seven bytes can't hold even the name Content-Length, so the server must keep a piece of a
  // header until the next read.
  usleep(20000);
  server.write_raw(init.substr(7, 20));
  usleep(20000);
  server.write_raw(init.substr(27));
  EXPECT_TRUE(server.answer_to(1).contains("result"));
  // Two frames in one write, and a header without a length in between that is skipped.
  server.write_raw(unknown_a + "X-Other: 1\r\n\r\n" + unknown_b);
  // The code for an unknown method shows that the frame was read and its id understood, which is
  // all this test needs from methods `a` and `b`.
  EXPECT_EQ(server.answer_to(2)["error"]["code"], -32601);
  EXPECT_EQ(server.answer_to(3)["error"]["code"], -32601);
  // Text that is not JSON gets a parse error with a null id.
  server.write_raw(vask::lsp::frame_lsp_message("{nope"));
  // This request has id 1 again, since the earlier frames were numbered by hand and next_id_ still
  // stood at 1. That works because answer_to(1) has already taken the first answer out of the
  // queue.
  EXPECT_EQ(server.request("shutdown")["result"], nullptr);
}

TEST(TexlabProtocol, ExitCodeTellsWhetherShutdownCameFirst) {
  {
    ServerProcess server(kProject);
    server.initialize();
    EXPECT_EQ(server.request("shutdown")["result"], nullptr);
    // Once shutdown is answered, further requests are refused as invalid and only exit is still
    // expected.
    EXPECT_EQ(server.request("textDocument/completion")["error"]["code"], -32600);
    server.notify("exit", nullptr);
    // The pipe to the server is still open here, so it is the exit notification that ends it, not
    // the end of its input.
    EXPECT_EQ(server.wait_exit(), 0);
  }
  {
    ServerProcess server(kProject);
    server.initialize();
    // Without a shutdown request before it, exit must end the server with code 1.
    server.notify("exit", nullptr);
    EXPECT_EQ(server.wait_exit(), 1);
  }
}

}  // namespace
