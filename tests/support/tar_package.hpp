// Writes .tar.gz packages entry by entry, bad ones included (absolute names, "..", links,
// devices), so that tests can hand the unpacker exactly the archive that shows a fault.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vask::testing {

struct TarEntry {
  std::string name;
  std::string contents;
  unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR ...
  std::string link;          // target of a symbolic link
  bool hard_link = false;    // `link` names an earlier entry
  int mode = 0755;
};

inline void write_tar_gz(const std::filesystem::path& file, const std::vector<TarEntry>& entries) {
  archive* out = archive_write_new();
  archive_write_add_filter_gzip(out);
  archive_write_set_format_pax_restricted(out);
  if (archive_write_open_filename(out, file.c_str()) != ARCHIVE_OK) throw std::runtime_error("can't write the package");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (e.hard_link) archive_entry_set_hardlink(entry, e.link.c_str());
    else if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    archive_entry_set_size(entry, e.type == AE_IFREG && !e.hard_link ? static_cast<la_int64_t>(e.contents.size()) : 0);
    archive_write_header(out, entry);
    if (e.type == AE_IFREG && !e.hard_link) archive_write_data(out, e.contents.data(), e.contents.size());
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

}  // namespace vask::testing
