/*
 * Walks, reads, copies and writes files for templates, and picks names and options out of LaTeX
 * source by scanning text instead of parsing TeX. The file functions report the first system error
 * they meet, and callers are left to clean up partial results. The LaTeX readers share one path:
 * strip the comments, find a command, then cut its groups with take_group, which also returns the
 * text after the group so that calls can be chained. Nothing is kept between calls.
 */
#include "core/templates/helpers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"

namespace vask {
namespace fs = std::filesystem;
namespace {

// Takes a code point, not a byte, and covers Unicode white space such as the no-break space (0xA0)
// and the ideographic space (0x3000).
bool is_white(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space character at `at`, 0 when there is none.
std::size_t white_at(std::string_view text, std::size_t at) {
  // `at` must be below text.size(). The lead byte gives the length, and a stray continuation byte
  // or a cut-off character gives 0, so malformed text counts as non-white and isn't read past its
  // end.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The mask drops the length bits of the lead byte. For the bytes C2 A0 the length is 2 and the
  // mask 0x1F, leaving 2; the loop then makes (2 << 6) | 0x20 = 0xA0, a no-break space, and the
  // result is 2.
  std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  return is_white(c) ? length : 0;
}

std::string_view skip_white(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = white_at(text, at);
    if (n == 0) break;
    at += n;
  }
  return text.substr(at);
}

// The words returned are never empty, which provides_class relies on when it looks at a word's
// first character.
std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t n = white_at(text, at)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it is cleared before the next word
      // starts.
      word.clear();
      at += n;
    } else {
      // Goes byte by byte even inside a longer character: its continuation bytes aren't white
      // space, so they follow into the same word.
      word += text[at++];
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters only, so the bytes of other UTF-8 characters stay intact and the locale
// plays no part.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The last component when it is a plain name (not "", ".", ".." or a root).
std::optional<std::string> plain_last(const fs::path& path) {
  const std::string& text = path.native();
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '/') --end;
  if (end == 0) return std::nullopt;
  const std::size_t slash = text.rfind('/', end - 1);
  const std::string name = text.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1));
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Appends to `out` without clearing it, and the recursion shares that list, so the file limit
// holds for the whole tree. On an error `out` keeps what was found so far. Symbolic links and
// special files are left out, because lstat doesn't follow links and only regular files and
// folders are handled.
TemplateStatus collect_tree_files(const fs::path& folder, const fs::path& root, unsigned depth,
                                  const FolderFilter& skip, std::vector<TreeFile>& out) {
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return template_io_error(folder, errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;  // a failing read ends the folder; such entries are skipped
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // Closed before the recursion, so a deep tree doesn't hold one open descriptor per level.
  dir.reset();
  // readdir gives no fixed order; sorting makes the result the same on each run over an unchanged
  // tree.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const fs::path full = folder / name;
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0) return template_io_error(full, errno);
    if (S_ISREG(info.st_mode)) {
      const fs::path relative = full.lexically_relative(root);
      // A path that isn't below `root` would start with ".."; the full path is stored in that
      // case.
      const bool below = !relative.empty() && *relative.begin() != "..";
      out.push_back({below ? relative : full, static_cast<std::uint64_t>(info.st_size)});
      // Checked after adding, so a tree with exactly kTreeFileLimit files still passes.
      if (out.size() > kTreeFileLimit)
        return TemplateError::message(to_utf8_lossy(root.native()) + " holds more than " +
                                      std::to_string(kTreeFileLimit) + " files. Pick a smaller folder.");
    } else if (S_ISDIR(info.st_mode)) {
      // Folders at the depth limit are passed over without an error. `skip` sees just the folder's
      // own name, not its path, and may be empty, in which case no folder is filtered.
      if (depth >= kTreeDepthLimit || (skip && skip(to_utf8_lossy(name)))) continue;
      auto inner = collect_tree_files(full, root, depth + 1, skip, out);
      if (!inner) return inner;
    }
  }
  return Unit{};
}

TemplateResult<std::string> read_text_capped(const fs::path& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return template_io_error(path, errno);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= kTextReadLimit) {
    // Reads at most one byte past the limit: enough to know the file is too large without loading
    // all of it, while a file of exactly the limit is accepted.
    const std::size_t want = std::min<std::size_t>(sizeof buffer, kTextReadLimit + 1 - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return template_io_error(path, error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (bytes.size() > kTextReadLimit)
    return TemplateError::message(file_name_string(path) + " is larger than 5 MB. Pick a smaller file.");
  return to_utf8_lossy(bytes);
}

// Gives the part after the last dot: "paper.tar.GZ" gives "gz". A leading dot doesn't start an
// extension, so ".bashrc" gives "", as does an extension that isn't valid UTF-8.
std::string extension_lower(const fs::path& path) {
  const auto name = plain_last(path);
  if (!name) return "";
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  const std::string extension = name->substr(dot + 1);
  if (!is_valid_utf8(extension)) return "";
  return lower_ascii(extension);
}

std::string file_name_string(const fs::path& path) {
  const auto name = plain_last(path);
  return name ? to_utf8_lossy(*name) : "";
}

// Cuts at the last dot only: "paper.tar.gz" gives "paper.tar", and ".latexmkrc" stays whole.
std::string file_stem_string(const fs::path& path) {
  const auto name = plain_last(path);
  if (!name) return "";
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return to_utf8_lossy(*name);
  return to_utf8_lossy(name->substr(0, dot));
}

// Creates missing parent folders and replaces an existing target. A failed copy may leave a
// partial target behind; create_project_from_template deals with that by removing the project.
TemplateStatus copy_file_into(const fs::path& from, const fs::path& to) {
  const fs::path parent = to.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return template_io_error(parent, error.value());
  }
  const int in = open_for_reading(from);
  if (in < 0) return template_io_error(from, errno);
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    const int error = errno;
    ::close(in);
    return template_io_error(from, error);
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return template_io_error(from, error);
  }
  int error = 0;
  char buffer[1 << 17];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno;
        // Leaves only the write loop; the test of `error` after it ends the read loop as well.
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    if (error) break;
  }
  // The mode given to open is reduced by the umask and ignored for an existing file, so the
  // source's permission bits are set explicitly: a script with mode 0755 stays executable.
  if (!error && ::fchmod(out, info.st_mode & 07777) != 0) error = errno;
  ::close(in);
  // close can report a write error that was held back until then, so its result counts unless an
  // earlier error is already recorded.
  if (::close(out) != 0 && !error) error = errno;
  if (error) return template_io_error(from, error);
  return Unit{};
}

// Expects a path relative to the template's root, since "top level" means that it contains no
// slash. Endings are compared in lower case, so "Paper.LOG" is dropped too.
bool keep_template_file(const std::set<std::string>& tex_stems, const fs::path& path) {
  const auto last = plain_last(path);
  const std::string name = last ? lower_ascii(to_utf8_lossy(*last)) : "";
  if (name == ".ds_store") return false;
  static const char* const build_endings[] = {".aux", ".log", ".fls", ".fdb_latexmk", ".synctex.gz", ".synctex",
                                              ".synctex(busy)", ".bbl", ".blg", ".out", ".toc"};
  for (const char* ending : build_endings)
    if (name.ends_with(ending)) return false;
  const std::string& text = path.native();
  const bool top_level = last && text.find('/') == std::string::npos;
  // A top-level PDF named after a .tex stem is taken as build output: with "paper" in tex_stems,
  // "paper.pdf" is dropped but "figures/paper.pdf" is kept. The stem is compared with its case,
  // the extension without.
  if (top_level && extension_lower(path) == "pdf" && tex_stems.contains(file_stem_string(path))) return false;
  return true;
}

// Keeps one output line per input line and ends each with "\n", even when the last had none. CRLF
// endings become "\n".
std::string strip_tex_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t cut = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\') {
        // Jumps over the escaped character, so "50\% off % note" is cut at the second percent sign
        // only. After "\\" a percent sign does start a comment, since the pair is used up first.
        ++i;
      } else if (line[i] == '%') {
        cut = i;
        break;
      }
    }
    out.append(line.substr(0, cut));
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Skips leading white space and returns the group's inside and the text after it, both as copies:
// "[a]{b}" gives "a" and "{b}". Groups don't nest; the first closing character ends one.
std::optional<std::pair<std::string, std::string>> take_group(std::string_view text, char open, char close) {
  const std::string_view rest = skip_white(text);
  if (rest.empty() || rest.front() != open) return std::nullopt;
  const std::size_t end = rest.find(close, 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(rest.substr(1, end - 1)), std::string(rest.substr(end + 1)));
}

std::optional<std::string> command_argument(std::string_view text, std::string_view command) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(command, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + command.size();
    std::string_view rest = text.substr(from);
    // A letter right after the match means a longer command name, so the search goes on behind it.
    if (!rest.empty() && ascii_letter(rest.front())) continue;
    // Declared outside the `if` because `rest` becomes a view of it and is still read afterwards.
    // "\documentclass[11pt]{article}" leaves "{article}" here, and the result is "article".
    std::string stepped;
    if (auto options = take_group(rest, '[', ']')) {
      stepped = std::move(options->second);
      rest = stepped;
    }
    if (auto group = take_group(rest, '{', '}')) return std::string(trim_whitespace(group->first));
  }
}

std::optional<std::string> read_documentclass(std::string_view text) {
  return command_argument(strip_tex_comments(text), "\\documentclass");
}

// Takes the description from the optional argument, minus date and version.
// "\ProvidesClass{x}[2020/01/02 v1.4 - Thesis class]" drops the first two words, leaves "- Thesis
// class" and returns "Thesis class". Without a bracket, or with nothing left, there is no result.
std::optional<std::string> provides_class(std::string_view text) {
  const std::string stripped = strip_tex_comments(text);
  const std::size_t at = stripped.find("\\ProvidesClass");
  if (at == std::string::npos) return std::nullopt;
  // 14 is the length of "\ProvidesClass" with its backslash.
  auto name = take_group(std::string_view(stripped).substr(at + 14), '{', '}');
  if (!name) return std::nullopt;
  auto bracket = take_group(name->second, '[', ']');
  if (!bracket) return std::nullopt;
  std::vector<std::string> words = split_white(bracket->first);
  std::size_t first = 0;
  if (first < words.size() && ascii_digit(words[first][0]) &&
      words[first].find_first_of("/-") != std::string::npos)
    ++first;
  if (first < words.size()) {
    const std::string& word = words[first];
    std::size_t i = (word[0] == 'v' || word[0] == 'V') ? 1 : 0;
    if (i < word.size() && ascii_digit(word[i]) &&
        std::all_of(word.begin() + static_cast<long>(i), word.end(),
                    [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '.' || c == '-'; }))
      ++first;
  }
  std::string joined;
  for (std::size_t i = first; i < words.size(); ++i) {
    if (!joined.empty()) joined += ' ';
    joined += words[i];
  }
  std::string_view result = joined;
  // Repeats until nothing changes, because removing a dash can uncover a space and the other way
  // round. `result` is a view of `joined`, so `joined` must stay unchanged here.
  for (;;) {
    const std::string_view before = result;
    result = trim_whitespace(result);
    while (!result.empty() && result.front() == '-') result.remove_prefix(1);
    while (!result.empty() && result.back() == '-') result.remove_suffix(1);
    if (result == before) break;
  }
  if (result.empty()) return std::nullopt;
  return std::string(result);
}

// Lists each option once, in the order of first declaration. It also reads the form
// "\DeclareOptionX[a]<b>{name}", where both groups before the name are optional.
std::vector<std::string> declared_options(std::string_view text) {
  const std::string stripped = strip_tex_comments(text);
  const std::string_view all = stripped;
  constexpr std::string_view command = "\\DeclareOption";
  std::vector<std::string> names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = all.find(command, from);
    if (at == std::string_view::npos) break;
    from = at + command.size();
    std::string_view rest = all.substr(from);
    std::string held;
    if (!rest.empty() && rest.front() == 'X') {
      rest.remove_prefix(1);
      if (auto group = take_group(rest, '[', ']')) {
        // take_group returned copies, so `held` can be replaced even though `rest` may be a view
        // of it; `rest` must then be pointed at the new contents.
        held = std::move(group->second);
        rest = held;
      }
      if (auto group = take_group(rest, '<', '>')) {
        held = std::move(group->second);
        rest = held;
      }
    } else if (!rest.empty() && ascii_letter(rest.front())) {
      continue;
    }
    // The starred form declares a handler for unknown options and has no name to list.
    if (skip_white(rest).starts_with('*')) continue;
    auto group = take_group(rest, '{', '}');
    if (!group) continue;
    const std::string name(trim_whitespace(group->first));
    // Names with a space, a brace, "#" or a backslash are macro code rather than plain option
    // names.
    if (name.empty() || name.find_first_of(" #\\{}") != std::string::npos) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Returns 0 or an errno. The parent folder must exist already, an existing file is emptied first,
// and empty `bytes` leave an empty file.
int write_whole_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : errno;
}

// Used while another error is already being reported, so a failure to remove the tree is dropped
// and the first error stays the one the user sees.
void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace vask
