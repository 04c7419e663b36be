/*
 * Covers three steps of unpacking: telling an archive's kind from its content, turning entry names
 * into relative paths, and writing an entry under a size limit. Fixtures are written with
 * libarchive or byte by byte, so that each lies just on one side of a rule. Results carry either a
 * value or an error, and the tests check the error's kind along with the name or path it reports.
 */
#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/convert/archive.hpp"
#include "tests/support/archive_writer.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::ArchiveFormat;
using testing::TempFolder;
namespace fs = std::filesystem;

// A lone gzip stream of `bytes`, as a file.
void write_gzip(const fs::path& path, const std::string& bytes) {
  // The raw format adds no container, so the gzip filter's output is the whole file. libarchive
  // still wants an entry header before the data, though this one has no name. Format and filter
  // must be set before the file is opened.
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

// A tar header has its magic at offset 257, so 262 bytes are the least that can hold five
// characters; 261 gives plain zeros. The six characters of "ustar " replace five, which makes that
// block one byte longer than asked. All else is zero, so the magic alone must be enough to
// recognise tar.
std::string ustar_block(std::size_t size, const char* magic = "ustar") {
  std::string block(size, '\0');
  if (size >= 262) block.replace(257, 5, magic);
  return block;
}

TEST(SniffArchive, TellsTheKindFromTheFirstBytes) {
  TempFolder folder;
  testing::write_test_archive(folder.path() / "real.zip", ArchiveFormat::zip, {{"a.txt", "x"}});
  testing::write_test_archive(folder.path() / "empty.zip", ArchiveFormat::zip, {});
  testing::write_test_archive(folder.path() / "real.tar", ArchiveFormat::tar, {{"a.txt", "x"}});
  testing::write_test_archive(folder.path() / "real.tgz", ArchiveFormat::tar_gz, {{"a.txt", "x"}});
  folder.write("gnu.tar", ustar_block(512, "ustar "));
  // Unpacks to 261 bytes, one too few to contain the tar magic, so it is plain gzip. The next file
  // is long enough but has other bytes at that offset.
  write_gzip(folder.path() / "short-gzip", std::string(261, 'a'));
  write_gzip(folder.path() / "pdf.gz", "%PDF-1.5 " + std::string(600, 'x'));
  // The explicit length is needed because the literal contains zero bytes and would end at the
  // first. A gzip header followed by garbage must be reported as damaged, not as some other kind
  // of file.
  folder.write("corrupt.gz", std::string("\x1f\x8b\x08\x00\xff\xff\xff\xff\x00\x03garbage-garbage", 24));
  folder.write("short.tar", ustar_block(261));
  folder.write("one-byte", "P");
  folder.write("empty", "");
  folder.write("text.zip", "just text, named like an archive");

  struct Case {
    std::string name;
    std::optional<ArchiveKind> kind;
    ArchiveErrorKind error = ArchiveErrorKind::not_an_archive;
  };
  // Names play no part: text.zip is refused for its content, and short-gzip is recognised without
  // an extension. "missing" was not created above, so it gives a file system error.
  const std::vector<Case> cases = {
      {"real.zip", ArchiveKind::zip},          {"empty.zip", ArchiveKind::zip},
      {"real.tar", ArchiveKind::tar},          {"gnu.tar", ArchiveKind::tar},
      {"real.tgz", ArchiveKind::tar_gz},       {"short-gzip", ArchiveKind::gzip},
      {"pdf.gz", ArchiveKind::gzip},           {"corrupt.gz", std::nullopt, ArchiveErrorKind::damaged},
      {"short.tar", std::nullopt},             {"one-byte", std::nullopt},
      {"empty", std::nullopt},                 {"text.zip", std::nullopt},
      {"missing", std::nullopt, ArchiveErrorKind::file_system},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = sniff_archive(folder.path() / c.name);
    if (c.kind) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(*result, *c.kind);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, c.error);
    }
  }
  EXPECT_EQ(sniff_archive(folder.path() / "missing").error().path, folder.path() / "missing");
}

TEST(SafeEntryPath, KeepsNamesInsideTheFolderAndRefusesTheRest) {
  struct Case {
    std::string name;
    std::optional<std::string> path;  // nullopt with refused false: names no file
    bool refused = false;
  };
  // Backslashes count as separators, while "." and empty parts vanish. A colon is refused only
  // after a single leading letter, as in a drive name, so "ab:c" passes. Any ".." is refused, even
  // in "a/../b", which would stay inside the folder.
  const std::vector<Case> cases = {
      {"a\\b", "a/b"},
      {"./a//b/", "a/b"},
      {"pandoc-3/bin/pandoc", "pandoc-3/bin/pandoc"},
      {"ab:c", "ab:c"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"/etc/x", std::nullopt, true},
      {"\\etc\\x", std::nullopt, true},
      {"C:/x", std::nullopt, true},
      {"a:", std::nullopt, true},
      {std::string("a\0b", 3), std::nullopt, true},
      {"..", std::nullopt, true},
      {"a/../b", std::nullopt, true},
      {"a\\..\\b", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = safe_entry_path(c.name);
    if (c.refused) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, ArchiveErrorKind::unsafe_path);
      // The error keeps the name as it stood in the archive, not a cleaned form.
      EXPECT_EQ(result.error().name, c.name);
      continue;
    }
    ASSERT_TRUE(result.ok());
    if (c.path) {
      // Two layers: the result says the name is acceptable, the optional inside it whether it
      // names a file at all.
      ASSERT_TRUE(result->has_value());
      EXPECT_EQ(result->value().generic_string(), *c.path);
    } else {
      EXPECT_FALSE(result->has_value());
    }
  }
}

// Opens `archive_path` and writes its first entry to `destination` under `limit`.
Result<Unit, ArchiveError> write_first_entry(const fs::path& archive_path, const fs::path& destination,
                                             std::uint64_t limit) {
  struct archive* reader = archive_read_new();
  archive_read_support_format_all(reader);
  archive_read_support_filter_all(reader);
  archive_read_open_filename(reader, archive_path.c_str(), 10240);
  struct archive_entry* entry = nullptr;
  // Moves the reader to the first entry's data, where write_archive_entry starts reading.
  archive_read_next_header(reader, &entry);
  auto result = write_archive_entry(reader, destination, limit);
  archive_read_free(reader);
  return result;
}

TEST(WriteArchiveEntry, WritesUpToTheBoundAndRefusesOneByteMore) {
  TempFolder folder;
  const fs::path archive_path = folder.path() / "a.tar";
  // The entry has 200000 bytes, so a limit of 200000 just fits and 199999 is one too few.
  testing::write_test_archive(archive_path, ArchiveFormat::tar, {{"big", std::string(200000, 'b')}});
  const fs::path exact = folder.path() / "exact";
  ASSERT_TRUE(write_first_entry(archive_path, exact, 200000).ok());
  EXPECT_EQ(fs::file_size(exact), 200000u);

  const fs::path over = folder.path() / "over";
  const auto result = write_first_entry(archive_path, over, 199999);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ArchiveErrorKind::too_large);
  EXPECT_EQ(fs::file_size(over), 200000u);  // the bound and one byte, left for the caller

  // The parent folder "no" doesn't exist and isn't created; the error names the full destination.
  const auto missing_folder = write_first_entry(archive_path, folder.path() / "no" / "file", 200000);
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error().kind, ArchiveErrorKind::file_system);
  EXPECT_EQ(missing_folder.error().path, folder.path() / "no" / "file");
}

}  // namespace
}  // namespace vask
