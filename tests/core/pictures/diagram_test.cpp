/*
 * Tests the path from a diagram's source file to its PDF: finding sources whose PDF is missing or
 * older, creating new sources without overwriting, and turning SVG into a one-page PDF. Paths are
 * given relative to a project root, which the fixture makes afresh for each test, and those that
 * leave it or name hidden files are refused. Failed exports must leave the existing PDF as it was
 * and no ".saving" file behind.
 */
#include "core/pictures/diagram.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <thread>

namespace vask {
namespace {
namespace fs = std::filesystem;

// Gives each test an empty project folder, and helpers that take paths relative to it. The process
// id and the test name in the folder's name keep tests that run at the same time apart.
class DiagramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(fs::temp_directory_path()) / ("vask-diagram-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut off may have left a folder of the same name, so it is emptied before use.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    // The error_code form keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path write(const std::string& relative, const std::string& text = "x") {
    const auto path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  // Sets a file's time, seconds and nanoseconds.
  void touch(const std::string& relative, time_t seconds, long nanoseconds = 0) {
    // Access and modification time get the same value; the tests depend on the second.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / relative).c_str(), times, 0), 0);
  }
  std::string read(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path root_;
};

TEST_F(DiagramFiles, OutputIsStaleOnlyWhenMissingOrOlder) {
  write("a.mmd");
  // Seconds are compared before nanoseconds. The "older second" row has 900 ns against the
  // source's 500 but lies in second 999 against 1000, so it is stale. Equal times count as fresh.
  struct Case {
    const char* name;
    bool output_exists;
    long output_ns;  // against the source's 500 ns in the same second
    time_t output_s;
    bool stale;
  } cases[] = {
      {"missing output", false, 0, 0, true},
      {"older second", true, 900, 999, true},
      {"same second, older ns", true, 499, 1000, true},
      {"equal times", true, 500, 1000, false},
      {"newer", true, 501, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the PDF of the row before, so that a row without output really has none.
    fs::remove(root_ / "a.pdf");
    touch("a.mmd", 1000, 500);
    if (c.output_exists) {
      write("a.pdf");
      touch("a.pdf", c.output_s, c.output_ns);
    }
    EXPECT_EQ(is_output_stale(root_ / "a.mmd", root_ / "a.pdf"), c.stale);
  }
  // With no source there is nothing to draw, so the answer is false although the output is missing
  // too.
  EXPECT_FALSE(is_output_stale(root_ / "gone.mmd", root_ / "gone.pdf"));
}

TEST_F(DiagramFiles, ListsStaleSourcesSortedAndSkipsHiddenDeepAndLinkedOnes) {
  for (const char* name : {"a.mmd", "B.mmd", "a/b.mmd", "x.MMD", ".x.mmd", ".vask/v.mmd", ".hidden/h.mmd",
                           "node_modules/n.mmd", "fresh.mmd", "a/b/c/d/e/f/six.mmd", "a/b/c/d/e/f/g/seven.mmd",
                           "outside/o.mmd"})
    write(name);
  // The PDF is dated 1000 seconds after its source, which keeps fresh.mmd out of the first
  // listing.
  touch("fresh.mmd", 1000);
  write("fresh.pdf");
  touch("fresh.pdf", 2000);
  fs::create_directory_symlink(root_ / "outside", root_ / "linked");
  fs::create_symlink(root_ / "a.mmd", root_ / "link.mmd");
  fs::remove(root_ / "outside/o.mmd");

  // Sorted by bytes, so "B.mmd" comes before "a.mmd". A source six folders down is listed and one
  // seven down isn't; "x.MMD" is left out because the extension must match in case.
  const std::vector<std::string> expected = {"B.mmd", "a.mmd", "a/b.mmd", "a/b/c/d/e/f/six.mmd"};
  EXPECT_EQ(stale_diagram_sources(root_), expected);

  // Saved again after its PDF: listed again.
  touch("fresh.mmd", 3000);
  EXPECT_EQ(stale_diagram_sources(root_).back(), "fresh.mmd");
}

TEST_F(DiagramFiles, CreatesUnderTheFirstFreeNameAndKeepsWhatIsThere) {
  write("diagrams/flow.mmd", "old");
  write("diagrams/flow-2.mmd", "old");
  // With true, a taken name gets a number: flow.mmd and flow-2.mmd exist, so the text goes to
  // flow-3.mmd.
  auto made = create_diagram_source(root_, "diagrams/flow.mmd", "new", true);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, "diagrams/flow-3.mmd");
  EXPECT_EQ(read("diagrams/flow-3.mmd"), "new");

  // With false, an existing file is a success: its path comes back and its text stays "old", not
  // "new".
  auto kept = create_diagram_source(root_, "diagrams/flow.mmd", "new", false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "diagrams/flow.mmd");
  EXPECT_EQ(read("diagrams/flow.mmd"), "old");

  auto nested = create_diagram_source(root_, "a/b/c/new.mmd", "n", false);
  ASSERT_TRUE(nested);
  EXPECT_EQ(read("a/b/c/new.mmd"), "n");

  // The number goes before the last "." wherever it is; without an extension no "." is added.
  write("old.figs/chart");
  // The only "." is in the folder's name, so the number lands there and the path leads into
  // another folder, old-2.figs.
  EXPECT_EQ(*create_diagram_source(root_, "old.figs/chart", "", true), "old-2.figs/chart");
  write("draft.");
  EXPECT_EQ(*create_diagram_source(root_, "draft.", "", true), "draft-2");
}

TEST_F(DiagramFiles, CreateRefusesBadPathsAndRunsOutOfNames) {
  for (const char* bad : {"../x.mmd", "/tmp/x.mmd", "", ".x.mmd"}) {
    SCOPED_TRACE(bad);
    auto made = create_diagram_source(root_, bad, "x", true);
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().message.empty());
  }
  EXPECT_EQ(create_diagram_source(root_, "../x.mmd", "x", false).error().message, "the path points outside the project");
  // The refused path would have landed beside the root, so that is where to look for a stray file.
  EXPECT_FALSE(fs::exists(root_.parent_path() / "x.mmd"));

  write("x.mmd");
  // Numbers run from 2 to 999. Together with x.mmd itself these files take every name that may be
  // tried, so the call must fail and create neither x-1.mmd nor x-1000.mmd.
  for (int n = 2; n <= 999; ++n) write("x-" + std::to_string(n) + ".mmd");
  auto full = create_diagram_source(root_, "x.mmd", "x", true);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "x.mmd: no free file name");
  EXPECT_FALSE(fs::exists(root_ / "x-1.mmd"));
  EXPECT_FALSE(fs::exists(root_ / "x-1000.mmd"));
}

constexpr const char* kPicture =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300"><rect width="400" height="300" fill="#eee"/>)"
    R"(<text x="10" y="40" font-family="sans-serif" font-size="20">Start</text></svg>)";

TEST_F(DiagramFiles, ExportsOnePagePdfOfThePictureSize) {
  // The export has to replace a file that is already there, not just create one.
  write("figures/flow.pdf", "old pdf");
  ASSERT_TRUE(export_diagram(root_, "figures/flow.pdf", kPicture));
  const std::string pdf = read("figures/flow.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF-1.7")) << pdf.substr(0, 10);
  // One SVG pixel becomes one PDF unit, so 400 by 300 gives the box 0 0 400 300. The optional
  // spaces allow for either way of writing the brackets.
  EXPECT_TRUE(std::regex_search(pdf, std::regex(R"(/MediaBox \[ ?0 0 400 300 ?\])"))) << "media box";
  EXPECT_EQ(std::count(pdf.begin(), pdf.end(), '\n') > 0, true);
  EXPECT_NE(pdf.find("/Type /Pages"), std::string::npos);
  EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
  // Generic sans-serif is drawn in Helvetica's face where one is installed, not the system's
  // everyday sans-serif.
  EXPECT_EQ(pdf.find("DejaVuSans"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(root_ / "figures"))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".saving"));

  // figures/new doesn't exist yet; the export makes the folder.
  ASSERT_TRUE(export_diagram(root_, "figures/new/flow.pdf", kPicture));
  EXPECT_TRUE(fs::exists(root_ / "figures/new/flow.pdf"));

  // Several threads exporting at once share the one font set-up.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { EXPECT_TRUE(export_diagram(root_, "t" + std::to_string(i) + ".pdf", kPicture)); });
  // The threads use root_ and EXPECT_TRUE, so they must end before TearDown removes the folder.
  for (auto& t : threads) t.join();
}

TEST_F(DiagramFiles, ExportFailuresLeaveTheOldPdfAndNothingElse) {
  write("flow.pdf", "old pdf");
  struct Case {
    const char* output;
    const char* svg;
    const char* message_start;
  } cases[] = {
      {"flow.pdf", "", "The diagram isn't valid SVG: "},
      {"flow.pdf", "not xml at all", "The diagram isn't valid SVG: "},
      {"../out.pdf", kPicture, "the path points outside the project"},
      {".hidden/out.pdf", kPicture, "names that start with a dot are hidden from the project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + std::string(" ") + c.svg);
    auto done = export_diagram(root_, c.output, c.svg);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message.starts_with(c.message_start)) << done.error().message;
  }
  EXPECT_EQ(read("flow.pdf"), "old pdf");
  // The path is refused before any folder is made for it.
  EXPECT_FALSE(fs::exists(root_ / ".hidden"));

  // A folder in the output's place makes the export fail late, with a valid picture and path. The
  // message then starts with the output path, and the loop below checks that no partly saved file
  // remains.
  fs::create_directories(root_ / "folder.pdf");
  auto onto_folder = export_diagram(root_, "folder.pdf", kPicture);
  ASSERT_FALSE(onto_folder);
  EXPECT_TRUE(onto_folder.error().message.starts_with("folder.pdf: ")) << onto_folder.error().message;
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".saving")) << entry.path();
}

TEST_F(DiagramFiles, SizeFallsBackToTheViewBoxThenOneHundred) {
  struct Case {
    const char* svg;
    const char* box;
  } cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="100%" viewBox="0 0 250 120"><rect width="10" height="10"/></svg>)",
       "0 0 250 120"},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="50%" height="50%"><rect width="10" height="10"/></svg>)",
       "0 0 100 100"},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="0.5in"><rect width="10" height="10"/></svg>)",
       "0 0 96 48"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.svg);
    auto pdf = diagram_pdf(c.svg);
    ASSERT_TRUE(pdf) << pdf.error().message;
    EXPECT_TRUE(std::regex_search(*pdf, std::regex(std::string(R"(/MediaBox \[ ?)") + c.box + R"( ?\])")));
  }
}

}  // namespace
}  // namespace vask
