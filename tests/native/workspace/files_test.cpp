#include "apps/desktop/native/workspace/files.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "apps/desktop/native/ipc/context.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/locked_folder.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

class FileCommands : public ::testing::Test {
 protected:
  FileCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {
    register_files_commands(table_);
    root_ = temp_.folder("project");
    project_ = root_.string();
  }

  Answer call(std::string_view name, Json args) {
    args["project"] = project_;
    return testing::call_command(table_, app_, states_, name, std::move(args));
  }
  Json ok(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_NE(answer.kind, Answer::Kind::failure) << name << " " << answer.value.dump();
    return answer.value;
  }
  std::string failure(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::failure) << name << " " << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }
  Answer import(std::string_view command, std::string_view folder, std::string_view name, std::string bytes) {
    Headers headers = {{"x-vask-project", project_}, {"x-vask-name", std::string(name)}};
    if (!folder.empty()) headers.emplace_back("x-vask-folder", std::string(folder));
    return testing::call_raw_command(table_, app_, states_, command, Bytes(bytes.begin(), bytes.end()),
                                     std::move(headers));
  }
  std::string imported(std::string_view command, std::string_view folder, std::string_view name,
                       std::string bytes = "bytes") {
    Answer answer = import(command, folder, name, std::move(bytes));
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  TempFolder temp_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
  fs::path root_;
  std::string project_;
};

TEST(NewNames, RefuseEmptyNamesAndCharactersFileNamesCannotHold) {
  struct Case {
    std::string path;
    std::optional<std::string> message;
  };
  const std::string empty = "The name is empty.";
  const Case cases[] = {
      {"/p/intro.tex", std::nullopt},
      {"/p/a b.tex", std::nullopt},
      {"/p/ ", empty},
      {"/p/\xE2\x80\x83", empty},
      {"/p/..", empty},
      {"/", empty},
      {"/p/a:b.tex", "\"a:b.tex\" contains a character that isn't allowed in file names."},
      {"/p/ a\\b ", "\" a\\b \" contains a character that isn't allowed in file names."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(check_new_name(c.path), c.message);
  }
}

TEST_F(FileCommands, EveryCommandChecksTheProjectFolderAndThePaths) {
  const std::string file = temp_.write("file.txt").string();
  Answer answer = testing::call_command(table_, app_, states_, "files_list", {{"project", file}});
  EXPECT_EQ(answer.value, file + " isn't a folder.");
  const std::string gone = (temp_.path() / "gone").string();
  answer = testing::call_command(table_, app_, states_, "files_tree", {{"project", gone}});
  EXPECT_EQ(answer.value, gone + ": No such file or directory (os error 2)");

  struct Case {
    std::string_view command;
    Json args;
    std::string message;
  };
  const Case cases[] = {
      {"files_read", {{"path", " ../notes.png "}}, "../notes.png: the path points outside the project"},
      {"files_create", {{"path", ".git/x"}, {"folder", false}}, ".git/x: names that start with a dot are hidden from the project"},
      {"files_rename", {{"from", "/etc/hosts"}, {"to", "a"}}, "/etc/hosts: expected a path relative to the project"},
      {"files_rename", {{"from", "a"}, {"to", "a/.."}}, "a/..: the path is empty"},
      {"files_trash", {{"path", ".."}}, "..: the path points outside the project"},
      {"files_reveal", {{"path", ""}}, ": the path is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(failure(c.command, c.args), c.message);
  }
}

TEST_F(FileCommands, CreatesFilesAndFoldersWithTheFoldersAbove) {
  EXPECT_EQ(ok("files_create", {{"path", "  chapters/intro.tex "}, {"folder", false}}), "chapters/intro.tex");
  EXPECT_TRUE(fs::is_regular_file(root_ / "chapters" / "intro.tex"));
  EXPECT_EQ(ok("files_create", {{"path", "figures/plots"}, {"folder", true}}), "figures/plots");
  EXPECT_TRUE(fs::is_directory(root_ / "figures" / "plots"));

  struct Case {
    Json args;
    std::string message;
  };
  temp_.write("project/afile");
  const Case cases[] = {
      {{{"path", "a/ /"}, {"folder", false}}, "The name is empty."},
      {{{"path", "a:b.tex"}, {"folder", false}}, "\"a:b.tex\" contains a character that isn't allowed in file names."},
      {{{"path", "chapters/intro.tex"}, {"folder", true}}, "chapters/intro.tex already exists."},
      {{{"path", "chapters"}, {"folder", false}}, "chapters already exists."},
      {{{"path", "afile/x.tex"}, {"folder", false}}, "Not a directory (os error 20)"},
      {{{"path", "afile/x"}, {"folder", true}}, "afile/x: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(failure("files_create", c.args), c.message);
  }
}

TEST_F(FileCommands, RenamesAndMovesWithoutReplacingAnything) {
  temp_.write("project/a.tex", "a");
  temp_.write("project/x.tex", "x");
  temp_.write("project/Main.tex", "Main");
  temp_.write("project/Other.tex", "Other");
  temp_.write("project/other.tex", "other");
  temp_.write("project/figs/plot.pdf", "pdf");

  EXPECT_EQ(ok("files_rename", {{"from", "a.tex"}, {"to", " a.tex "}}), "a.tex");
  EXPECT_EQ(ok("files_rename", {{"from", "x.tex"}, {"to", "new/x.tex"}}), "new/x.tex");
  EXPECT_EQ(read_file(root_ / "new" / "x.tex"), "x");
  EXPECT_EQ(ok("files_rename", {{"from", "Main.tex"}, {"to", "main.tex"}}), "main.tex");
  EXPECT_EQ(read_file(root_ / "main.tex"), "Main");
  EXPECT_FALSE(fs::exists(root_ / "Main.tex"));

  struct Case {
    Json args;
    std::string message;
  };
  const Case cases[] = {
      {{{"from", "gone.tex"}, {"to", "b.tex"}}, "gone.tex doesn't exist anymore."},
      {{{"from", "a.tex"}, {"to", "main.tex"}}, "main.tex already exists."},
      // Told apart by case on this file system: another item, never replaced.
      {{{"from", "Other.tex"}, {"to", "other.tex"}}, "other.tex already exists."},
      {{{"from", "figs"}, {"to", "figs/old"}}, "A folder can't be moved into itself."},
      {{{"from", "a.tex"}, {"to", "b:c.tex"}}, "\"b:c.tex\" contains a character that isn't allowed in file names."},
      {{{"from", "a.tex"}, {"to", "a.tex/b.tex"}}, "A folder can't be moved into itself."},
      {{{"from", "a.tex"}, {"to", "Other.tex/b.tex"}}, "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(failure("files_rename", c.args), c.message);
  }
  EXPECT_EQ(read_file(root_ / "a.tex"), "a");
  EXPECT_EQ(read_file(root_ / "Other.tex"), "Other");
  EXPECT_EQ(read_file(root_ / "other.tex"), "other");
}

TEST(RenameWithoutReplacing, NeverReplacesAFileThatAppearedAfterTheCheck) {
  TempFolder temp;
  temp.write("from.tex", "mine");
  temp.write("to.tex", "appeared meanwhile");
  EXPECT_EQ(rename_without_replacing(temp.path() / "from.tex", temp.path() / "to.tex"), EEXIST);
  EXPECT_EQ(read_file(temp.path() / "to.tex"), "appeared meanwhile");
  EXPECT_EQ(read_file(temp.path() / "from.tex"), "mine");
}

TEST(RenameWithoutReplacing, ACaseChangeOverAnotherLinkOfTheSameFileChangesNothing) {
  // Two names of one file look like a file system that ignores case; the second step must
  // then give up and put the first name back.
  TempFolder temp;
  temp.write("Main.tex", "text");
  fs::create_hard_link(temp.path() / "Main.tex", temp.path() / "main.tex");
  EXPECT_EQ(rename_case_only(temp.path() / "Main.tex", temp.path() / "main.tex"), EEXIST);
  EXPECT_EQ(read_file(temp.path() / "Main.tex"), "text");
  EXPECT_EQ(read_file(temp.path() / "main.tex"), "text");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

TEST_F(FileCommands, ReadsPicturesAndPdfsAsRawBytes) {
  temp_.write("project/figure.PNG", std::string("\x89PNG\0", 5));
  temp_.write("project/notes.tex", "x");
  temp_.write("project/.png", "x");
  temp_.folder("project/pics.png");
  Answer answer = call("files_read", {{"path", "figure.PNG"}});
  ASSERT_EQ(answer.kind, Answer::Kind::bytes);
  EXPECT_EQ(std::string(answer.bytes.begin(), answer.bytes.end()), std::string("\x89PNG\0", 5));

  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"notes.tex", "notes.tex can't be previewed."},
      {"figure", "figure can't be previewed."},
      {"pics.png", "pics.png: Is a directory (os error 21)"},
      {"missing.pdf ", "missing.pdf : No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(failure("files_read", {{"path", c.path}}), c.message);
  }
  EXPECT_EQ(failure("files_read", {{"path", ".png"}}), ".png: names that start with a dot are hidden from the project");
}

TEST_F(FileCommands, RefusesPreviewsLargerThanSixtyFourMebibytes) {
  const fs::path big = temp_.write("project/big.pdf");
  fs::resize_file(big, 67108864);
  EXPECT_EQ(call("files_read", {{"path", "big.pdf"}}).bytes.size(), 67108864u);
  fs::resize_file(big, 67108865);
  EXPECT_EQ(failure("files_read", {{"path", "big.pdf"}}), "big.pdf is too large to preview.");
}

TEST_F(FileCommands, RefusesAPreviewOfSomethingThatIsNotARegularFile) {
  temp_.folder("project");
  ASSERT_EQ(::mkfifo((temp_.path() / "project" / "pipe.pdf").c_str(), 0600), 0);
  EXPECT_EQ(failure("files_read", {{"path", "pipe.pdf"}}), "pipe.pdf isn't a regular file.");
}

TEST_F(FileCommands, ListsProjectFilesAndTheTree) {
  temp_.write("project/main.tex");
  temp_.write("project/main.aux");
  temp_.write("project/refs.bib");
  const Json files = ok("files_list", Json::object());
  EXPECT_EQ(files, Json::parse(R"([{"path":"main.tex","kind":"tex"},{"path":"refs.bib","kind":"bib"}])"));
  const Json tree = ok("files_tree", Json::object());
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].size(), 2u);
  EXPECT_TRUE(tree[0].contains("folder"));
}

TEST(HeaderValues, DecodeAsTheFrontEndEncodesThem) {
  struct Case {
    std::string_view value;
    std::string result;  // the text, or the failure prefixed with "!"
  };
  const Case cases[] = {
      {"%2Fhome%2Fme%2Fpaper", "/home/me/paper"},
      {"100%", "100%"},
      {"50%2", "50%2"},
      {"a%+9b", "a\tb"},
      {"%C3%9Cber", "\xC3\x9C" "ber"},
      {"tab\there", "tab\there"},
      {"%zz", "!invalid digit found in string"},
      {"%-1x", "!invalid digit found in string"},
      {"caf\xC3\xA9", "!failed to convert header to a str"},
      {"%FFx", "!invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab%E2%82x", "!invalid utf-8 sequence of 2 bytes from index 2"},
      {"ab%E2%82", "!incomplete utf-8 byte sequence from index 2"},
      {"%ED%A0%80", "!invalid utf-8 sequence of 1 bytes from index 0"},
      {"notes%00.tex", "!the value holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    auto decoded = decode_header_value(c.value);
    EXPECT_EQ(decoded.ok() ? *decoded : "!" + decoded.error().message, c.result);
  }
}

TEST(FigureNames, CleanTheStemAndKeepOnlyPicturesLatexIncludes) {
  struct Case {
    std::string_view name;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {"Plot 1 (final).PNG", "Plot-1-final.png"},
      {"\xC3\x9C" "ber.jpg", "ber.jpg"},
      {"___.svg", "figure.svg"},
      {"a--b__c.eps", "a-b__c.eps"},
      {"dir/sub/x.JPEG", "x.jpeg"},
      {".pdf", "figure.pdf"},
      {"notes.txt", std::nullopt},
      {"image.", std::nullopt},
      {"png", std::nullopt},
      {"..", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto figure = figure_name(c.name);
    EXPECT_EQ(figure ? std::optional(figure->stem + "." + figure->extension) : std::nullopt, c.file);
  }
}

TEST_F(FileCommands, ImportsNeverOverwrite) {
  struct Case {
    std::string_view command;
    std::string_view folder;
    std::string_view name;
    std::string_view written;
  };
  const Case cases[] = {
      {"files_import_figure", "", "Plot 1 (final).PNG", "figures/Plot-1-final.png"},
      {"files_import_figure", "", "Plot 1 (final).PNG", "figures/Plot-1-final-2.png"},
      {"files_import_figure", " chapters%2Fimages ", "a.pdf", "chapters/images/a.pdf"},
      {"files_import", "refs", "paper.docx", "refs/paper.docx"},
      {"files_import", "refs", "paper.docx", "refs/paper-2.docx"},
      {"files_import", "refs", "paper.docx", "refs/paper-3.docx"},
      {"files_import", "", "archive.tar.gz", "archive.tar.gz"},
      {"files_import", "", "archive.tar.gz", "archive.tar-2.gz"},
      {"files_import", "", ".latexmkrc", "latexmkrc"},
      {"files_import", "", ".latexmkrc", "latexmkrc-2"},
      {"files_import", "", "README.", "README"},
      {"files_import", "   ", "diagram.PNG", "diagram.png"},
      {"files_import", "", "C%3A%5Cfakepath%2Fnotes.txt", "notes.txt"},
      {"files_import", "%ZZ", "x.txt", "x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.name));
    Answer answer = import(c.command, c.folder, c.name, "bytes of " + std::string(c.name));
    ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    EXPECT_EQ(answer.value, c.written);
    EXPECT_EQ(read_file(root_ / c.written), "bytes of " + std::string(c.name));
  }
}

TEST_F(FileCommands, ImportFailuresWriteNothing) {
  struct Case {
    std::string_view command;
    Headers headers;
    bool raw;
    std::string message;
  };
  const Case cases[] = {
      {"files_import", {{"x-vask-name", "a.txt"}}, true, "missing x-vask-project"},
      {"files_import", {{"x-vask-project", project_}}, true, "missing x-vask-name"},
      {"files_import", {{"x-vask-project", "%zz"}, {"x-vask-name", "a"}}, true, "invalid digit found in string"},
      {"files_import", {{"x-vask-project", project_}, {"x-vask-name", "a.txt"}}, false, "expected the file bytes"},
      {"files_import_figure", {{"x-vask-project", project_}, {"x-vask-name", "a.png"}}, false, "expected the image bytes"},
      {"files_import", {{"x-vask-project", project_}, {"x-vask-name", "..."}}, true, "The name is empty."},
      {"files_import", {{"x-vask-project", project_}, {"x-vask-name", "a:b.txt"}}, true,
       "\"a:b.txt\" contains a character that isn't allowed in file names."},
      {"files_import_figure", {{"x-vask-project", project_}, {"x-vask-name", "notes.txt"}}, true,
       "\"notes.txt\" isn't an image LaTeX can include."},
      {"files_import", {{"x-vask-project", project_}, {"x-vask-folder", "..%2Foutside"}, {"x-vask-name", "a.txt"}}, true,
       "../outside: the path points outside the project"},
      {"files_import_figure", {{"x-vask-project", project_}, {"x-vask-folder", ".cache"}, {"x-vask-name", "a.png"}}, true,
       ".cache: names that start with a dot are hidden from the project"},
      {"files_import", {{"x-vask-project", project_ + "/nope"}, {"x-vask-name", "a.txt"}}, true,
       project_ + "/nope: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    CommandCall call;
    call.name = std::string(c.command);
    if (c.raw) call.body = Bytes{'x'};
    call.headers = c.headers;
    Answer answer = run_command(*table_.find(c.command), call, app_, states_);
    EXPECT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(answer.value, c.message);
  }
  EXPECT_TRUE(fs::is_empty(root_));
  EXPECT_FALSE(fs::exists(temp_.path() / "outside"));
}

TEST_F(FileCommands, TwoImportsOfOneNameAtOnceGetTwoFiles) {
  std::string first, second;
  std::thread a([&] { first = imported("files_import_figure", "", "plot.png", "a"); });
  std::thread b([&] { second = imported("files_import_figure", "", "plot.png", "b"); });
  a.join();
  b.join();
  EXPECT_EQ((std::set<std::string>{first, second}), (std::set<std::string>{"figures/plot.png", "figures/plot-2.png"}));
}

TEST_F(FileCommands, AnImportThatCannotBeCreatedNamesTheFile) {
  testing::LockedFolder locked(temp_.folder("project/locked"));
  if (!locked.locked()) GTEST_SKIP() << "no way to make a folder refuse changes here";
  const Answer answer = import("files_import", "locked", "a.txt", "x");
  ASSERT_EQ(answer.kind, Answer::Kind::failure);
  EXPECT_EQ(answer.value.get<std::string>().rfind("locked/a.txt: ", 0), 0u) << answer.value;
  EXPECT_TRUE(fs::is_empty(root_ / "locked"));
}

}  // namespace
}  // namespace vask::app
