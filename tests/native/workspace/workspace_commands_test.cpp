/*
 * Runs the workspace commands through the command table and compares their answers, and the files
 * left on disk, with exact expectations. A fixture gives each test a new temporary folder with the
 * project folder "Paper" inside it. The tests lay out files directly, call a command by name with
 * JSON arguments, and expect one of three kinds of answer: JSON, raw bytes or a failure text.
 * Folders beside the project stand for the world outside it, so the tests on links and paths can
 * check that nothing there was read or changed. Failure messages are mostly compared whole, so a
 * change of wording there shows up here.
 */
#include "apps/desktop/native/workspace/project.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/native/ipc/dispatch.hpp"
#include "apps/desktop/native/app/state_types.hpp"
#include "core/base/sha256.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

// Work for the main thread runs at once on the calling thread, so it is done before run_on_main
// returns. Events are dropped, so no test here can check them. The folders lie under /nonexistent,
// away from the real user's data.
class QuietApp final : public AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  void run_on_main(std::function<void()> work) override { work(); }
  fs::path data_dir() const override { return "/nonexistent/data"; }
  fs::path config_dir() const override { return "/nonexistent/config"; }
  fs::path executable_dir() const override { return "/nonexistent/bin"; }
  void exit(int) override {}
};

class WorkspaceCommands : public ::testing::Test {
 protected:
  WorkspaceCommands() : states_(std::nullopt, std::nullopt) {
    // temp_ and table_ are already built here, because members are initialised before the
    // constructor body runs. googletest makes a new fixture for each test, so no files or states
    // carry over.
    register_workspace_commands(table_);
    project_ = temp_.folder("Paper");
  }

  // Runs the command on the caller's thread and returns its answer. The name must be registered,
  // as the result of find is dereferenced directly.
  Answer call(std::string_view name, Json args) {
    CommandCall call;
    call.name = std::string(name);
    call.body = std::move(args);
    call.window = "main";
    return run_command(*table_.find(name), call, app_, states_);
  }
  Json ok(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    // A wrong kind is reported without ending the test, and the dump shows the failure text that
    // came instead of the JSON.
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    return answer.value;
  }
  std::string bytes(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::bytes) << answer.value.dump();
    // Copied into a string so that tests can compare file contents with plain literals.
    return std::string(answer.bytes.begin(), answer.bytes.end());
  }
  std::string failure(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::failure);
    // A plain string comes back without JSON quotes, so it compares directly with the expected
    // message; any other value comes back as JSON text.
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }
  // Takes the arguments by value, so the shared case tables below stay unchanged when the project
  // is added.
  Json in_project(Json args) {
    args["project"] = project_.string();
    return args;
  }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((project_ / path).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before a command reads the file. Binary mode keeps the line ends as given.
    std::ofstream(project_ / path, std::ios::binary) << text;
  }
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    // The order of a directory_iterator is unspecified, hence the sort. Hidden names are included,
    // which is how a leftover temporary shows up in the comparisons.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first and so destroyed last: the folder outlives the states and the table.
  TempFolder temp_;
  QuietApp app_;
  SharedStates states_;
  CommandTable table_;
  fs::path project_;
};

TEST_F(WorkspaceCommands, OpensAProjectWithItsFilesAndMainFile) {
  write("main.tex", "\\documentclass{article}\n");
  write("chapters/intro.tex", "% !TEX root = ../main.tex\n");
  write("refs.bib", "");
  write("figures/Plot.PNG", "");
  write("notes.txt", "");
  // Opening through this link must still answer the target's path and the name "Paper", not
  // "link".
  fs::create_directory_symlink(project_, temp_.path() / "link");

  const Json info = ok("open_project", {{"path", (temp_.path() / "link").string()}});
  EXPECT_EQ(info, Json::parse(R"({"dir":")" + project_.string() + R"(","name":"Paper",
      "files":[{"path":"chapters/intro.tex","kind":"tex"},{"path":"figures/Plot.PNG","kind":"image"},
               {"path":"main.tex","kind":"tex"},{"path":"refs.bib","kind":"bib"}],
      "root":"main.tex"})"));
}

// A folder with nothing to list is no failure: the list is empty and the root is null.
TEST_F(WorkspaceCommands, OpensAFolderWithoutProjectFilesEmpty) {
  write("notes.txt", "");
  EXPECT_EQ(ok("open_project", {{"path", project_.string()}}),
            Json::parse(R"({"dir":")" + project_.string() + R"(","name":"Paper","files":[],"root":null})"));
}

TEST_F(WorkspaceCommands, RefusesFoldersItCannotOpen) {
  const auto missing = (temp_.path() / "missing").string();
  EXPECT_EQ(failure("open_project", {{"path", missing}}),
            missing + ": No such file or directory (os error 2)");
  write("main.tex", "");
  EXPECT_EQ(failure("open_project", {{"path", (project_ / "main.tex").string()}}),
            (project_ / "main.tex").string() + " isn't a folder.");
  // The project folder is checked for the file commands too, and the message then names the folder
  // rather than a.tex.
  EXPECT_EQ(failure("read_text", {{"project", missing}, {"path", "a.tex"}}),
            missing + ": No such file or directory (os error 2)");
}

TEST_F(WorkspaceCommands, ReadsTextAsStored) {
  write("main.tex", "line one\r\nline two\n");
  write(".latexmkrc", "$pdf_mode = 1;");
  write("latin1.tex", "caf\xE9");
  write("chapters/latin1.tex", "% r\xC3\xA9sum\xC3\xA9\n\\section{Caf\xE9}\n");
  EXPECT_EQ(ok("read_text", in_project({{"path", "main.tex"}})), "line one\r\nline two\n");
  // There is no folder x. The path is shortened as text before the disk is asked, otherwise the
  // lookup of x would fail.
  EXPECT_EQ(ok("read_text", in_project({{"path", "./x/../main.tex"}})), "line one\r\nline two\n");
  EXPECT_EQ(ok("read_text", in_project({{"path", ".latexmkrc"}})), "$pdf_mode = 1;");

  const std::vector<std::pair<std::string, std::string>> failures = {
      {"latin1.tex",
       "latin1.tex: stream did not contain valid UTF-8 (byte 0xE9 at line 1, column 4); the editor opens UTF-8 files "
       "only"},
      {"chapters/latin1.tex",
       "chapters/latin1.tex: stream did not contain valid UTF-8 (byte 0xE9 at line 2, column 13); the editor opens "
       "UTF-8 files only"},
      {"gone.tex", "gone.tex: No such file or directory (os error 2)"},
      {"../x.tex", "the path points outside the project"},
      {"/etc/hosts", "expected a path relative to the project"},
      {"a/..", "the path is empty"},
  };
  for (const auto& [path, message] : failures) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failure("read_text", in_project({{"path", path}})), message);
  }
}

// A named pipe once held a worker for ever, and a huge text cost its size many times over.
TEST_F(WorkspaceCommands, ReadersRefuseWhatIsNotARegularFileAndTextsOverTheLimit) {
  // Must come first: it creates .vask/build, which mkfifo below needs for its third pipe.
  write(".vask/build/main.log", "log");
  for (const char* name : {"pipe.tex", "pipe.png", ".vask/build/pipe.log"})
    ASSERT_EQ(::mkfifo((project_ / name).c_str(), 0600), 0) << name;
  fs::create_directory(project_ / "folder.tex");
  {
    std::ofstream(project_ / "huge.tex", std::ios::binary);
  }
  // One byte over the limit is the smallest size that must be refused. Growing the file this way
  // leaves a hole, so almost nothing is written to disk.
  fs::resize_file(project_ / "huge.tex", text_size_limit + 1);
  // A shipped PDF far larger than any build makes; sparse, so that only a read would cost.
  {
    std::ofstream(project_ / ".vask/build/main.pdf", std::ios::binary);
  }
  fs::resize_file(project_ / ".vask/build/main.pdf", output_size_limit + 1);
  // The key varies because read_output takes "file", relative to .vask/build, while the other
  // commands take "path", relative to the project.
  struct Case {
    const char* command;
    const char* key;
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {"read_text", "path", "pipe.tex", "pipe.tex isn't a regular file."},
      {"read_text", "path", "folder.tex", "folder.tex: Is a directory (os error 21)"},
      {"read_text", "path", "huge.tex", "huge.tex is larger than 64 MiB and can't be opened as text."},
      {"read_figure", "path", "pipe.png", "pipe.png isn't a regular file."},
      {"read_output", "file", "pipe.log", "pipe.log isn't a regular file."},
      {"read_output", "file", "main.pdf", "main.pdf is larger than 256 MiB, more than a build makes, and can't be shown."},
  };
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a reader that
  // lost its check would hang the test instead of failing it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(failure(c.command, in_project({{c.key, c.path}})), c.message);
  }
  EXPECT_EQ(bytes("read_output", in_project({{"file", "main.log"}})), "log");
}

TEST_F(WorkspaceCommands, WritesThroughAHiddenTemporaryAndLeavesNoneBehind) {
  write("main.tex", "old");
  EXPECT_EQ(ok("write_text", in_project({{"path", "a/../main.tex"}, {"contents", "new text"}})), nullptr);
  EXPECT_EQ(read_file(project_ / "main.tex"), "new text");
  EXPECT_EQ(names_in(project_), std::vector<std::string>{"main.tex"});

  // Empty contents are a valid save and create an empty file.
  EXPECT_EQ(ok("write_text", in_project({{"path", "fresh.tex"}, {"contents", ""}})), nullptr);
  EXPECT_EQ(read_file(project_ / "fresh.tex"), "");
  EXPECT_EQ(failure("write_text", in_project({{"path", "../x.tex"}, {"contents", "x"}})),
            "the path points outside the project");
  EXPECT_FALSE(fs::exists(temp_.path() / "x.tex"));
}

TEST_F(WorkspaceCommands, OverlappingSavesOfOneFileLeaveOneWholeText) {
  // Texts of different lengths, so that a mix shows as the tail of a longer one.
  std::vector<std::string> texts;
  // Eight texts, each of one repeated letter and twice as long as the one before: 4096 bytes of
  // 'a' up to 4096 << 7 = 524288 bytes of 'h'. A read that is cut short or mixed equals none of
  // them.
  for (char c = 'a'; c < 'i'; ++c) texts.push_back(std::string(std::size_t{4096} << (c - 'a'), c));
  // The file has to hold one of the texts before the reader starts, or a first read of a missing
  // file could be counted as mixed.
  write("main.tex", texts[0]);
  std::atomic<bool> saving{true};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (saving) {
      const std::string seen = read_file(project_ / "main.tex");
      if (std::find(texts.begin(), texts.end(), seen) == texts.end()) ++mixed;
    }
  });
  std::vector<std::thread> savers;
  for (const auto& text : texts) {
    savers.emplace_back([&, text] {
      for (int round = 0; round < 40; ++round)
        call("write_text", in_project({{"path", "main.tex"}, {"contents", text}}));
    });
  }
  for (auto& saver : savers) saver.join();
  // Cleared only after all savers are joined, so the reader covers the whole time of the 8 * 40 =
  // 320 saves. Joining the reader before this would never return.
  saving = false;
  reader.join();
  EXPECT_EQ(mixed, 0) << "reads of a mixed text";
  EXPECT_EQ(names_in(project_), std::vector<std::string>{"main.tex"});
}

TEST_F(WorkspaceCommands, ReplacesALinkAtTheTargetByAFile) {
  write("real.tex", "kept");
  fs::create_symlink(project_ / "real.tex", project_ / "link.tex");
  ok("write_text", in_project({{"path", "link.tex"}, {"contents", "own file"}}));
  // The save replaces the name itself, so the link becomes a regular file and the file it pointed
  // to keeps its text.
  EXPECT_FALSE(fs::is_symlink(project_ / "link.tex"));
  EXPECT_EQ(read_file(project_ / "link.tex"), "own file");
  EXPECT_EQ(read_file(project_ / "real.tex"), "kept");
}

TEST_F(WorkspaceCommands, ASaveNeverWritesThroughALinkAtItsTemporaryName) {
  const fs::path outside = temp_.folder("outside");
  std::ofstream(outside / "notes.txt") << "the user's other file";
  // One target exists and one doesn't: writing through the link would overwrite the first and
  // create the second.
  for (const std::string target : {"notes.txt", "new.txt"}) {
    SCOPED_TRACE(target);
    write("main.tex", "old");
    // create_symlink throws if the name is taken, so the second round also depends on the first
    // save having cleared it.
    fs::create_symlink(outside / target, project_ / ".main.tex.saving");
    EXPECT_TRUE(ok("write_text", in_project({{"path", "main.tex"}, {"contents", "saved"}})).is_null());
    EXPECT_EQ(read_file(project_ / "main.tex"), "saved");
    // symlink_status looks at the link itself. A plain exists would follow it and answer false for
    // a link to the missing new.txt, even if the link were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(project_ / ".main.tex.saving")));
  }
  EXPECT_EQ(read_file(outside / "notes.txt"), "the user's other file");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

TEST_F(WorkspaceCommands, ASaveKeepsTheFilesPermissions) {
  // None of these is 0644, the mode a new file gets under the common umask 022, so a save that
  // simply created a new file would be noticed. The trace prints the mode in decimal: 0640 appears
  // as 416.
  for (const ::mode_t mode : {0600, 0640, 0755}) {
    SCOPED_TRACE(mode);
    write("private.tex", "old");
    ::chmod((project_ / "private.tex").c_str(), mode);
    ok("write_text", in_project({{"path", "private.tex"}, {"contents", "new"}}));
    struct stat info {};
    ASSERT_EQ(::stat((project_ / "private.tex").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, mode);
  }
}

TEST_F(WorkspaceCommands, SavesAFileWhoseNameLeavesNoRoomForTheTemporary) {
  // The temporary's name adds a leading dot and ".saving", 8 characters in all. With the usual
  // limit of 255 bytes for a name, 247 still fits, 248 is the first that doesn't (256), and 255 is
  // the longest name a file can have.
  for (const std::size_t length : {248u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'a') + ".tex";
    write(name, "old");
    ok("write_text", in_project({{"path", name}, {"contents", "saved"}}));
    EXPECT_EQ(read_file(project_ / name), "saved");
    EXPECT_EQ(names_in(project_), std::vector<std::string>{name});
    // Removed so that the next round again finds a single name in the folder.
    fs::remove(project_ / name);
  }
}

TEST_F(WorkspaceCommands, OpeningAProjectRemovesTheTemporariesACrashLeft) {
  write("main.tex", "\\documentclass{article}");
  write("chapters/intro.tex", "intro");
  write(".main.tex.saving", "half a save");
  write("chapters/.intro.tex.saving", "half a save");
  // It has no gone.tex beside it and must still be removed: the clean-up doesn't depend on the
  // finished file being there.
  write(".gone.tex.saving", "a new file's half save");
  write("chapters/.young.tex.saving", "a save going on now");
  write(".settings.json", "not ours");
  const fs::path elsewhere = temp_.write("elsewhere.txt", "kept");
  fs::create_symlink(elsewhere, project_ / ".link.tex.saving");
  // Age and name must both fit. .young.tex.saving has the right name but was just written,
  // .settings.json is old but has another name, and both stay.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : {".main.tex.saving", "chapters/.intro.tex.saving", ".gone.tex.saving", ".settings.json"})
    fs::last_write_time(project_ / name, old);

  const Json info = ok("open_project", {{"path", project_.string()}});
  EXPECT_EQ(info["files"].size(), 2u) << info.dump();
  EXPECT_EQ(names_in(project_), (std::vector<std::string>{".link.tex.saving", ".settings.json", "chapters", "main.tex"}));
  EXPECT_EQ(names_in(project_ / "chapters"), (std::vector<std::string>{".young.tex.saving", "intro.tex"}));
  EXPECT_EQ(read_file(elsewhere), "kept");
}

TEST_F(WorkspaceCommands, AFailedWriteKeepsTheOldFile) {
  // The temporary can't be written: a folder is in its place.
  write("main.tex", "old");
  // The file inside keeps the folder from being empty, so a plain remove can't clear the name for
  // the save.
  write(".main.tex.saving/blocker", "");
  EXPECT_EQ(failure("write_text", in_project({{"path", "main.tex"}, {"contents", "new"}})),
            "main.tex: Is a directory (os error 21)");
  EXPECT_EQ(read_file(project_ / "main.tex"), "old");

  // The rename fails: a folder is at the target; the temporary goes again.
  write("chapters/intro.tex", "");
  const std::string message =
      failure("write_text", in_project({{"path", "chapters"}, {"contents", "x"}}));
  // The message names the path the caller gave, not the temporary.
  EXPECT_EQ(message, "chapters: Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(project_ / ".chapters.saving"));

  // A missing folder is not created.
  EXPECT_EQ(failure("write_text", in_project({{"path", "new/part.tex"}, {"contents", "x"}})),
            "new/part.tex: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(project_ / "new"));
}

TEST_F(WorkspaceCommands, NeverReadsOrWritesOutsideThroughALink) {
  const fs::path outside = temp_.folder("outside");
  std::ofstream(outside / "secret.tex") << "secret";
  std::ofstream(outside / "secret.png") << "png";
  fs::create_directories(outside / "build");
  std::ofstream(outside / "build" / "main.pdf") << "%PDF";
  fs::create_directory_symlink(outside, project_ / "out");
  fs::create_symlink(outside / "secret.tex", project_ / "leak.tex");
  // The project's own output folder is a link here. build/main.pdf exists behind it, so
  // read_output is refused because of the link and not because the file is missing.
  fs::create_directory_symlink(outside, project_ / ".vask");
  write("real.tex", "inside");
  fs::create_symlink(project_ / "real.tex", project_ / "inside.tex");

  const std::string refused = "the path leads outside the project through a link";
  struct Case {
    std::string command;
    Json args;
  };
  const std::vector<Case> cases = {
      {"read_text", {{"path", "out/secret.tex"}}},
      {"read_text", {{"path", "leak.tex"}}},
      {"read_figure", {{"path", "out/secret.png"}}},
      {"write_text", {{"path", "out/new.tex"}, {"contents", "x"}}},
      {"read_output", {{"file", "main.pdf"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(failure(c.command, in_project(c.args)), refused);
  }
  EXPECT_FALSE(fs::exists(outside / "new.tex"));
  // Links that stay inside work; a link at the written file is replaced, its target untouched.
  EXPECT_EQ(ok("read_text", in_project({{"path", "inside.tex"}})), "inside");
  // Reading leak.tex was refused above, yet writing it is allowed, since the save replaces the
  // link. A link in the folder part, as in out/new.tex, is refused for writing too.
  ok("write_text", in_project({{"path", "leak.tex"}, {"contents", "own"}}));
  EXPECT_EQ(read_file(outside / "secret.tex"), "secret");
  EXPECT_EQ(read_file(project_ / "leak.tex"), "own");
}

TEST_F(WorkspaceCommands, AnnouncesTheWriteToTheWatchedProject) {
  auto written = std::make_shared<vask::watch::WrittenFiles>();
  // The test keeps its own hold on the shared records, so it can look at what the command noted.
  // No watcher is needed for that, hence the nullptr.
  states_.project_watch().current = vask::watch::WatchedProject{nullptr, project_, written};
  ok("write_text", in_project({{"path", "main.tex"}, {"contents", "saved"}}));
  // Records are keyed by the path within the project and hold the hash of the contents; at throws
  // if the record is missing.
  EXPECT_EQ(written->records.at("main.tex"), sha256("saved"));
  // The record stays even when the write then fails.
  failure("write_text", in_project({{"path", "new/part.tex"}, {"contents", "lost"}}));
  EXPECT_EQ(written->records.at("new/part.tex"), sha256("lost"));
  states_.project_watch().current.reset();
}

TEST_F(WorkspaceCommands, ReadsFiguresUpToTheSizeLimit) {
  write("fig/plot.PNG", "png bytes");
  EXPECT_EQ(bytes("read_figure", in_project({{"path", "fig/plot.PNG"}})), "png bytes");
  {
    std::ofstream(project_ / "exact.pdf", std::ios::binary);
  }
  fs::resize_file(project_ / "exact.pdf", figure_size_limit);
  // The limit itself is still allowed, and one byte more is refused below. The file holds only
  // zero bytes, so the type is judged by the name and not by the content.
  EXPECT_EQ(bytes("read_figure", in_project({{"path", "exact.pdf"}})).size(), figure_size_limit);
  fs::resize_file(project_ / "exact.pdf", figure_size_limit + 1);

  // drawing.svg doesn't exist either, yet it gets the message about the type: the name is checked
  // before the file is opened. The name ".png" counts as a hidden file without an extension.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"exact.pdf", "exact.pdf: the file is too large to preview"},
      {"drawing.svg", "drawing.svg: not a PNG, JPEG or PDF file"},
      {".png", ".png: not a PNG, JPEG or PDF file"},
      {"gone.jpg", "gone.jpg: No such file or directory (os error 2)"},
      {"../x.png", "the path points outside the project"},
  };
  for (const auto& [path, message] : failures) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failure("read_figure", in_project({{"path", path}})), message);
  }
}

TEST_F(WorkspaceCommands, ReadsBuildOutputInsideTheBuildFolderOnly) {
  write(".vask/build/main.pdf", "%PDF");
  // This file exists and lies inside the project, so the refusal below shows that the border for
  // read_output is the build folder.
  write(".vask/shadow/x", "shadow");
  EXPECT_EQ(bytes("read_output", in_project({{"file", "main.pdf"}})), "%PDF");
  EXPECT_EQ(failure("read_output", in_project({{"file", "../shadow/x"}})),
            "the path points outside the project");
  EXPECT_EQ(failure("read_output", in_project({{"file", "main.synctex.gz"}})),
            "main.synctex.gz: No such file or directory (os error 2)");
}

TEST_F(WorkspaceCommands, NamesTheArgumentThatFailsToDecode) {
  // The first 38 characters end just after "`read_", so the decoder's wording that follows is left
  // open.
  EXPECT_EQ(failure("read_text", {{"project", project_.string()}, {"path", 5}}).substr(0, 38),
            "invalid args `path` for command `read_");
}

}  // namespace
}  // namespace vask::app
