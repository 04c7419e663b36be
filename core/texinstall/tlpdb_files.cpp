/*
 * File lookups and trimming for the code that reads the package database; each function reports
 * failure through its return value and keeps no state.
 */
#include "core/texinstall/tlpdb_files.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "core/base/utf8.hpp"

namespace vask {
namespace fs = std::filesystem;

std::string_view trim_ascii(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// `stat` follows links, so a link to a file passes, while a dangling link, a folder or an
// unreadable path gives false.
bool is_regular_file_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<fs::path> newest_repository_copy(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::optional<fs::path> best;
  std::optional<fs::file_time_type> best_time;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string file_name = entries->path().filename().native();
    // 19 is the length of the prefix, so a name with nothing after the last dot still counts.
    if (file_name.size() < 19 || !file_name.starts_with("texlive.tlpdb.main.") || !is_valid_utf8(file_name)) continue;
    std::error_code time_error;
    const auto time = fs::last_write_time(entries->path(), time_error);
    const std::optional<fs::file_time_type> when = time_error ? std::nullopt : std::optional(time);
    // A dated entry beats an undated best or an equal date; an undated one replaces only another
    // undated one.
    const bool not_older = when ? (!best_time || *when >= *best_time) : !best_time;
    if (!best || not_older) {
      best = entries->path();
      best_time = when;
    }
  }
  return best;
}

}  // namespace vask
