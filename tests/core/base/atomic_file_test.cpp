#include "core/base/atomic_file.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <future>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/full_disk.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, NeverWritesThroughWhatLiesAtTheTemporaryName) {
  struct Case {
    std::string name;
    std::string ending;
    std::string planted;  // "link", "dangling link" or "stale file"
  };
  const std::vector<Case> cases = {
      {"a link to a file outside", ".saving", "link"},
      {"a link to a file that doesn't exist yet", ".saving", "dangling link"},
      {"a crash's leftover", ".saving", "stale file"},
      {"an export's link", ".exporting", "link"},
      {"a history object's link", ".writing", "dangling link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path target = temp.write("project/main.tex", "old");
    const fs::path outside = temp.path() / "outside.txt";
    const fs::path temporary = temp.path() / "project" / (".main.tex" + c.ending);
    if (c.planted == "stale file") {
      temp.write("project/.main.tex" + c.ending, "half a save");
    } else {
      if (c.planted == "link") temp.write("outside.txt", "the user's other file");
      fs::create_symlink(outside, temporary);
    }
    const auto written = replace_file_bytes(target, "new text", {.ending = c.ending});
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_file(target), "new text");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    if (c.planted == "link") EXPECT_EQ(read_file(outside), "the user's other file");
    if (c.planted == "dangling link") EXPECT_FALSE(fs::exists(outside));
  }
}

TEST(ReplaceFile, TheNewFileKeepsTheOldPermissionBits) {
  const ::mode_t mask = ::umask(022);
  for (const ::mode_t mode : {0600, 0640, 0755, 0444}) {
    SCOPED_TRACE(mode);
    TempFolder temp;
    const fs::path target = temp.write("private.tex", "old");
    ::chmod(target.c_str(), mode);
    ASSERT_TRUE(replace_file_bytes(target, "new").ok());
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), mode);
  }
  TempFolder temp;
  ASSERT_TRUE(replace_file_bytes(temp.path() / "fresh.tex", "new").ok());
  EXPECT_EQ(mode_of(temp.path() / "fresh.tex"), 0644u);
  ::umask(mask);
}

TEST(ReplaceFile, ANameTooLongForItsTemporaryFallsBackToAShortHiddenOne) {
  TempFolder temp;
  for (const std::size_t length : {240u, 248u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".tex";
    const fs::path target = temp.path() / name;
    const fs::path temporary = temporary_path_for(target, ".saving");
    EXPECT_EQ(temporary.parent_path(), temp.path());
    EXPECT_LE(temporary.filename().native().size(), 255u);
    EXPECT_TRUE(is_saving_temporary_name(temporary.filename().native()));
    // A leftover at that short name goes at the next save, like any other.
    temp.write(temporary.filename().native(), "stale");
    ASSERT_TRUE(replace_file_bytes(target, "saved").ok());
    EXPECT_EQ(read_file(target), "saved");
    EXPECT_FALSE(fs::exists(temporary));
  }
  EXPECT_EQ(temporary_path_for(temp.path() / "a.tex", ".saving"), temp.path() / ".a.tex.saving");
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNoTemporary) {
  TempFolder temp;
  const fs::path folder = temp.path() / "disk";
  testing::FullDisk disk(folder);
  const fs::path target = folder / "main.tex";
  std::ofstream(target) << "the user's old text";
  disk.fill();
  const auto written = replace_file_bytes(target, std::string(200000, 'x'));
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error() == ENOSPC || written.error() == EFBIG) << written.error();
  EXPECT_EQ(read_file(target), "the user's old text");
  EXPECT_FALSE(fs::exists(folder / ".main.tex.saving"));
}

TEST(ReplaceFile, AFolderAtTheTemporaryNameFailsAndStays) {
  TempFolder temp;
  const fs::path target = temp.write("main.tex", "old");
  temp.write(".main.tex.saving/inside", "kept");
  const auto written = replace_file_bytes(target, "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), EISDIR);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(read_file(temp.path() / ".main.tex.saving/inside"), "kept");
}

TEST(ReplaceFilesBytes, FilesBeforeAFailureAreReplacedAndTheRestLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::optional<std::size_t> failing;  // which file is blocked
    bool at_rename;                      // by a folder at its name, else at its temporary's
    std::size_t count = 3;               // many files are flushed together
  };
  const std::vector<Case> cases = {
      {"none", std::nullopt, false},
      {"first temporary", 0, false},
      {"middle temporary", 1, false},
      {"last rename", 2, true},
      {"many, none", std::nullopt, false, 70},
      {"many, middle temporary", 35, false, 70},
      {"many, last rename", 69, true, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.count; ++i) names.push_back(std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i) + ".md");
    std::vector<FileReplacement> files;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (c.failing == i && c.at_rename) temp.write(names[i] + "/inside", "kept");
      else temp.write(names[i], "old");
      if (c.failing == i && !c.at_rename) temp.write("." + names[i] + ".saving/inside", "kept");
      files.push_back({temp.path() / names[i], "new " + names[i]});
    }
    const auto written = replace_files_bytes(files);
    EXPECT_EQ(written.ok(), !c.failing);
    if (c.failing && !written.ok()) {
      EXPECT_EQ(written.error().index, *c.failing);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const fs::path path = temp.path() / names[i];
      if (c.failing == i && c.at_rename) {
        EXPECT_EQ(read_file(path / "inside"), "kept");
      } else {
        EXPECT_EQ(read_file(path), !c.failing || i < *c.failing ? "new " + names[i] : "old") << names[i];
      }
    }
    for (const auto& name : names_in(temp.path()))
      if (name.ends_with(".saving")) {
        EXPECT_EQ(read_file(temp.path() / name / "inside"), "kept") << name;
      }
  }
}

TEST(ReplaceFileCopy, CopiesButNeverReadsThroughALinkAtTheSource) {
  TempFolder temp;
  const fs::path source = temp.write("build/main.pdf", "%PDF-1.5");
  ASSERT_TRUE(replace_file_copy(temp.path() / "build/main.preview.pdf", source).ok());
  EXPECT_EQ(read_file(temp.path() / "build/main.preview.pdf"), "%PDF-1.5");
  EXPECT_EQ(names_in(temp.path() / "build"), (std::vector<std::string>{"main.pdf", "main.preview.pdf"}));

  temp.write("secret", "not for the preview");
  fs::create_symlink(temp.path() / "secret", temp.path() / "build/linked.pdf");
  const auto copied = replace_file_copy(temp.path() / "build/linked.preview.pdf", temp.path() / "build/linked.pdf");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), ELOOP);
  EXPECT_FALSE(fs::exists(temp.path() / "build/linked.preview.pdf"));
}

TEST(ReadFileBytesNoLink, ReadsFilesButNotLinksOrFifos) {
  TempFolder temp;
  const fs::path file = temp.write("rc", "text");
  EXPECT_EQ(*read_file_bytes_no_link(file), "text");
  fs::create_symlink(file, temp.path() / "link");
  EXPECT_EQ(read_file_bytes_no_link(temp.path() / "link").error(), ELOOP);
  ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_file_bytes_no_link(temp.path() / "fifo").error(), EINVAL);
}

TEST(IsSavingTemporaryName, KnowsOurTemporariesOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {".main.tex.saving", true},  {".0123456789abcdef.saving", true}, {"main.tex.saving", false},
      {".saving", false},          {"..saving", false},                {".main.tex.exporting", false},
      {".main.tex.saving~", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_saving_temporary_name(name), expected);
  }
}

// A push rewrites thousands of card files in one call: that must not need a descriptor each,
// and the old versions it replaces, swapped out of the way, don't stay behind.
TEST(ReplaceFilesBytes, ThousandsOfFilesNeedFewDescriptors) {
  rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  TempFolder temp;
  std::vector<FileReplacement> files;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "f" + std::to_string(i) + ".md";
    // Every third file is new.
    files.push_back({i % 3 ? temp.write(name, "old") : temp.path() / name, "new " + name});
  }
  rlimit low = before;
  low.rlim_cur = 150;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const bool ok = replace_files_bytes(files).ok();
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_TRUE(ok);
  for (const auto& file : files) EXPECT_EQ(read_file(file.target), file.bytes);
  EXPECT_EQ(names_in(temp.path()).size(), files.size());
}

}  // namespace

// Groups handed over one after another are replaced in that order, behind the caller; a
// failing group leaves itself and every later one as they were, and its index counts over all
// the files handed over.
TEST(ReplaceQueue, ReplacesGroupsInOrderAndStopsAtTheFirstFailure) {
  for (const bool written_out : {false, true}) {
    SCOPED_TRACE(written_out ? "written out only" : "flushed");
    TempFolder temp;
    for (const std::string name : {"a.md", "b.md", "c.md", "d.md"}) temp.write(name, "old " + name);
    // The third group's second file can't be replaced: a folder stands at its temporary.
    temp.write(".c.md.saving/inside", "kept");
    const fs::path a = temp.path() / "a.md", b = temp.path() / "b.md", c = temp.path() / "c.md", d = temp.path() / "d.md";
    ReplaceQueue queue({.written_out_only = written_out});
    queue.add({{a, "first a"}, {b, "first b"}});
    queue.add({{a, "second a"}});
    queue.add({{b, "third b"}, {c, "third c"}});
    queue.add({{d, "fourth d"}});
    const auto finished = queue.finish();
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().index, 4u);
    EXPECT_EQ(read_file(a), "second a");
    EXPECT_EQ(read_file(b), "third b");
    EXPECT_EQ(read_file(c), "old c.md");
    EXPECT_EQ(read_file(d), "old d.md");
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{".c.md.saving", "a.md", "b.md", "c.md", "d.md"}));
  }
}

// The old version of a replaced file is written over for the next file rather than removed;
// one that something else still shows (another link to it, extended attributes) is not, and a
// new file never takes an old one's permissions.
TEST(ReplaceQueue, WritesOverOnlyOldVersionsThatNothingElseShows) {
  TempFolder temp;
  const fs::path linked = temp.write("linked.md", "linked, old");
  ASSERT_EQ(::link(linked.c_str(), (temp.path() / "elsewhere").c_str()), 0);
  const fs::path marked = temp.write("marked.md", "marked, old");
  const bool has_attributes = ::setxattr(marked.c_str(), "user.origin", "there", 5, 0) == 0;
  const fs::path narrow = temp.write("narrow.md", "narrow, old, and longer than any text written after it");
  fs::permissions(narrow, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<fs::path> others;
  for (int i = 0; i < 6; ++i) others.push_back(temp.write("other" + std::to_string(i) + ".md", "other, old"));
  const fs::path fresh = temp.path() / "fresh.md";
  {
    ReplaceQueue queue({.written_out_only = true});
    queue.add({{linked, "linked, new"}, {marked, "marked, new"}, {narrow, "narrow, new"}});
    // The old versions are taken last first: the new file comes first, with the narrow one's.
    std::vector<FileReplacement> next{{fresh, "fresh"}};
    for (const auto& other : others) next.push_back({other, "other, new and longer than before"});
    queue.add(std::move(next));
    ASSERT_TRUE(queue.finish().ok());
  }
  EXPECT_EQ(read_file(temp.path() / "elsewhere"), "linked, old");
  if (has_attributes) {
    for (const auto& other : others) {
      EXPECT_LT(::getxattr(other.c_str(), "user.origin", nullptr, 0), 0) << other;
    }
  }
  for (const auto& other : others) EXPECT_EQ(read_file(other), "other, new and longer than before");
  EXPECT_EQ(read_file(fresh), "fresh");
  EXPECT_NE(mode_of(fresh), mode_of(narrow));
  // Nothing of the old versions stays behind.
  auto names = names_in(temp.path());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("."); }), 0);
}

// Records go one after another into room made ahead with zeros; a file taken up again goes on
// after its last whole record, over what a stop cut short.
TEST(RecordAppender, AppendsAfterTheLastWholeRecordOverRoomMadeAhead) {
  TempFolder temp;
  const fs::path path = temp.path() / "log";
  const std::string big(100 * 1024, 'b');  // more than the first room
  const auto records = [&] {
    const std::string text = read_file(path);
    return text.substr(0, text.rfind('\n') + 1);
  };
  {
    RecordAppender appender(path);
    ASSERT_TRUE(appender.append("one\n").ok());
    ASSERT_TRUE(appender.append("two\n").ok());
    EXPECT_EQ(records(), "one\ntwo\n");
    EXPECT_GT(fs::file_size(path), 8u);
    ASSERT_TRUE(appender.append(big + "\n").ok());
    EXPECT_EQ(records(), "one\ntwo\n" + big + "\n");
  }
  // A stop in the middle of a record leaves its start.
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(8 + big.size() + 1));
    file << "thr";
  }
  {
    RecordAppender appender(path);
    ASSERT_TRUE(appender.append("four\n").ok());
  }
  EXPECT_EQ(records(), "one\ntwo\n" + big + "\nfour\n");
  const std::string text = read_file(path);
  EXPECT_EQ(text.find_first_not_of('\0', records().size()), std::string::npos);

  // Never through a link at the path.
  const fs::path target = temp.write("target", "kept");
  fs::create_symlink(target, temp.path() / "linked");
  RecordAppender linked(temp.path() / "linked");
  EXPECT_EQ(linked.append("x\n").error(), ELOOP);
  EXPECT_EQ(read_file(target), "kept");
}


// Flushed behind, a record is in the file when append returns, so a program killed while its
// flush runs keeps it; each flush finds the records before it and its own, none after; a
// failed flush is told by the next append, which still writes its record.
TEST(RecordAppender, FlushedBehindARecordIsInTheFileAtOnceAndFlushesInOrder) {
  TempFolder temp;
  const fs::path path = temp.path() / "log";
  const auto records = [&] {
    const std::string text = read_file(path);
    return text.substr(0, text.rfind('\n') + 1);
  };
  std::vector<std::string> flushed;  // the records each flush found
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  {
    RecordAppender appender(path, {.flush_behind = true, .flush = [&](int) {
                                     if (flushed.empty()) opened.wait();
                                     flushed.push_back(records());
                                     return flushed.size() == 2 ? EIO : 0;
                                   }});
    ASSERT_TRUE(appender.append("one\n").ok());
    EXPECT_EQ(records(), "one\n");  // its flush is still held
    gate.set_value();
    ASSERT_TRUE(appender.append("two\n").ok());
    const auto third = appender.append("three\n");
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error(), EIO);
    EXPECT_TRUE(appender.settle().ok());
  }
  EXPECT_EQ(flushed, (std::vector<std::string>{"one\n", "one\ntwo\n", "one\ntwo\nthree\n"}));
  EXPECT_EQ(records(), "one\ntwo\nthree\n");

  // The destructor waits for the last flush.
  flushed.clear();
  {
    RecordAppender appender(path, {.flush_behind = true, .flush = [&](int) {
                                     flushed.push_back(records());
                                     return 0;
                                   }});
    ASSERT_TRUE(appender.append("four\n").ok());
  }
  EXPECT_EQ(flushed, (std::vector<std::string>{"one\ntwo\nthree\nfour\n"}));
}

}  // namespace vask
