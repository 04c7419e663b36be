/*
 * Works out what a finished run left unsettled and reduces it to a digest that says whether
 * another pass is due. collect_build_outputs reads the log and the nomenclature, then calls
 * collect_reference_state under references_lock. That compares the keys cited in the .aux or .bcf
 * with the .bbl, looks up the gaps in the .bib files and gathers prefixed keys in one set. A
 * digest found in seen_states gives no result, which ends the passes for a state they can't
 * settle. record_reference_state belongs after the extra pass, since it adds to that memory.
 */
#include "core/build/citations.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "core/build/build_context.hpp"
#include "core/build/build_log.hpp"
#include "core/base/file_io.hpp"
#include "core/build/compile.hpp"
#include "core/build/preamble.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// The job's own file is depth 0. The bound also ends the recursion when .aux files input each
// other.
constexpr int kAuxDepth = 8;

// A missing file reads as empty text, which the parsers below turn into no keys.
std::string read_text_or_empty(const fs::path& path) {
  auto bytes = read_file_if_readable(path);
  return bytes ? to_utf8_lossy(*bytes) : std::string();
}

// Finds the offset by subtracting pointers, so trim_whitespace must return a view into the same
// text.
std::string_view trim_start(std::string_view text) {
  const std::string_view kept = trim_whitespace(text);
  return text.substr(static_cast<std::size_t>(kept.data() - text.data()));
}

// Tests each code point by whether trimming from there moves the start, so whitespace means here
// exactly what trim_whitespace removes.
bool has_whitespace(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a code point
    if (trim_start(text.substr(i)).data() != text.data() + i) return true;
  }
  return false;
}

// Empty pieces are kept: "a,,b" gives three, and an empty text gives one. The pieces are views, so
// the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// The text after an opening brace up to the brace that closes it.
std::optional<std::string_view> braced_argument(std::string_view after_open) {
  int depth = 0;
  for (std::size_t i = 0; i < after_open.size(); ++i) {
    if (after_open[i] == '{') {
      ++depth;
    } else if (after_open[i] == '}') {
      // A closing brace at depth 0 belongs to the brace before the text: "a{b}c}d" gives "a{b}c".
      // Unbalanced text gives nothing.
      if (depth == 0) return after_open.substr(0, i);
      --depth;
    }
  }
  return std::nullopt;
}

void read_aux(const fs::path& build_dir, const fs::path& file, int depth, AuxSummary& out) {
  const auto bytes = read_file_if_readable(file);
  if (!bytes) return;
  const std::string text = to_utf8_lossy(*bytes);
  for (std::string_view line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The shortest command looked for, \@input{, has 8 characters.
    if (line.size() < 8) continue;
    // The command includes its opening brace, so the argument starts right behind it. An argument
    // that doesn't close on the same line is skipped.
    auto argument_after = [&](std::string_view command) -> std::optional<std::string_view> {
      if (!line.starts_with(command)) return std::nullopt;
      return braced_argument(line.substr(command.size()));
    };
    if (line.starts_with("\\citation{")) {
      const auto argument = argument_after("\\citation{");
      if (!argument) continue;
      // One line may name several keys: \citation{a, b,*} adds a and b and sets cite_all.
      for (auto piece : split(*argument, ',')) {
        piece = trim_whitespace(piece);
        if (piece == "*") {
          out.cite_all = true;
        } else if (!piece.empty()) {
          out.cited.emplace(piece);
        }
      }
    } else if (line.starts_with("\\bibdata{")) {
      const auto argument = argument_after("\\bibdata{");
      if (!argument) continue;
      out.bibtex = true;
      for (auto piece : split(*argument, ',')) {
        piece = trim_whitespace(piece);
        if (!piece.empty()) out.databases.emplace_back(piece);
      }
    } else if (line.starts_with("\\newlabel{")) {
      // Only the first group is the label: \newlabel{sec:a}{{1}{2}} gives sec:a.
      if (const auto argument = argument_after("\\newlabel{")) out.labels.emplace(*argument);
    } else if (line.starts_with("\\@input{")) {
      const auto argument = argument_after("\\@input{");
      // Nested names are resolved against the build folder, not the folder of the file that names
      // them.
      if (argument && depth < kAuxDepth) read_aux(build_dir, build_dir / std::string(*argument), depth + 1, out);
    }
  }
}

// Every trimmed text between `open` (which may carry attributes) and the next `close`.
void tag_contents(std::string_view text, std::string_view open, std::string_view close,
                  const std::function<void(std::string_view)>& take) {
  std::size_t from = 0;
  while (true) {
    const std::size_t tag = text.find(open, from);
    if (tag == std::string_view::npos) return;
    // `open` is given without its closing bracket, so attributes are skipped here: <bcf:citekey
    // order="1">knuth</bcf:citekey> hands over knuth.
    const std::size_t end_of_tag = text.find('>', tag + open.size());
    if (end_of_tag == std::string_view::npos) return;
    const std::size_t closing = text.find(close, end_of_tag + 1);
    if (closing == std::string_view::npos) return;
    take(trim_whitespace(text.substr(end_of_tag + 1, closing - end_of_tag - 1)));
    from = closing;
  }
}

// Names between the patterns and the next apostrophe, from lines that say "undefined".
std::set<std::string> undefined_names(std::string_view log, std::string_view name) {
  // The opening quote may be a backtick or an apostrophe. From "Citation `knuth' on page 1
  // undefined" the name is knuth.
  const std::string patterns[] = {std::string(name) + " `", std::string(name) + " '"};
  std::set<std::string> out;
  for (std::string_view line : split(log, '\n')) {
    if (line.find("undefined") == std::string_view::npos) continue;
    for (const auto& pattern : patterns) {
      const std::size_t at = line.find(pattern);
      if (at == std::string_view::npos) continue;
      const std::size_t start = at + pattern.size();
      const std::size_t quote = line.find('\'', start);
      if (quote == std::string_view::npos) continue;
      out.emplace(line.substr(start, quote - start));
    }
  }
  return out;
}

// The order of folders decides first, then the order of candidates: "refs" tries refs.bib and refs
// in one folder before moving to the next. An absolute name ignores the folders.
std::optional<fs::path> find_bib_file(const std::string& name, const std::vector<fs::path>& folders) {
  std::vector<std::string> candidates;
  if (name.ends_with(".bib")) {
    candidates.push_back(name);
  } else {
    candidates.push_back(name + ".bib");
    candidates.push_back(name);
  }
  for (const auto& folder : folders) {
    for (const auto& candidate : candidates) {
      const fs::path path = candidate.starts_with('/') ? fs::path(candidate) : folder / candidate;
      std::error_code error;
      if (fs::is_regular_file(path, error)) return path;
    }
  }
  return std::nullopt;
}

// The cached keys of one .bib file, read again only when its time or size changed.
const std::set<std::string>* bib_file_keys(ReferenceMemory& memory, const fs::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return nullptr;
  const std::int64_t seconds = info.st_mtim.tv_sec;
  const std::int64_t nanoseconds = info.st_mtim.tv_nsec;
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (auto cached = memory.bib_cache.find(path); cached != memory.bib_cache.end()) {
    const BibFileKeys& entry = cached->second;
    if (entry.seconds == seconds && entry.nanoseconds == nanoseconds && entry.size == size) return &entry.keys;
  }
  const auto bytes = read_file_if_readable(path);
  if (!bytes) return nullptr;
  BibFileKeys& entry = memory.bib_cache[path];
  entry = BibFileKeys{seconds, nanoseconds, size, bib_entry_keys(to_utf8_lossy(*bytes))};
  return &entry.keys;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

AuxSummary read_aux_files(const fs::path& build_dir, std::string_view job) {
  AuxSummary out;
  read_aux(build_dir, build_dir / (std::string(job) + ".aux"), 0, out);
  return out;
}

std::set<std::string> bbl_entry_keys(std::string_view text, bool bibtex) {
  std::set<std::string> keys;
  // The \entry marker includes its brace. \bibitem doesn't, because an optional label in square
  // brackets may come before the key.
  const std::string_view marker = bibtex ? "\\bibitem" : "\\entry{";
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(marker, from);
    if (at == std::string_view::npos) break;
    // Moved on before any continue below, so a malformed entry is passed over and the loop still
    // advances.
    from = at + marker.size();
    std::string_view rest = text.substr(from);
    if (bibtex) {
      rest = trim_start(rest);
      if (rest.starts_with('[')) {
        // A bracket inside braces doesn't end the label: in \bibitem[{Knuth [1]}(1984)]{knuth} the
        // first ] is at depth 1, the second closes the label, and the key is knuth.
        int depth = 0;
        std::size_t close = std::string_view::npos;
        for (std::size_t i = 1; i < rest.size(); ++i) {
          if (rest[i] == '{') ++depth;
          else if (rest[i] == '}') --depth;
          else if (rest[i] == ']' && depth <= 0) {
            close = i;
            break;
          }
        }
        if (close == std::string_view::npos) continue;
        rest = trim_start(rest.substr(close + 1));
      }
      // Also drops longer command names that merely begin with \bibitem, since a letter follows
      // the marker there.
      if (!rest.starts_with('{')) continue;
      rest.remove_prefix(1);
    }
    const auto argument = braced_argument(rest);
    if (!argument) continue;
    const std::string_view key = trim_whitespace(*argument);
    if (!key.empty()) keys.emplace(key);
  }
  return keys;
}

std::set<std::string> bib_entry_keys(std::string_view text) {
  std::set<std::string> keys;
  const auto pieces = split(text, '@');
  // Piece 0 is the text before the first @ and holds no entry.
  for (std::size_t p = 1; p < pieces.size(); ++p) {
    const std::string_view piece = pieces[p];
    std::size_t type_end = 0;
    while (type_end < piece.size()) {
      const char c = piece[type_end];
      const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
      if (!word) break;
      ++type_end;
    }
    const std::string_view type = piece.substr(0, type_end);
    if (type.empty() || ascii_equal_ignoring_case(type, "string") || ascii_equal_ignoring_case(type, "preamble") ||
        ascii_equal_ignoring_case(type, "comment"))
      continue;
    std::string_view rest = trim_start(piece.substr(type_end));
    if (!rest.starts_with('{') && !rest.starts_with('(')) continue;
    rest.remove_prefix(1);
    // The key ends at the first comma, brace or line end: "@book{knuth84, title" gives knuth84.
    const std::size_t end = rest.find_first_of(",}\n");
    const std::string_view key = trim_whitespace(rest.substr(0, end));
    if (key.empty() || has_whitespace(key)) continue;
    keys.emplace(key);
  }
  return keys;
}

std::string reference_digest(const fs::path& build_dir, const std::set<std::string>& keys) {
  Fnv1a hash;
  hash.mix(build_dir.native());
  hash.mix_separator();
  // The set is sorted, so the same keys give the same digest however they were found. The
  // separators keep {"ab", "c"} apart from {"a", "bc"}.
  for (const auto& key : keys) {
    hash.mix(key);
    hash.mix_separator();
  }
  return hash.hex();
}

std::optional<std::string> collect_reference_state(ReferenceMemory& memory, const fs::path& build_dir,
                                                   std::string_view job, std::string_view log,
                                                   const std::vector<fs::path>& bib_folders,
                                                   std::set<std::string>& keys) {
  AuxSummary aux = read_aux_files(build_dir, job);
  // Without a \bibdata line the citations and databases are taken from the .bcf instead, and the
  // .bbl below is read for \entry keys.
  if (!aux.bibtex) {
    const std::string bcf = read_text_or_empty(build_dir / (std::string(job) + ".bcf"));
    tag_contents(bcf, "<bcf:citekey", "</bcf:citekey>", [&](std::string_view key) { aux.cited.emplace(key); });
    tag_contents(bcf, "<bcf:datasource", "</bcf:datasource>",
                 [&](std::string_view name) { aux.databases.emplace_back(name); });
  }
  const std::set<std::string> bbl_keys =
      bbl_entry_keys(read_text_or_empty(build_dir / (std::string(job) + ".bbl")), aux.bibtex);

  std::set<std::string> log_citations;
  for (auto& name : undefined_names(log, "Citation"))
    if (name.find(',') == std::string::npos) log_citations.insert(std::move(name));

  std::vector<std::string> missing;
  for (const auto& key : aux.cited)
    if (!bbl_keys.contains(key)) missing.push_back(key);

  // The .bib files are opened only when something may be missing from the bibliography.
  if (aux.cite_all || !missing.empty() || !log_citations.empty()) {
    std::set<std::string> bib_keys;
    for (const auto& name : aux.databases) {
      const auto path = find_bib_file(name, bib_folders);
      if (!path) continue;
      if (const auto* file_keys = bib_file_keys(memory, *path)) bib_keys.insert(file_keys->begin(), file_keys->end());
    }
    // A missing key counts only if a .bib file defines it. A misspelled citation has no entry
    // anywhere, and another pass couldn't settle it.
    for (const auto& key : missing)
      if (bib_keys.contains(key)) keys.insert("cite:" + key);
    // A name the log calls undefined may already be in the .bbl; the run just hadn't used that
    // entry yet.
    for (const auto& name : log_citations)
      if (bib_keys.contains(name) || bbl_keys.contains(name)) keys.insert("log:" + name);
    // With everything cited, each .bib entry is expected in the .bbl.
    if (aux.cite_all)
      for (const auto& key : bib_keys)
        if (!bbl_keys.contains(key)) keys.insert("cite:" + key);
  }

  // Entries no longer cited mean the .bbl is out of date. With cite_all, uncited entries belong
  // there, so the check is skipped.
  if (aux.bibtex && !aux.cite_all)
    for (const auto& key : bbl_keys)
      if (!aux.cited.contains(key)) keys.insert("extra:" + key);

  // A label that the .aux defines but the log calls undefined can resolve on the next pass; one
  // that no .aux defines is left out. The first search avoids splitting the log for nothing.
  if (log.find("Reference") != std::string_view::npos)
    for (const auto& label : undefined_names(log, "Reference"))
      if (aux.labels.contains(label)) keys.insert("ref:" + label);

  if (keys.empty()) {
    // Once all is settled, the memory is emptied, so the same state can earn a pass again if it
    // comes back later.
    memory.seen_states.clear();
    return std::nullopt;
  }
  std::string digest = reference_digest(build_dir, keys);
  if (memory.seen_states.contains(digest)) return std::nullopt;
  return digest;
}

std::optional<std::string> collect_build_outputs(BuildContext& context, const BuildPaths& paths,
                                                 const fs::path& project) {
  const std::string log = read_build_log(paths.build_dir / (paths.job + ".log")).text;

  std::set<std::string> keys;
  if (!context.tectonic) {
    // The nomenclature is settled once the rc file's rule has copied the .nlo it processed.
    if (auto nlo = read_file_if_readable(paths.build_dir / (paths.job + ".nlo"))) {
      // A missing .nlo.built compares unequal as well, so a first nomenclature counts as
      // unsettled.
      if (read_file_if_readable(paths.build_dir / (paths.job + ".nlo.built")) != nlo) {
        Fnv1a hash;
        hash.mix(*nlo);
        hash.mix_separator();
        // The content is hashed into the key, so a changed .nlo makes a new state even if an
        // earlier one was already tried.
        keys.insert("nomencl:" + hash.hex());
      }
    }
  }
  // The shadow folder comes first, so its copy of a .bib file wins over the project's.
  const std::vector<fs::path> folders{paths.shadow_dir / paths.main_folder, project / paths.main_folder, project};
  // Taken after the log and the .nlo are read; it guards both the .bib cache and seen_states.
  std::lock_guard hold(context.references_lock);
  return collect_reference_state(context.references, paths.build_dir, paths.job, log, folders, keys);
}

void record_reference_state(BuildContext& context, const BuildPaths& paths, const fs::path& project,
                            const std::optional<std::string>& earlier) {
  // Called before the lock is taken, because it takes the same lock itself. It may also empty
  // seen_states, so both digests are added afterwards and `earlier` survives even when the extra
  // pass settled everything.
  const auto digest = collect_build_outputs(context, paths, project);
  std::lock_guard hold(context.references_lock);
  if (digest) context.references.seen_states.insert(*digest);
  if (earlier) context.references.seen_states.insert(*earlier);
}

}  // namespace vask
