/*
 * Reads back the text of a TeX or dvisvgm run: marks, the SVG, and the first error.
 * extract_tex_error splits the text into lines, takes the first one match_error accepts, gathers
 * its continuation and the quoted source, and then converts the line number from snippet.tex to
 * the body. That conversion uses snippet_body_line, so it needs the very prefix the document was
 * made from.
 */
#include "core/pictures/log_reading.hpp"

#include <cstdint>
#include <optional>

#include "core/base/whitespace.hpp"
#include "core/pictures/document.hpp"

namespace vask {
namespace {

// The lines are views into `text`, which must outlive them. A carriage return is dropped only
// before a line feed, and a final line feed adds no empty line: "a\r\nb\n" gives a and b.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Decimal, an optional "+", 64 bits at most.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum can't wrap: after 1844674407370955161 a digit 5 still
    // fits and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct ErrorLine {
  std::string message;
  std::optional<std::uint64_t> line;  // in snippet.tex
  bool other_file = false;           // the error lies in a file the preamble loads
};

constexpr std::string_view kFileMarker = "snippet.tex:";

// "{file}:{line}: {message}" as -file-line-error writes it; the file name has no spaces.
std::optional<ErrorLine> file_error(std::string_view line) {
  // Tries each colon until a number stands between it and the next. "./my.sty:7: Undefined control
  // sequence." matches at once; "C:/my.sty:7: ..." matches at the second colon. The number itself
  // is dropped because it counts lines of another file.
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
    const std::string_view file = line.substr(0, colon);
    // Turns down ordinary log prose such as "LaTeX Warning: ...", whose text before the colon has
    // a space.
    if (file.empty() || file.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    const auto next = line.find(':', colon + 1);
    if (next == std::string_view::npos) return std::nullopt;
    if (parse_unsigned(line.substr(colon + 1, next - colon - 1)))
      return ErrorLine{std::string(trim_whitespace(line.substr(next + 1))), std::nullopt, true};
  }
  return std::nullopt;
}

std::optional<ErrorLine> match_error(std::string_view line) {
  // Must come before file_error, which would also accept "./snippet.tex:12: ..." and blame another
  // file. The marker may stand anywhere in the line, so a leading path does no harm.
  if (const auto marker = line.find(kFileMarker); marker != std::string_view::npos) {
    const std::string_view rest = line.substr(marker + kFileMarker.size());
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
      if (auto number = parse_unsigned(rest.substr(0, colon)))
        return ErrorLine{std::string(trim_whitespace(rest.substr(colon + 1))), number, false};
    }
  }
  if (line.size() > 1 && line.starts_with("! "))
    return ErrorLine{std::string(trim_whitespace(line.substr(2))), std::nullopt, false};
  // An error of a class or package file is the preamble's: the next plan may get past it.
  return file_error(line);
}

// `piece` must not be empty, or the search would find it at the same place forever.
void remove_all(std::string& text, std::string_view piece) {
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

}  // namespace

std::vector<std::string> read_marks(std::string_view log) {
  std::vector<std::string> marks;
  for (const auto line : split_lines(log)) {
    // "VASK:ex:28.45274,0.0" gives the mark "ex:28.45274,0.0".
    if (line.size() >= 5 && line.starts_with("VASK:")) marks.emplace_back(line.substr(5));
  }
  return marks;
}

std::string svg_from_output(std::string_view svg_file) {
  // Text without an "<svg" comes back whole, not empty.
  const auto at = svg_file.find("<svg");
  return std::string(at == std::string_view::npos ? svg_file : svg_file.substr(at));
}

SnippetError extract_tex_error(std::string_view text, std::string_view prefix) {
  const auto lines = split_lines(text);
  std::size_t index = 0;
  std::optional<ErrorLine> found;
  for (; index < lines.size() && !found; ++index) found = match_error(lines[index]);
  if (!found) return SnippetError{std::nullopt, "The picture didn't build.", std::nullopt, false};
  // The loop increments once more after the match, so the matching line is one back.
  const std::size_t at = index - 1;

  std::string message = std::move(found->message);
  // TeX breaks long messages across lines, so up to three more are joined on. A full stop, an
  // empty line or the "l." line ends the message.
  for (std::size_t next = at + 1; next <= at + 3 && next < lines.size(); ++next) {
    if (message.ends_with('.') || lines[next].empty() || lines[next].starts_with("l.")) break;
    message += ' ';
    message += trim_whitespace(lines[next]);
  }

  std::optional<std::string> context;
  std::optional<std::uint64_t> line = found->line;
  // Looks up to eleven lines ahead for TeX's quote, such as "l.12 \foo", and stops at the first
  // one.
  for (std::size_t next = at + 1; next <= at + 11 && next < lines.size(); ++next) {
    const std::string_view candidate = lines[next];
    if (candidate.size() < 2 || !candidate.starts_with("l.")) continue;
    const auto space = candidate.find(' ');
    if (space != std::string_view::npos) {
      const std::string_view quoted = trim_whitespace(candidate.substr(space + 1));
      if (!quoted.empty()) context = std::string(quoted);
      // The number in "l.12" fills in for errors of the "! " form, which carry none. For an error
      // in another file it would count that file's lines, so it is left out.
      if (!line && !found->other_file) line = parse_unsigned(candidate.substr(2, space - 2));
    }
    break;
  }

  while (message.starts_with("LaTeX Error: ")) message.erase(0, 13);
  remove_all(message, "See the LaTeX manual or LaTeX Companion for explanation.");
  remove_all(message, "Type  H <return>  for immediate help.");
  // Taking the help sentences out can leave spaces at the ends.
  message = std::string(trim_whitespace(message));

  SnippetError error{std::nullopt, std::move(message), std::move(context), false};
  if (found->other_file) {
    error.preamble = true;
  } else if (line) {
    const std::uint64_t first = snippet_body_line(prefix);
    if (*line >= first) {
      error.line = *line - first + 1;
    } else {
      error.preamble = true;
    }
  }
  return error;
}

}  // namespace vask
