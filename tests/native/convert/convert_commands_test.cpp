/*
 * Runs the conversion commands against a fake application, a temporary folder and, where a test
 * installs it, a test Pandoc. The commands share one work area in the cache folder, where staged
 * images and import results lie between calls; folders from outside it are refused or left alone.
 * They also share one cancel flag, which a new conversion replaces after setting the old one. The
 * tests therefore check that failures and cancels leave no work folder, and that a refused request
 * doesn't cancel a running conversion.
 */
#include "apps/desktop/native/convert/convert.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "apps/desktop/native/app/state_types.hpp"
#include "core/base/file_io.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::call_raw_command;
using testing::FakeApp;
using testing::TempFolder;

class ConvertCommands : public ::testing::Test {
 protected:
  ConvertCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) { register_convert_commands(table_); }

  fs::path area() const { return app_.cache_dir() / "convert"; }

  // The test Pandoc where the downloaded copy would be, so find_pandoc takes it.
  void install_test_pandoc() {
    const fs::path program = app_.data_dir() / "tools" / "pandoc" / "3.12.1" / "pandoc";
    fs::create_directories(program.parent_path());
    const fs::path real = fs::path(VASK_FIXTURES).parent_path() / "pandoc" / "bin" / "pandoc";
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // before it is run. exec turns the shell into the test program, so a signal sent to the
    // started process reaches that program, and the quoted $@ hands on arguments with spaces
    // unchanged.
    std::ofstream(program) << "#!/bin/sh\nexec '" << real.string() << "' \"$@\"\n";
    fs::permissions(program, fs::perms::owner_all);
  }

  // The name travels in a header and is percent-decoded by the command, so a test passes it
  // escaped or, if it is plain ASCII, as it stands.
  Answer stage(const std::string& name, Bytes bytes) {
    return call_raw_command(table_, app_, states_, "convert_stage", std::move(bytes), {{"x-vask-name", name}});
  }
  Answer call(std::string_view name, Json args) { return call_command(table_, app_, states_, name, std::move(args)); }

  TempFolder temp_;
  FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

TEST(CleanStageName, KeepsTheLastNameInSafeCharacters) {
  struct Case {
    const char* given;
    const char* clean;
  };
  // Slashes split the name and the last usable part stays, so dir/. gives dir. Colon, question
  // mark and tab become hyphens, spaces and dots at both ends fall away, and a name with nothing
  // left, such as two dots, becomes document. Letters beyond ASCII and inner spaces are kept.
  const Case cases[] = {
      {"../../x", "x"},     {"a:b?.docx", "a-b-.docx"}, {"..", "document"},       {"", "document"},
      {"/", "document"},    {"dir/.", "dir"},           {" .notes.md. ", "notes.md"}, {"Über Straße.md", "Über Straße.md"},
      {"tab\there.md", "tab-here.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(clean_stage_name(c.given), c.clean);
  }
}

TEST_F(ConvertCommands, StageStoresTheBytesUnderTheCleanNameInAFreshFolder) {
  // Decoded, the header reads ../../paper?.md; cleaning keeps paper?.md and turns the question
  // mark into a hyphen, hence paper-.md below.
  const auto first = stage("..%2F..%2Fpaper%3F.md", Bytes{'h', 'i'});
  ASSERT_EQ(first.kind, Answer::Kind::json) << first.value.dump();
  const fs::path file = first.value.get<std::string>();
  EXPECT_EQ(file.filename(), "paper-.md");
  EXPECT_EQ(file.parent_path().parent_path(), area());
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("staged-"));
  EXPECT_EQ(read_file_if_readable(file), "hi");
  // This name cleans to the same paper-.md, so only a fresh folder per call keeps the second file
  // from overwriting the first.
  const auto second = stage("paper?.md", Bytes{});
  EXPECT_NE(fs::path(second.value.get<std::string>()).parent_path(), file.parent_path());

  const auto missing = call_raw_command(table_, app_, states_, "convert_stage", Bytes{}, {});
  EXPECT_EQ(missing.value, "missing x-vask-name");
}

TEST_F(ConvertCommands, StageTakesTwoHundredMebibytesAndNotOneByteMore) {
  EXPECT_EQ(stage("big.docx", Bytes(kStageLimit, 'x')).kind, Answer::Kind::json);
  const auto refused = stage("big.docx", Bytes(kStageLimit + 1, 'x'));
  EXPECT_EQ(refused.kind, Answer::Kind::failure);
  EXPECT_EQ(refused.value, "big.docx is too large to convert.");
}

TEST_F(ConvertCommands, ImportWithoutPandocSaysSoBeforeAnyWork) {
  auto& state = states_.converter();
  // Begun directly on the shared state to stand for a conversion in progress. An import that
  // called begin_conversion before looking for Pandoc would cancel it for nothing.
  const CancelFlag running = begin_conversion(state);
  // a.md was never written, so the answer also shows that Pandoc is looked for before the input is
  // opened.
  const auto answer = call("convert_import", {{"input", (temp_.path() / "a.md").string()}});
  EXPECT_EQ(answer.value, "pandoc-missing:Converting documents needs Pandoc, which isn't installed yet.");
  EXPECT_FALSE(running->load());  // the running conversion goes on
}

TEST(BeginConversion, ANewConversionCancelsTheOneBefore) {
  ConverterState state;
  // The first flag stays readable after the state has moved on to the next one, so the older
  // conversion can still see that it was cancelled.
  const CancelFlag first = begin_conversion(state);
  const CancelFlag second = begin_conversion(state);
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
}

TEST_F(ConvertCommands, CancelSetsTheRunningFlagOnly) {
  EXPECT_EQ(call("convert_cancel", Json::object()).kind, Answer::Kind::json);  // none yet
  const CancelFlag flag = begin_conversion(states_.converter());
  call("convert_cancel", Json::object());
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(begin_conversion(states_.converter())->load());
}

TEST_F(ConvertCommands, AFailedImportLeavesNoWorkFolder) {
  install_test_pandoc();
  const fs::path input = temp_.write("doc/broken.docx", "not a zip");
  const auto answer = call("convert_import", {{"input", input.string()}});
  ASSERT_EQ(answer.kind, Answer::Kind::failure);
  EXPECT_TRUE(answer.value.get<std::string>().starts_with("Pandoc couldn't convert the document: "))
      << answer.value.dump();
  std::error_code error;
  EXPECT_TRUE(!fs::exists(area()) || fs::is_empty(area()));
}

TEST_F(ConvertCommands, ACancelledImportAnswersSoAndLeavesNoWorkFolder) {
  install_test_pandoc();
  const fs::path input = temp_.write("doc/a.md", "# A\n\nText.\n");
  // The command blocks until it has answered, so it needs its own thread. Without
  // std::launch::async the library may defer it to get(), and the loop below would wait for a
  // folder that nobody creates.
  auto running = std::async(std::launch::async, [&] { return call("convert_import", {{"input", input.string()}}); });
  // The work folder appears before the first Pandoc run starts.
  for (int i = 0; i < 500 && !(fs::exists(area()) && !fs::is_empty(area())); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A cancel sent before the import had begun would be lost, because a new conversion starts with
  // an unset flag.
  call("convert_cancel", Json::object());
  const Answer answer = running.get();
  EXPECT_EQ(answer.value, "The conversion was cancelled.");
  EXPECT_TRUE(fs::is_empty(area()));
}

TEST_F(ConvertCommands, ImportThenCreateMakesTheProjectOnce) {
  install_test_pandoc();
  temp_.write("doc/a.png", std::string("\x89PNG\r\n\x1a\n", 8));
  temp_.write("doc/a.bib", "@misc{k, title={K}}\n");
  const fs::path input = temp_.write("doc/notes.md", "---\nbibliography: a.bib\n---\n\nSee [@k]. ![](a.png)\n");
  const auto preview = call("convert_import", {{"input", input.string()}});
  ASSERT_EQ(preview.kind, Answer::Kind::json) << preview.value.dump();
  ASSERT_TRUE(preview.encoded);
  // nlohmann's default json sorts its keys, so the order in which the command writes them shows
  // only in the encoded text; ordered_json keeps it as read.
  const auto ordered = nlohmann::ordered_json::parse(*preview.encoded);
  std::vector<std::string> keys;
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"staging", "source", "suggestedName", "body", "preamble", "title",
                                            "authors", "date", "abstract", "bibliography", "figures", "notes"}));
  EXPECT_EQ(preview.value["suggestedName"], "notes");
  EXPECT_EQ(preview.value["figures"], 1);
  EXPECT_EQ(preview.value["bibliography"], true);
  const std::string staging = preview.value["staging"];

  const fs::path parent = temp_.folder("projects");
  const Json args{{"staging", staging}, {"parent", parent.string()}, {"name", "Notes"}, {"main", "\\documentclass{article}"}};
  const auto created = call("convert_import_create", args);
  ASSERT_EQ(created.kind, Answer::Kind::json) << created.value.dump();
  const fs::path project = created.value.get<std::string>();
  EXPECT_EQ(read_file_if_readable(project / "main.tex"), "\\documentclass{article}");
  EXPECT_EQ(read_file_if_readable(project / "refs.bib"), "@misc{k, title={K}}\n");
  EXPECT_TRUE(fs::is_regular_file(project / "figures" / "a.png"));
  EXPECT_FALSE(fs::exists(staging));

  // The first create used up the staging folder, so the same arguments now name a path in the work
  // area that no longer exists.
  const auto again = call("convert_import_create", args);
  EXPECT_EQ(again.value, "Vask's working copy of the import is gone. Start the import again.");
}

TEST_F(ConvertCommands, CreateAndDiscardTakeOnlyFoldersOfTheWorkArea) {
  const fs::path outside = temp_.folder("elsewhere");
  fs::create_directories(area());
  const auto created = call("convert_import_create", {{"staging", outside.string()},
                                                      {"parent", temp_.path().string()},
                                                      {"name", "P"},
                                                      {"main", ""}});
  EXPECT_EQ(created.value, "Vask only works with its own copies here.");
  // Unlike create, discard answers without an error for a foreign folder and just leaves it there.
  EXPECT_EQ(call("convert_discard", {{"staging", outside.string()}}).kind, Answer::Kind::json);
  EXPECT_TRUE(fs::exists(outside));
  // This path must agree with area(). If FakeApp's cache folder changed, discard would treat the
  // folder as foreign and the last check would fail.
  const fs::path inside = temp_.folder("cache/io.vask.app/convert/import-1-1");
  call("convert_discard", {{"staging", inside.string()}});
  EXPECT_FALSE(fs::exists(inside));
}


TEST_F(ConvertCommands, InspectAndExportWithoutPandocCancelNothing) {
  const CancelFlag running = begin_conversion(states_.converter());
  // No main.tex exists in this folder, so both commands must look for Pandoc before they read the
  // project.
  const Json project{{"project", temp_.path().string()}, {"root", "main.tex"}};
  Json exporting = project;
  exporting["output"] = (temp_.path() / "out.docx").string();
  exporting["options"] = {{"format", "docx"}};
  for (const auto& [name, args] : {std::pair{"convert_inspect", project}, std::pair{"convert_export", exporting}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, args).value, "pandoc-missing:Converting documents needs Pandoc, which isn't installed yet.");
  }
  EXPECT_FALSE(running->load());
}

TEST_F(ConvertCommands, ExportRefusesOptionsAndStagedImagesBeforeAnyWork) {
  install_test_pandoc();
  temp_.write("p/main.tex", "\\documentclass{article}\n\\begin{document}\nHi.\n\\end{document}\n");
  const fs::path outside = temp_.write("elsewhere/a.png", "png");
  const CancelFlag running = begin_conversion(states_.converter());
  struct Case {
    const char* name;
    Json options;
    std::string answer;
  };
  // The first two rows fail while the options are read. The other two differ by place: a.png
  // outside the area exists but is refused, whereas the staged path lies inside the area and names
  // nothing, so it gets the message about a missing copy.
  const Case cases[] = {
      {"pdf", {{"format", "pdf"}}, "unknown variant `pdf`"},
      {"no format", {{"toc", true}}, "missing field `format`"},
      {"outside", {{"format", "docx"}, {"rasters", {{"a.pdf", outside.string()}}}},
       "Vask only works with its own copies here."},
      {"gone", {{"format", "docx"}, {"rasters", {{"a.pdf", (area() / "staged-1-9" / "a.png").string()}}}},
       "Vask's working copy of the import is gone. Start the import again."},
  };
  fs::create_directories(area());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = call("convert_export", {{"project", (temp_.path() / "p").string()},
                                                {"root", "main.tex"},
                                                {"output", (temp_.path() / "out.docx").string()},
                                                {"options", c.options}});
    ASSERT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_NE(answer.value.get<std::string>().find(c.answer), std::string::npos) << answer.value.dump();
  }
  EXPECT_FALSE(running->load());
  // An area without folders could also mean that one was made and removed again; a counter still
  // at 0 shows that none was numbered.
  EXPECT_EQ(states_.converter().next_folder.load(), 0U);
  EXPECT_FALSE(fs::exists(temp_.path() / "out.docx"));
}

TEST_F(ConvertCommands, InspectThenExportAnswerTheReportAndTheResult) {
  install_test_pandoc();
  const fs::path project = temp_.folder("p");
  // Put together, the two literals place tabularx on the third line of main.tex, the location the
  // report gives. The image has no extension and is reported as fig.pdf, the name the export then
  // uses as the key in rasters.
  temp_.write("p/main.tex", "\\documentclass{article}\n\\begin{document}\n\\begin{tabularx}{x}a\\end{tabularx}\n"
                            "\\includegraphics{fig}\n\\end{document}\n");
  temp_.write("p/fig.pdf", "%PDF-1.4");
  const auto inspected = call("convert_inspect", {{"project", project.string()}, {"root", "main.tex"}});
  ASSERT_EQ(inspected.kind, Answer::Kind::json) << inspected.value.dump();
  const Json& report = inspected.value;
  EXPECT_TRUE(report["title"].is_null());
  EXPECT_TRUE(report["referenceDoc"].is_null());
  EXPECT_EQ(report["pdfFigures"], Json::array({"fig.pdf"}));
  EXPECT_EQ(report["lost"], Json::parse(R"([{"label":"tabularx environments","count":1,"location":"main.tex, line 3"}])"));

  const auto staged = stage("fig.png", Bytes{'P', 'N', 'G'});
  const fs::path output = temp_.path() / "out" / "main.html";
  fs::create_directories(output.parent_path());
  const auto exported = call("convert_export", {{"project", project.string()},
                                                {"root", "main.tex"},
                                                {"output", output.string()},
                                                {"options", {{"format", "html"}, {"rasters", {{"fig.pdf", staged.value}}}}}});
  ASSERT_EQ(exported.kind, Answer::Kind::json) << exported.value.dump();
  EXPECT_EQ(exported.value["output"], output.string());
  EXPECT_TRUE(exported.value["notes"].is_array());
  // UE5H is base64 for the three bytes P, N, G, so the staged image was embedded in place of the
  // PDF figure.
  EXPECT_NE(read_file_if_readable(output).value_or("").find("data:image/png;base64,UE5H"), std::string::npos);
  // Only the staged image stays in the work area.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(area())) left.push_back(entry.path().filename().string());
  // The export's own work folder must be gone, while the staged image outlasts the export that
  // used it.
  ASSERT_EQ(left.size(), 1U);
  EXPECT_TRUE(left[0].starts_with("staged-"));
}

TEST_F(ConvertCommands, ACancelledExportKeepsTheOldFileAndLeavesNoWorkFolder) {
  install_test_pandoc();
  const fs::path project = temp_.folder("p");
  temp_.write("p/main.tex", "\\documentclass{article}\n\\begin{document}\nHi.\n\\end{document}\n");
  const fs::path output = temp_.write("out/main.docx", "the export of yesterday");
  auto running = std::async(std::launch::async, [&] {
    return call("convert_export", {{"project", project.string()},
                                   {"root", "main.tex"},
                                   {"output", output.string()},
                                   {"options", {{"format", "docx"}}}});
  });
  // The scan runs first; cancel once the export's work folder is there.
  for (int i = 0; i < 2000 && !(fs::exists(area()) && !fs::is_empty(area())); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above allows 2000 times 5 ms, 10 s, against 2.5 s in the import test, because the
  // scan of the project comes before the folder.
  call("convert_cancel", Json::object());
  const Answer answer = running.get();
  EXPECT_EQ(answer.value, "The conversion was cancelled.");
  EXPECT_EQ(read_file_if_readable(output), "the export of yesterday");
  // Counts the entries in the output's folder: one means that no half-written file was left beside
  // the old export.
  EXPECT_EQ(std::distance(fs::directory_iterator(output.parent_path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(!fs::exists(area()) || fs::is_empty(area()));
}

TEST_F(ConvertCommands, RevealOfAMissingFileFailsWithTheSystemsWords) {
  const auto answer = call("convert_reveal", {{"path", (temp_.path() / "gone.docx").string()}});
  EXPECT_EQ(answer.value, "No such file or directory (os error 2)");
}
}  // namespace
}  // namespace vask::app
