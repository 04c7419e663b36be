/*
 * Reduces what a precompiled preamble depends on to one 64-bit hash: the engine's identity, the
 * preamble text, the files it inputs and the styles in the roots. preamble_fingerprint owns the
 * hash and passes it by reference through the recursive collect_preamble_inputs, so the order of
 * mixing is part of the result. A file or folder that can't be read adds less to the hash but
 * doesn't stop it. The collector and find_document_start share strip_comment, so both skip
 * commented TeX.
 */
#include "core/build/preamble.hpp"

#include "core/base/file_io.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/base/utf8.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// The part of a line before its first "%" that no backslash escapes.
std::string_view strip_comment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      // Steps over the escaped character: "\%" stays text, while in "\\%" the second backslash is
      // used up and the "%" starts a comment.
      ++i;
    } else if (line[i] == '%') {
      return line.substr(0, i);
    }
  }
  return line;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool has_extension(const fs::path& name) {
  const std::string last = name.filename().native();
  if (last == "..") return false;
  const auto dot = last.rfind('.');
  // A leading dot alone is no extension: ".tex" gives false, "ch.1" gives true.
  return dot != std::string::npos && dot != 0;
}

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Component-wise form used to recognise a file seen before.
std::string visit_key(const fs::path& path) { return path.lexically_normal().native(); }

}  // namespace

void Fnv1a::mix(std::string_view bytes) {
  // Read as unsigned char; a negative char would be sign-extended and flip the upper bits of the
  // state too.
  for (unsigned char byte : bytes) {
    state_ ^= byte;
    state_ *= 0x100000001b3ull;
  }
}

std::string Fnv1a::hex() const {
  // Sixteen digits and the terminating zero that snprintf writes.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(state_));
  return text;
}

std::optional<std::size_t> find_document_start(std::string_view text) {
  static constexpr std::string_view kBegin = "\\begin{document}";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Past the newline, so `start + at` stays an offset into the whole text: in
    // "%x\n\begin{document}" the second line starts at 3, and 3 is returned.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view kept = strip_comment(text.substr(start, end - start));
    if (const auto at = kept.find(kBegin); at != std::string_view::npos) return start + at;
    start = end;
  }
  return std::nullopt;
}

void collect_preamble_inputs(Fnv1a& hash, std::string_view text, const std::vector<fs::path>& roots, int depth,
                             std::set<std::string>& visited) {
  // The preamble is depth 0. Files found while scanning at depth 3 are still mixed, but their own
  // inputs aren't followed.
  if (depth >= 4) return;
  std::vector<std::string> names;
  for (const auto line : split_lines(text)) {
    std::string_view kept = strip_comment(line);
    while (true) {
      const auto input = kept.find("\\input{");
      const auto include = kept.find("\\include{");
      // npos is the largest value, so the minimum is the earlier command present, and npos only
      // when neither is.
      const auto at = std::min(input, include);
      if (at == std::string_view::npos) break;
      const std::size_t open = at + (at == input ? 7 : 9);
      const auto close = kept.find('}', open);
      if (close == std::string_view::npos) break;
      const std::string_view name = trim(kept.substr(open, close - open));
      if (!name.empty()) names.emplace_back(name);
      kept.remove_prefix(close + 1);
    }
  }
  for (const auto& name : names) {
    // Mixed before the lookup, so a name that resolves to no file, or to one already visited,
    // still changes the fingerprint.
    hash.mix(name);
    hash.mix_separator();
    const fs::path written(name);
    const fs::path with_tex(name + ".tex");
    // "ch1" is tried as "ch1.tex", then "ch1"; "ch1.tex" as itself, then "ch1.tex.tex".
    const fs::path first = has_extension(written) ? written : with_tex;
    const fs::path second = has_extension(written) ? with_tex : written;
    std::optional<fs::path> found;
    // Roots are the outer loop: either spelling in an earlier root wins over both in a later one.
    for (const auto& root : roots) {
      for (const auto& candidate : {first, second}) {
        const fs::path joined = candidate.is_absolute() ? candidate : root / candidate;
        if (is_regular(joined)) {
          found = joined;
          break;
        }
      }
      if (found) break;
    }
    // The visited set also ends cycles of files that input each other.
    if (!found || !visited.insert(visit_key(*found)).second) continue;
    const std::string bytes = read_file_if_readable(*found).value_or("");
    hash.mix(bytes);
    hash.mix_separator();
    collect_preamble_inputs(hash, to_utf8_lossy(bytes), roots, depth + 1, visited);
  }
}

std::string preamble_fingerprint(std::string_view engine_identity, std::string_view preamble,
                                 const std::vector<fs::path>& roots) {
  Fnv1a hash;
  hash.mix(engine_identity);
  // Without a separator, "ab" followed by "c" would hash like "a" followed by "bc".
  hash.mix_separator();
  hash.mix(preamble);
  hash.mix_separator();
  std::set<std::string> visited;
  collect_preamble_inputs(hash, preamble, roots, 0, visited);
  for (const auto& root : roots) {
    std::error_code error;
    fs::directory_iterator listing(root, error);
    if (error) continue;
    std::vector<fs::path> styles;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const std::string extension = it->path().extension().native();
      if ((extension == ".sty" || extension == ".cls") && is_regular(it->path())) styles.push_back(it->path());
    }
    // Directory order is unspecified; sorting gives the same files the same fingerprint on each
    // run.
    std::sort(styles.begin(), styles.end());
    for (const auto& style : styles) {
      hash.mix(style.filename().native());
      hash.mix_separator();
      if (auto bytes = read_file_if_readable(style)) hash.mix(*bytes);
      hash.mix_separator();
    }
  }
  return hash.hex();
}

std::string resolve_engine_binary(const fs::path& bin_dir) { return file_identity(bin_dir / "pdflatex"); }

std::string file_identity(const fs::path& joined) {
  std::error_code error;
  // Links are resolved, so pointing a link at another binary changes the identity.
  fs::path resolved = fs::canonical(joined, error);
  if (error) resolved = joined;
  struct stat info {};
  if (::stat(resolved.c_str(), &info) != 0) return resolved.native();
  // Nanoseconds since the epoch; a time before it counts as 0.
  const std::uint64_t modified =
      info.st_mtim.tv_sec < 0 ? 0
                              : static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                                    static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  return resolved.native() + ":" + std::to_string(info.st_size) + ":" + std::to_string(modified);
}

}  // namespace vask
