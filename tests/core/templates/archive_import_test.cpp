/*
 * Writes small archives to a temporary folder, lets create_project_from_archive unpack them and
 * checks the resulting project tree or the exact refusal message. The archives sit next to a
 * parent folder in which the projects are made, so the tests can see whatever an import leaves in
 * that parent. Success cases compare the unpacked files; failure cases also check that no partial
 * project or working folder remains. The last test checks the skip rule for single paths without
 * any archive.
 */
#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/templates/operations.hpp"
#include "tests/support/archive_writer.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::ArchiveFormat;
using testing::EntryType;
using testing::TempFolder;
using testing::TestEntry;
namespace fs = std::filesystem;

// Makes a bare gzip stream with no archive inside. The raw format writes only the body of a single
// regular file, and the gzip filter compresses it. Format and filter have to be set before the
// file is opened, and the header written before the data. Closing flushes the end of the stream.
void write_gzip(const fs::path& path, const std::string& bytes) {
  struct archive* writer = archive_write_new();
  archive_write_set_format_raw(writer);
  archive_write_add_filter_gzip(writer);
  archive_write_open_filename(writer, path.c_str());
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
  archive_write_header(writer, entry);
  archive_write_data(writer, bytes.data(), bytes.size());
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
}

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Folders get a trailing slash, which tells an empty folder from a file of the same name. Sorting
// is needed because directory iteration has no fixed order.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    out.push_back(entry.path().lexically_relative(folder).string() + (entry.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

class FromArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(parent());
    // Nothing may appear beside the project in its parent folder.
    std::ofstream(parent() / "sentinel") << "s";
  }
  fs::path parent() const { return folder_.path() / "parent"; }
  fs::path archive(const std::string& name) const { return folder_.path() / name; }
  // Lists only direct children but includes names that start with a dot, so a forgotten working
  // folder would show up.
  std::vector<std::string> parent_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(parent())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder_;
};

TEST_F(FromArchive, UnpacksAndUnwrapsOneFolder) {
  struct Case {
    std::string label;
    ArchiveFormat format;
    std::vector<TestEntry> entries;
    std::vector<std::string> files;
  };
  // A single top-level folder is removed from the paths, so paper/main.tex becomes main.tex.
  // Skipped entries don't count for this, or __MACOSX would be a second folder and prevent it. The
  // last archive has several top-level names and keeps its layout; its backslash is read as a
  // separator, so c\d.tex ends up in a folder c.
  const Case cases[] = {
      {"one folder despite __MACOSX",
       ArchiveFormat::zip,
       {{"paper/main.tex", "m"}, {"paper/figs/a.png", "p"}, {"__MACOSX/paper/._main.tex", "junk"}},
       {"figs/", "figs/a.png", "main.tex"}},
      {"one top-level file", ArchiveFormat::zip, {{"main.tex", "m"}}, {"main.tex"}},
      {"git folder skipped",
       ArchiveFormat::tar_gz,
       {{"src/.git/config", "[core]\n"}, {"src/.git/hooks/post-checkout", "#!/bin/sh"}, {"src/main.tex", "m"},
        {"src/.DS_Store", "d"}},
       {"main.tex"}},
      {"tar with folders",
       ArchiveFormat::tar,
       {{"a/", "", EntryType::folder}, {"a/x.tex", "x"}, {"b.tex", "b"}, {"c\\d.tex", "cd"}},
       {"a/", "a/x.tex", "b.tex", "c/", "c/d.tex"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The names a0, a1 and so on have no extension, so the format has to be recognised from the
    // content.
    const fs::path file = archive("a" + std::to_string(n));
    testing::write_test_archive(file, c.format, c.entries);
    // The counter advances only here, after the archive name was built, so archive a0 becomes
    // project P0.
    const std::string name = "P" + std::to_string(n++);
    auto made = create_project_from_archive(file, parent(), name);
    ASSERT_TRUE(made) << c.label << ": " << made.error().message;
    EXPECT_EQ(*made, parent() / name);
    EXPECT_EQ(tree(*made), c.files) << c.label;
  }
  EXPECT_EQ(read_all(parent() / "P0" / "main.tex"), "m");
}

TEST_F(FromArchive, LoneGzipStreams) {
  write_gzip(archive("paper.gz"), "\\documentclass{article}");
  // Two bytes are shorter than the marker that opens a PDF, so the PDF check has to cope with a
  // stream that ends early.
  write_gzip(archive("tiny.gz"), "ab");
  write_gzip(archive("paper.pdf.gz"), "%PDF-1.5 rest");
  auto made = create_project_from_archive(archive("paper.gz"), parent(), "G");
  ASSERT_TRUE(made) << made.error().message;
  // The content becomes main.tex whatever the archive is called.
  EXPECT_EQ(read_all(*made / "main.tex"), "\\documentclass{article}");
  auto tiny = create_project_from_archive(archive("tiny.gz"), parent(), "T");
  ASSERT_TRUE(tiny) << tiny.error().message;
  EXPECT_EQ(read_all(*tiny / "main.tex"), "ab");
  auto pdf = create_project_from_archive(archive("paper.pdf.gz"), parent(), "F");
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().message, "paper.pdf.gz holds a compiled PDF. Download the LaTeX source instead.");
  // The refusal depends on the content, and the project folder must not be left behind by it.
  EXPECT_FALSE(fs::exists(parent() / "F"));
}

TEST_F(FromArchive, RefusalsLeaveNothingBehind) {
  // A good file comes before the bad path, so the import may already have unpacked something when
  // it refuses and then has to remove it.
  testing::write_test_archive(archive("up.zip"), ArchiveFormat::zip, {{"ok.tex", "o"}, {"../x", "evil"}});
  testing::write_test_archive(archive("link.tar"), ArchiveFormat::tar,
                              {{"a.tex", "a"}, {"l.tex", "", EntryType::symlink, "a.tex"}});
  testing::write_test_archive(archive("hard.tar"), ArchiveFormat::tar,
                              {{"a.tex", "a"}, {"h.tex", "", EntryType::hardlink, "a.tex"}});
  testing::write_test_archive(archive("zlink.zip"), ArchiveFormat::zip,
                              {{"l.tex", "", EntryType::symlink, "/etc/passwd"}});
  // Holds only a folder and a skipped entry. With no file left to unpack, it counts as empty.
  testing::write_test_archive(archive("folders.zip"), ArchiveFormat::zip,
                              {{"a/", "", EntryType::folder}, {"__MACOSX/x", "y"}});
  std::ofstream(archive("notes.zip")) << "not an archive at all";
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {"up.zip",
       "up.zip contains the unsafe path ../x, so Vask didn't extract it. Extract it yourself and check its contents."},
      {"link.tar",
       "link.tar contains the link l.tex, and Vask doesn't extract links. Extract it yourself and open the folder."},
      {"hard.tar",
       "hard.tar contains the link h.tex, and Vask doesn't extract links. Extract it yourself and open the folder."},
      {"zlink.zip",
       "zlink.zip contains the link l.tex, and Vask doesn't extract links. Extract it yourself and open the folder."},
      {"folders.zip", "folders.zip is empty. Pick another archive."},
      {"notes.zip",
       "notes.zip isn't a .zip, .tar, .tar.gz, or .tgz archive. Pick the source download from Overleaf or arXiv."},
  };
  for (const auto& c : cases) {
    // Each round uses the same project name. If one refusal left the folder New behind, the next
    // would report an existing folder instead of its own message.
    auto failed = create_project_from_archive(archive(c.file), parent(), "New");
    ASSERT_FALSE(failed) << c.file;
    EXPECT_EQ(failed.error().message, c.message);
    EXPECT_EQ(parent_entries(), std::vector<std::string>{"sentinel"}) << c.file;
  }
  // Taken from the parent folder, ../x would land here, one level above what parent_entries can
  // see.
  EXPECT_FALSE(fs::exists(folder_.path() / "x"));

  // An existing folder must stay as it was. The file keep would be lost if the import replaced the
  // folder or cleaned it up after refusing.
  fs::create_directories(parent() / "Taken");
  std::ofstream(parent() / "Taken" / "keep") << "k";
  testing::write_test_archive(archive("ok.zip"), ArchiveFormat::zip, {{"main.tex", "m"}});
  auto taken = create_project_from_archive(archive("ok.zip"), parent(), "Taken");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message, (parent() / "Taken").string() + " already exists. Pick another name.");
  EXPECT_EQ(tree(parent() / "Taken"), std::vector<std::string>{"keep"});
}

TEST_F(FromArchive, FileAndByteBudgets) {
  std::vector<TestEntry> entries;
  // Exactly 20000 empty files pass, and the entry added further down makes 20001 and is refused.
  // Being empty, they can't touch the byte budget, so only the count is tested.
  for (int i = 0; i < 20000; ++i) entries.emplace_back("f/" + std::to_string(i), "");
  testing::write_test_archive(archive("many.tar"), ArchiveFormat::tar, entries);
  auto many = create_project_from_archive(archive("many.tar"), parent(), "Many");
  ASSERT_TRUE(many) << many.error().message;
  entries.emplace_back("f/one-more", "");
  testing::write_test_archive(archive("more.tar"), ArchiveFormat::tar, entries);
  auto more = create_project_from_archive(archive("more.tar"), parent(), "More");
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().message, "more.tar holds more than 20000 files. Extract it yourself and open the folder.");
  EXPECT_FALSE(fs::exists(parent() / "More"));

  // The byte budget counts over all files; a small budget shows the bound exactly.
  testing::write_test_archive(archive("exact.tar"), ArchiveFormat::tar,
                              {{"a", std::string(600, 'a')}, {"b", std::string(400, 'b')}});
  testing::write_test_archive(archive("over.tar"), ArchiveFormat::tar,
                              {{"a", std::string(600, 'a')}, {"b", std::string(401, 'b')}});
  // Only the byte budget changes. The files of 600 and 400 bytes add up to exactly 1000 and pass,
  // while 600 and 401 make 1001 and fail, although neither file exceeds the budget alone.
  ExtractLimits small;
  small.byte_budget = 1000;
  auto exact = create_project_from_archive(archive("exact.tar"), parent(), "Exact", small);
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(fs::file_size(*exact / "b"), 400u);
  auto over = create_project_from_archive(archive("over.tar"), parent(), "Over", small);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "over.tar unpacks to more than 500 MB. Extract it yourself and open the folder.");
  EXPECT_FALSE(fs::exists(parent() / "Over"));
}

TEST_F(FromArchive, ABrokenStreamNamesTheFileBeingWritten) {
  // Random-looking content keeps the compressed stream long enough to cut inside big.dat.
  std::string noise;
  std::uint32_t state = 1;
  for (int i = 0; i < 400000; ++i) {
    // Unsigned 32-bit arithmetic wraps around, which this generator relies on. The fixed start
    // value gives the same bytes in each run, so the cut falls in the same content.
    state = state * 1103515245 + 12345;
    // Takes the top byte because the low bits of such a generator repeat after short periods. The
    // first state is 1103527590, whose top byte is 65, the letter A.
    noise += static_cast<char>(state >> 24);
  }
  testing::write_test_archive(archive("noise.tgz"), ArchiveFormat::tar_gz,
                              {{"paper/main.tex", "m"}, {"paper/big.dat", noise}});
  const std::string bytes = read_all(archive("noise.tgz"));
  // The one-byte main.tex comes first and takes almost no room, so half of the compressed bytes
  // ends well inside big.dat.
  std::ofstream(archive("cut.tgz"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  auto cut = create_project_from_archive(archive("cut.tgz"), parent(), "Cut");
  ASSERT_FALSE(cut);
  // Files are first unpacked into a working folder inside the new project. The end of its name
  // isn't fixed, so the message is checked in two parts around it.
  EXPECT_TRUE(cut.error().message.starts_with("Vask couldn't access " + (parent() / "Cut").string() + "/.vask-extract-"))
      << cut.error().message;
  // The path still contains paper, which shows that the single top folder is removed only after
  // unpacking.
  EXPECT_TRUE(cut.error().message.find("/paper/big.dat: ") != std::string::npos) << cut.error().message;
  // Both the working folder and the project folder Cut have to be gone after the failure.
  EXPECT_EQ(parent_entries(), std::vector<std::string>{"sentinel"});
}

TEST(SkipArchiveEntry, MacFilesAndRepositories) {
  struct Case {
    std::string path;
    bool skip;
  };
  // __MACOSX is skipped only as the first part of a path, while .git is skipped at the top and
  // below it. Names are compared as whole parts, so .github is kept.
  const Case cases[] = {{"__MACOSX/a", true}, {"a/.DS_Store", true}, {"a/.git/config", true}, {".git", true},
                        {"a/__MACOSX", false}, {".github/x", false}, {"a/b.tex", false}};
  for (const auto& c : cases) EXPECT_EQ(skip_archive_entry(c.path), c.skip) << c.path;
}

}  // namespace
}  // namespace vask
