/*
 * Keeps a store of trusted project rc files, one line each: digest, tab, path. read_project_rc
 * takes text and digest from the same read, and trust_rc records that digest for rc_trusted to
 * compare, so an edited file no longer matches until it is trusted again.
 */
#include "core/build/rc_trust.hpp"

#include <sys/stat.h>

#include <mutex>
#include <sstream>
#include <vector>

#include "core/base/atomic_file.hpp"
#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/sha256.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// One lock for the process, so trust_rc's read and rewrite can't interleave with another call's.
std::mutex& store_lock() {
  static std::mutex lock;
  return lock;
}

struct Entry {
  std::string digest;
  std::string path;
};

std::vector<Entry> read_store(const fs::path& store) {
  std::vector<Entry> entries;
  const auto text = read_file_if_readable(store, 16u << 20);
  if (!text) return entries;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    // A SHA-256 digest is 64 hexadecimal digits, so the first tab sits at index 64; other lines
    // are ignored. Later tabs belong to the path.
    if (tab == 64) entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return entries;
}

}  // namespace

std::optional<ProjectRc> read_project_rc(const fs::path& folder) {
  for (const char* name : {"latexmkrc", ".latexmkrc"}) {
    struct stat info {};
    // lstat sees a link itself, so a linked "latexmkrc" is still returned, without text, and
    // ".latexmkrc" isn't tried.
    if (::lstat((folder / name).c_str(), &info) != 0) continue;
    ProjectRc rc{name, folder / name, std::nullopt, {}};
    if (auto text = read_regular_file(rc.path, kProjectRcLimit, FileLinks::refuse)) {
      rc.digest = sha256_hex(sha256(*text));
      rc.text = std::move(*text);
    }
    return rc;
  }
  return std::nullopt;
}

bool rc_trusted(const fs::path& store, const ProjectRc& rc) {
  // A newline in the path would break the one-line entry.
  if (!rc.text || rc.path.native().find('\n') != std::string::npos) return false;
  std::lock_guard hold(store_lock());
  for (const auto& entry : read_store(store))
    if (entry.path == rc.path.native() && entry.digest == rc.digest) return true;
  return false;
}

Result<Unit> trust_rc(const fs::path& store, const ProjectRc& rc) {
  if (!rc.text) return Error{rc.path.string() + " isn't a regular file Vask can read, so it can't be trusted."};
  if (rc.path.native().find('\n') != std::string::npos) return Error{"This latexmkrc's path can't be stored."};
  std::lock_guard hold(store_lock());
  std::string text;
  // Leaves out the path's old entry, so trusting new contents replaces the earlier digest.
  for (const auto& entry : read_store(store))
    if (entry.path != rc.path.native()) text += entry.digest + "\t" + entry.path + "\n";
  text += rc.digest + "\t" + rc.path.native() + "\n";
  std::error_code error;
  fs::create_directories(store.parent_path(), error);
  if (auto written = replace_file_bytes(store, text); !written)
    return Error{store.string() + ": " + os_error_text(written.error())};
  return Unit{};
}

fs::path rc_trust_store(const fs::path& config_dir) { return config_dir / "trusted-latexmkrc"; }

}  // namespace vask
