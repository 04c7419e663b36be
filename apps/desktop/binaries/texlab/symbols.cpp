/*
 * Finds the names a LaTeX or BibTeX text defines in one forward pass, without expanding macros.
 * The LaTeX scan goes line by line over the text before a comment, takes each backslash word and,
 * when it is a known definer, reads the argument after it. The BibTeX scan carries a nesting depth
 * across lines and looks for an entry only at depth zero. Both work in byte offsets, which
 * range_in_line turns into UTF-16 columns when a symbol is stored.
 */
#include "apps/desktop/binaries/texlab/symbols.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vask::texlab {
namespace {

constexpr std::array kMacroDefiners = {
    std::string_view("newcommand"),         std::string_view("renewcommand"),
    std::string_view("providecommand"),     std::string_view("DeclareRobustCommand"),
    std::string_view("DeclareMathOperator"), std::string_view("NewDocumentCommand"),
    std::string_view("RenewDocumentCommand"), std::string_view("ProvideDocumentCommand"),
    std::string_view("DeclareDocumentCommand"), std::string_view("def"),
    std::string_view("gdef"),               std::string_view("edef"),
    std::string_view("xdef"),               std::string_view("let"),
};

constexpr std::array kEnvironmentDefiners = {
    std::string_view("newenvironment"),         std::string_view("renewenvironment"),
    std::string_view("NewDocumentEnvironment"), std::string_view("RenewDocumentEnvironment"),
    std::string_view("newtheorem"),
};

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::size_t skip_spaces(std::string_view line, std::size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at;
}

// A brace group starting at `at` ("{"), within the line: the bytes between the braces.
bool brace_argument(std::string_view line, std::size_t at, std::size_t& begin, std::size_t& end) {
  if (at >= line.size() || line[at] != '{') return false;
  const auto close = line.find('}', at + 1);
  if (close == std::string_view::npos) return false;
  begin = at + 1;
  end = close;
  return true;
}

// Bytes and columns part after non-ASCII text: in é\label{a} the name starts at byte 9 but at
// column 8.
Range range_in_line(int line_number, std::string_view line, std::size_t begin, std::size_t end) {
  return {{line_number, utf16_column(line, begin)}, {line_number, utf16_column(line, end)}};
}

// Narrows begin and end in place, so that the caller's range covers the same bytes as the returned
// text. For \label{ fig:a } they go from 7 and 14 to 8 and 13.
std::string_view trimmed(std::string_view text, std::size_t& begin, std::size_t& end) {
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The macro a definer names: "{\name}" or "\name" directly.
void read_defined_macro(std::string_view line, std::size_t at, int line_number, FileSymbols& out) {
  at = skip_spaces(line, at);
  if (at < line.size() && line[at] == '{') at = skip_spaces(line, at + 1);
  if (at >= line.size() || line[at] != '\\') return;
  std::size_t end = at + 1;
  while (end < line.size() && (is_letter(line[end]) || line[end] == '@')) ++end;
  if (end == at + 1 && end < line.size()) ++end;  // a one-character macro such as \!
  if (end == at + 1) return;
  // The name drops the backslash but the range keeps it: \newcommand{\foo} stores foo with bytes
  // 12 to 16.
  out.commands.push_back({std::string(line.substr(at + 1, end - at - 1)), range_in_line(line_number, line, at, end), {}});
}

}  // namespace

FileSymbols scan_latex(std::string_view text) {
  FileSymbols out;
  const auto lines = split_lines(text);
  for (std::size_t number = 0; number < lines.size(); ++number) {
    const std::string_view full = lines[number];
    // Only the tail is cut off, so an offset into line is equally valid in full.
    const std::string_view line = strip_comment(full);
    const int line_number = static_cast<int>(number);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\') continue;
      std::size_t end = i + 1;
      while (end < line.size() && is_letter(line[end])) ++end;
      // Without the extra step, the second backslash of \\label{x} would be taken for the start of
      // a label.
      if (end == i + 1) {
        ++i;  // an escaped character such as \{ or \\ starts nothing
        continue;
      }
      const std::string_view name = line.substr(i + 1, end - i - 1);
      std::size_t after = end;
      if (after < line.size() && line[after] == '*') ++after;
      if (name == "label" || one_of(name, kEnvironmentDefiners)) {
        std::size_t begin = 0, close = 0;
        if (brace_argument(line, skip_spaces(line, after), begin, close)) {
          const auto value = trimmed(line, begin, close);
          // A parameter (`\label{fig:#1}`) stands only in a definition's body: no name of the file.
          if (!value.empty() && value.find('#') == std::string_view::npos) {
            auto& list = name == "label" ? out.labels : out.environments;
            list.push_back({std::string(value), range_in_line(line_number, full, begin, close), {}});
          }
        }
      } else if (one_of(name, kMacroDefiners)) {
        read_defined_macro(line, after, line_number, out);
      }
      // Resumes right after the command word, not after its argument, so a \label in a macro's
      // body is still visited.
      i = end - 1;
    }
  }
  return out;
}

FileSymbols scan_bibtex(std::string_view text) {
  FileSymbols out;
  int line_number = 0;
  std::size_t line_start = 0;
  int depth = 0;
  char closer = '}';
  // Counts line feeds from where the last call stopped, so the whole scan counts each one at most
  // once. This relies on keys being met in ascending order.
  auto advance_to = [&](std::size_t at, std::size_t& from) {
    for (; from < at; ++from)
      if (text[from] == '\n') ++line_number, line_start = from + 1;
  };
  std::size_t counted = 0;  // bytes whose line feeds are counted in line_number
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (depth > 0) {
      if (c == '{') {
        ++depth;
      } else if (c == '}' || (c == ')' && closer == ')' && depth == 1)) {
        --depth;
      }
      continue;
    }
    if (c != '@') continue;
    std::size_t at = i + 1;
    while (at < text.size() && is_letter(text[at])) ++at;
    std::string type(text.substr(i + 1, at - i - 1));
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::tolower(ch); });
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (type.empty() || at >= text.size() || (text[at] != '{' && text[at] != '(')) continue;
    closer = text[at] == '{' ? '}' : ')';
    depth = 1;
    i = at;
    // The depth is already 1, so the body is skipped like that of an entry, along with any @
    // inside it.
    if (type == "string" || type == "preamble" || type == "comment") continue;
    std::size_t key_begin = at + 1;
    while (key_begin < text.size() && std::isspace(static_cast<unsigned char>(text[key_begin]))) ++key_begin;
    std::size_t key_end = key_begin;
    while (key_end < text.size() && text[key_end] != ',' && text[key_end] != '}' && text[key_end] != ')' &&
           !std::isspace(static_cast<unsigned char>(text[key_end])))
      ++key_end;
    if (key_end == key_begin) continue;
    advance_to(key_begin, counted);
    const auto line_end = text.find('\n', line_start);
    const std::string_view line = text.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
    out.citations.push_back({std::string(text.substr(key_begin, key_end - key_begin)),
                             range_in_line(line_number, line, key_begin - line_start, key_end - line_start), type});
    // The loop's increment lands on key_end itself, so a bracket right after the key, as in
    // @misc{k}, still reaches the depth count and closes the entry.
    i = key_end - 1;
  }
  return out;
}

}  // namespace vask::texlab
