/*
 * Runs the files_trash command against a real desktop trash under a temporary home and checks both
 * what leaves the project and what arrives in the trash. Static initialisation points HOME and
 * XDG_DATA_HOME at that home, which all tests of the process share. The fixture calls the command
 * through a command table, then reads the trash's files and info folders straight from disk. Its
 * destructor deletes the data folder, so a test doesn't see what an earlier one trashed.
 */
#include <filesystem>
#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "apps/desktop/native/workspace/files.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The desktop trash of these tests lives in a temporary home, set before GLib first reads it.
struct TemporaryHome {
  TemporaryHome() {
    std::string pattern = (fs::temp_directory_path() / "vask-trash-home-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
  }
  ~TemporaryHome() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& home() {
  static const TemporaryHome folder;
  return folder.path;
}
// Calling home() here creates the folder during static initialisation rather than at a test's
// first use.
const bool home_ready = !home().empty();

class Trash : public ::testing::Test {
 protected:
  Trash() : app_(project_.path()), states_(std::nullopt, std::nullopt) { register_files_commands(table_); }
  // This also removes the plain file that one test puts at data/Trash, which would make later
  // trashing fail.
  ~Trash() override { fs::remove_all(home() / "data"); }

  Answer trash(std::string_view path) {
    return testing::call_command(table_, app_, states_, "files_trash",
                                 {{"project", project_.path().string()}, {"path", path}});
  }
  // The original place the trash recorded for `name`.
  fs::path recorded_place(const std::string& name) {
    const std::string info = read_file(home() / "data" / "Trash" / "info" / (name + ".trashinfo"));
    // Skips the five characters of "Path="; the value runs to the end of the line and is
    // percent-encoded, so a space is stored as %20.
    const auto start = info.find("Path=") + 5;
    const std::string escaped = info.substr(start, info.find('\n', start) - start);
    std::unique_ptr<char, decltype(&g_free)> path(g_uri_unescape_string(escaped.c_str(), nullptr), &g_free);
    return path.get();
  }

  testing::TempFolder project_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

TEST_F(Trash, MovesFilesAndWholeFoldersToTheTrashWhereTheyCanBeRestored) {
  project_.write("old notes.tex", "notes");
  project_.write("figs/a.png", "png");
  EXPECT_EQ(trash("old notes.tex").value, nullptr);
  // The spaces around the name are trimmed before the item is looked up.
  EXPECT_EQ(trash(" figs ").value, nullptr);
  EXPECT_FALSE(fs::exists(project_.path() / "old notes.tex"));
  EXPECT_FALSE(fs::exists(project_.path() / "figs"));

  const fs::path files = home() / "data" / "Trash" / "files";
  EXPECT_EQ(read_file(files / "old notes.tex"), "notes");
  EXPECT_EQ(read_file(files / "figs" / "a.png"), "png");
  // Restoring puts the item back where the trash says it came from.
  EXPECT_EQ(recorded_place("old notes.tex"), project_.path() / "old notes.tex");
  fs::rename(files / "figs", recorded_place("figs"));
  EXPECT_EQ(read_file(project_.path() / "figs" / "a.png"), "png");
}

TEST_F(Trash, AnItemThatIsGoneOrRefusedSaysSo) {
  EXPECT_EQ(trash("deleted.tex").value, "deleted.tex doesn't exist anymore.");
  EXPECT_EQ(trash("../x").value, "../x: the path points outside the project");
  // A file where the trash folder belongs leaves GIO nowhere to put the item.
  fs::create_directories(home() / "data");
  std::ofstream(home() / "data" / "Trash") << "not a folder";
  project_.write("kept.tex", "kept");
  const Answer refused = trash("kept.tex");
  ASSERT_EQ(refused.kind, Answer::Kind::failure);
  // rfind from position 0 is a prefix test; the system's own reason follows the prefix and isn't
  // pinned.
  EXPECT_EQ(refused.value.get<std::string>().rfind("Couldn't move kept.tex to the Trash: ", 0), 0u) << refused.value;
  EXPECT_EQ(read_file(project_.path() / "kept.tex"), "kept");
}

}  // namespace
}  // namespace vask::app
