/*
 * Keeps render results by key, in a folder and in a memory map, and bounds both. Storing copies
 * the PDF first, then writes the JSON entry that records whether there is one, and prunes last;
 * reading starts from the JSON entry alone. The two pruners gather dated files and share one
 * oldest-first deletion, while the memory map is emptied whole when full. Disk failures are not
 * reported to the caller: a failed step just leaves less in the cache.
 */
#include "core/pictures/cache.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/base/atomic_file.hpp"
#include "core/base/file_io.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// The time is read once, before sorting, so the comparisons stay consistent even if a file is
// touched meanwhile.
struct DatedFile {
  fs::file_time_type modified;
  fs::path path;
};

// Deletes the oldest files beyond `keep`, ties broken by path.
void delete_oldest(std::vector<DatedFile> files, std::size_t keep) {
  if (files.size() <= keep) return;
  std::sort(files.begin(), files.end(), [](const DatedFile& a, const DatedFile& b) {
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.path < b.path;
  });
  // The early return keeps this subtraction from wrapping. With 403 files and 400 to keep, indexes
  // 0 to 2 go; a file that can't be removed is passed over, and no newer one is deleted in its
  // place.
  for (std::size_t i = 0; i < files.size() - keep; ++i) {
    std::error_code ignored;
    fs::remove(files[i].path, ignored);
  }
}

bool is_format_name(const std::string& name) {
  const auto dot = name.rfind('.');
  // A name that is nothing but ".fmt" is refused by the dot's position, and "a.fmt.tmp" by its
  // last extension.
  return dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "fmt";
}

void write_text_file(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  FileDescriptor file(fd);
  write_all(file.get(), text);
}

}  // namespace

std::optional<CacheEntry> read_cache_entry(const fs::path& cache_dir, const std::string& key) {
  const auto text = read_file_if_readable(cache_dir / (key + ".json"));
  if (!text) return std::nullopt;
  auto entry = decode_document<CacheEntry>(*text);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

SnippetResult store_snippet_cache(const fs::path& cache_dir, const std::string& key, SnippetResult result) {
  std::error_code error;
  fs::create_directories(cache_dir, error);
  const std::optional<std::string> built_pdf = std::move(result.pdf);
  // A moved-from optional still holds a value, so it is cleared here. From now on the result
  // carries either the copy's name or nothing, never the path of the built file.
  result.pdf.reset();
  if (error) return result;

  if (built_pdf) {
    std::error_code copy_error;
    fs::copy_file(*built_pdf, cache_dir / (key + ".pdf"), fs::copy_options::overwrite_existing, copy_error);
    if (!copy_error) result.pdf = "snippets/cache/" + key + ".pdf";
  }
  // An entry with neither picture would answer "rendered" with nothing to show.
  if (result.svg || result.pdf) {
    write_text_file(cache_dir / (key + ".json"),
                    cache_entry_text(CacheEntry{result.svg, result.pdf.has_value(), result.marks}));
  }
  // Runs after the writes so that the new files are counted. A picture's PDF and its JSON entry
  // count separately, so 400 files may be only 200 pictures, and one of a pair can go before the
  // other.
  prune_cache_folder(cache_dir);
  return result;
}

void prune_cache_folder(const fs::path& cache_dir) {
  std::error_code error;
  fs::directory_iterator listing(cache_dir, error);
  if (error) return;
  std::vector<DatedFile> files;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    // The regular-file test follows links, hence the second test, which leaves links out of the
    // count and the deletion.
    if (!it->is_regular_file(entry_error) || it->is_symlink(entry_error)) continue;
    const auto modified = fs::last_write_time(it->path(), entry_error);
    if (entry_error) continue;
    files.push_back({modified, it->path()});
  }
  delete_oldest(std::move(files), kCacheFolderFiles);
}

void remember_result(SnippetContext& context, const std::string& key, const SnippetResult& result) {
  std::lock_guard hold(context.results_lock);
  // The size is tested before the key is looked up, so at 200 results even replacing a known key
  // empties the map and leaves one result.
  if (context.results.size() >= kMemoryCacheResults) context.results.clear();
  context.results.insert_or_assign(key, result);
}

SnippetResult finish_result(SnippetResult result, std::chrono::steady_clock::time_point started) {
  const auto now = std::chrono::steady_clock::now();
  // A start later than now gives 0, where the cast to unsigned would give a huge number. Fractions
  // are cut: 1.9 ms counts as 1.
  result.millis =
      now < started ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
  return result;
}

void prune_formats(const fs::path& formats_dir) {
  std::error_code error;
  fs::directory_iterator listing(formats_dir, error);
  if (error) return;
  std::vector<DatedFile> files;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!is_format_name(it->path().filename().native())) continue;
    std::error_code entry_error;
    const auto modified = fs::last_write_time(it->path(), entry_error);
    if (entry_error) continue;
    files.push_back({modified, it->path()});
  }
  delete_oldest(std::move(files), kKeptFormats);
}

void expand_format(const fs::path& format) {
  gzFile input = ::gzopen(format.c_str(), "rb");
  if (input == nullptr) return;
  std::string bytes;
  // Asked before the first read, gzdirect makes zlib look at the file's header. It answers 1 for
  // plain bytes, and then the loop and the replacement are both skipped.
  bool whole = ::gzdirect(input) == 0;
  char buffer[1 << 16];
  while (whole) {
    const int count = ::gzread(input, buffer, sizeof buffer);
    if (count < 0) whole = false;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  // A cut-short stream reads as its end: only a clean end of the stream counts.
  int status = Z_OK;
  // Must come before gzclose, which frees the state the status is read from.
  if (whole) ::gzerror(input, &status);
  ::gzclose(input);
  if (!whole || status != Z_OK || bytes.empty()) return;
  (void)replace_file_bytes(format, bytes, ReplaceOptions{.sync = false});
}

}  // namespace vask
