// Small archives made in a test, with the entry kinds a test needs (files, folders, symbolic
// and hard links), written by libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vask::testing {

// contiguous is written with the same header and data as file.
enum class EntryType { file, folder, symlink, hardlink, contiguous };
enum class ArchiveFormat { zip, tar, tar_gz };

// One archive entry. contents is ignored for hard links, and target is read only for the two link
// types.
struct TestEntry {
  TestEntry(std::string name_, std::string contents_ = "", EntryType type_ = EntryType::file, std::string target_ = "")
      : name(std::move(name_)), contents(std::move(contents_)), type(type_), target(std::move(target_)) {}

  std::string name;
  std::string contents;
  EntryType type = EntryType::file;
  std::string target;  // links
  unsigned mode = 0755;
};

// Writes the entries in the order given, with their names unchanged, so a hard link should follow
// the entry it points to.
inline void write_test_archive(const std::filesystem::path& path, ArchiveFormat format,
                               const std::vector<TestEntry>& entries) {
  struct archive* writer = archive_write_new();
  if (format == ArchiveFormat::zip) {
    archive_write_set_format_zip(writer);
  } else {
    // This pax variant adds extended headers only where plain ustar can't hold a value.
    archive_write_set_format_pax_restricted(writer);
    // The filter has to be added before the archive is opened.
    if (format == ArchiveFormat::tar_gz) archive_write_add_filter_gzip(writer);
  }
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(writer));
  for (const auto& item : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, item.mode);
    switch (item.type) {
      case EntryType::file:
      case EntryType::contiguous:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size is part of the header, so it must be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.contents.size()));
        break;
      case EntryType::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case EntryType::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.target.c_str());
        break;
      case EntryType::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.target.c_str());
        // A hard link stores no bytes of its own, hence size 0 and no data below.
        archive_entry_set_size(entry, 0);
        break;
    }
    archive_write_header(writer, entry);
    if (!item.contents.empty() && item.type != EntryType::hardlink)
      archive_write_data(writer, item.contents.data(), item.contents.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive, such as the central directory of a zip; the file is
  // complete only after this.
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace vask::testing
