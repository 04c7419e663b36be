// Where rendered pictures are kept: entry files and PDF copies per cache key in the project's
// build folder, pruned to the newest 400 files; failed answers in the context's result memory
// cache, 200 at most; the formats folder pruned to the newest 6 formats.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/pictures/context.hpp"
#include "core/pictures/snippet.hpp"

namespace vask {

inline constexpr std::size_t kCacheFolderFiles = 400;
inline constexpr std::size_t kMemoryCacheResults = 200;
inline constexpr std::size_t kKeptFormats = 6;

// The entry of `key`, or nothing when it is missing or unreadable. Its PDF is not checked.
std::optional<CacheEntry> read_cache_entry(const std::filesystem::path& cache_dir, const std::string& key);

// Stores the picture of a built result and gives the result back with `pdf` naming the copy
// ("snippets/cache/{key}.pdf", relative to the build folder), or null when it wasn't copied.
SnippetResult store_snippet_cache(const std::filesystem::path& cache_dir, const std::string& key,
                                  SnippetResult result);

// Keeps the folder's regular files at the newest `kCacheFolderFiles`.
void prune_cache_folder(const std::filesystem::path& cache_dir);

void remember_result(SnippetContext& context, const std::string& key, const SnippetResult& result);

// The result with `millis` counted from `started`.
SnippetResult finish_result(SnippetResult result, std::chrono::steady_clock::time_point started);

// Keeps the folder's ".fmt" files at the newest `kKeptFormats`.
void prune_formats(const std::filesystem::path& formats_dir);

// Replaces a format that TeX dumped compressed with its plain bytes, which TeX reads as well:
// every picture loads the format, and inflating it was a third of a warm picture's engine
// time. A file that isn't compressed, or that doesn't inflate whole, is left as it was; a
// run that opened the old file reads it to its end.
void expand_format(const std::filesystem::path& format);

}  // namespace vask
