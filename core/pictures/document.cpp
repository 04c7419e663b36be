/*
 * Turns a main file's preamble into the head of a standalone document and puts a picture body
 * after it. document_prefix scans the preamble once, notes each replacement as a range in text
 * order, then splices them in and appends the report macros. snippet_source adds the body and
 * snippet_body_line computes where that body starts, so the two must agree on the layout line for
 * line. The scan is purely textual: comments and escaped characters are stepped over and no macro
 * is expanded.
 */
#include "core/pictures/document.hpp"

#include <algorithm>
#include <array>

#include "core/base/whitespace.hpp"

namespace vask {

// \vaskreport takes comma-separated node names and writes lines such as "VASK:n:A:c:x,y" in
// points. The axis ends and origin (ex, ey, o) are measured under the current transformation;
// \pgftransformreset must come after them and before the bounding box and node anchors. A name
// without a node writes nothing. The "VASK:" start is what read_marks looks for, so the two change
// together.
const std::string_view kReportBlock =
    "\\makeatletter\n"
    "\\def\\vask@emit#1#2{{\\pgf@process{#2}\\immediate\\write-1{VASK:#1:\\strip@pt\\pgf@x,\\strip@pt\\pgf@y}}}\n"
    "\\def\\vask@node#1{\\pgfutil@ifundefined{pgf@sh@ns@#1}{}{\\vask@emit{n:#1:sw}{\\pgfpointanchor{#1}{south "
    "west}}\\vask@emit{n:#1:ne}{\\pgfpointanchor{#1}{north east}}\\vask@emit{n:#1:c}{\\pgfpointanchor{#1}{center}}}}\n"
    "\\def\\vaskreport#1{{\\vask@emit{ex}{\\pgfpointtransformed{\\pgfpointxy{1}{0}}}\\vask@emit{ey}{"
    "\\pgfpointtransformed{\\pgfpointxy{0}{1}}}\\vask@emit{o}{\\pgfpointtransformed{\\pgfpointxy{0}{0}}}"
    "\\pgftransformreset\\vask@emit{sw}{\\pgfpointanchor{current bounding box}{south west}}\\vask@emit{ne}{"
    "\\pgfpointanchor{current bounding box}{north east}}\\@for\\vask@n:=#1\\do{\\expandafter\\vask@node"
    "\\expandafter{\\vask@n}}}}\n"
    "\\makeatother\n";

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Answers the position of the line feed itself, not the one after it, or the text's size when the
// comment runs to the end.
std::size_t skip_comment(std::string_view text, std::size_t at) {
  const auto line_end = text.find('\n', at);
  return line_end == std::string_view::npos ? text.size() : line_end;
}

std::size_t skip_space_and_comments(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    if (is_ascii_space(text[at])) {
      ++at;
    } else if (text[at] == '%') {
      at = skip_comment(text, at);
    } else {
      break;
    }
  }
  return at;
}

// The position of the bracket that closes the group opened at `open`, or npos.
std::size_t closing_bracket(std::string_view text, std::size_t open, char opening, char closing) {
  // Only the given bracket pair is counted; for "{a{b}c}" opened at 0 the depth goes 1, 2, 1, 0
  // and the answer is 6.
  int depth = 0;
  for (std::size_t at = open; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\') {
      // Steps over the escaped character, so "\}" doesn't close a group and "\%" doesn't start a
      // comment.
      ++at;
    } else if (c == '%') {
      at = skip_comment(text, at);
      if (at == text.size()) break;
    } else if (c == opening) {
      ++depth;
    } else if (c == closing) {
      if (--depth == 0) return at;
    }
  }
  return std::string_view::npos;
}

std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // "<=" lets the last part through when no comma follows it; start then becomes size + 1 and ends
  // the loop. Blank parts are dropped, so "a, ,b" gives a and b.
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view part = trim_whitespace(text.substr(start, comma - start));
    if (!part.empty()) out.emplace_back(part);
    start = comma + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ',';
    out += part;
  }
  return out;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A half-open range of the preamble and the text that takes its place; an empty text deletes the
// range.
struct Cut {
  std::size_t begin = 0, end = 0;
  std::string text;
};

// The ranges in `arguments` are offsets, so `text` must be the same view they were found in.
std::string class_of(std::string_view text, const CommandArguments& arguments) {
  if (!arguments.has_brace) return "article";
  return std::string(
      trim_whitespace(text.substr(arguments.brace_begin, arguments.brace_end - arguments.brace_begin)));
}

}  // namespace

CommandArguments command_arguments(std::string_view text, std::size_t start, std::size_t after) {
  CommandArguments out;
  out.start = start;
  out.end = after;
  std::size_t at = skip_space_and_comments(text, after);
  if (at < text.size() && text[at] == '[') {
    const auto close = closing_bracket(text, at, '[', ']');
    if (close == std::string_view::npos) return out;
    out.has_optional = true;
    out.optional_begin = at + 1;
    out.optional_end = close;
    out.end = close + 1;
    at = skip_space_and_comments(text, close + 1);
  }
  if (at < text.size() && text[at] == '{') {
    const auto close = closing_bracket(text, at, '{', '}');
    if (close == std::string_view::npos) return out;
    out.has_brace = true;
    out.brace_begin = at + 1;
    out.brace_end = close;
    out.end = close + 1;
  }
  return out;
}

// Names match exactly and keep their order; document_prefix compares the sizes before and after to
// see whether anything was dropped.
std::vector<std::string> drop_layout_packages(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (!is_one_of(name, {"crop", "lineno", "layout", "eso-pic", "vmargin", "geometry", "fullpage", "showframe",
                          "background", "draftwatermark"}))
      out.push_back(name);
  }
  return out;
}

std::vector<std::string> size_options(std::string_view options) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= options.size()) {
    auto comma = options.find(',', start);
    if (comma == std::string_view::npos) comma = options.size();
    const std::string_view part = trim_whitespace(options.substr(start, comma - start));
    // Whole digits must stand before "pt": "11pt, a4paper" gives "11pt", while "10.5pt" and
    // "fontsize=11pt" are passed over.
    if (part.ends_with("pt") &&
        std::all_of(part.begin(), part.end() - 2, [](char c) { return is_ascii_digit(c); }))
      out.emplace_back(part);
    start = comma + 1;
  }
  return out;
}

std::string document_prefix(std::string_view preamble, const SnippetPlan& plan) {
  std::vector<Cut> cuts;
  bool class_seen = false;
  std::size_t at = 0;
  while (at < preamble.size()) {
    const char c = preamble[at];
    if (c == '%') {
      at = skip_comment(preamble, at);
      continue;
    }
    if (c != '\\') {
      ++at;
      continue;
    }
    // A backslash before a non-letter is a two-character command. Skipping both keeps the "%" of
    // "\%" from hiding the rest of its line, and the second backslash of "\\" from starting a
    // command.
    if (at + 1 >= preamble.size() || !is_ascii_letter(preamble[at + 1])) {
      at += 2;
      continue;
    }
    const std::size_t start = at;
    std::size_t after = at + 1;
    while (after < preamble.size() && is_ascii_letter(preamble[after])) ++after;
    const std::string_view name = preamble.substr(start + 1, after - start - 1);
    // Scanning resumes after the name unless a branch moves further. Since `at` never falls behind
    // the end of a cut, the cuts stay in ascending order without overlap, which the splice below
    // depends on.
    at = after;

    if (is_one_of(name, {"geometry", "newgeometry", "includeonly", "savegeometry", "loadgeometry"})) {
      const auto arguments = command_arguments(preamble, start, after);
      cuts.push_back({start, arguments.end, ""});
      at = arguments.end;
    } else if (is_one_of(name, {"linenumbers", "restoregeometry", "runninglinenumbers", "pagewiselinenumbers"})) {
      cuts.push_back({start, after, ""});
    } else if (name == "pdfoutput" && plan.output_mode == 0) {
      // Takes in an optional "=" and the digits, with spaces or comments between, so "\pdfoutput =
      // 1" goes as a whole. It is cut in output mode 0 because that mode uses pgf's dvisvgm
      // driver, which works through DVI output.
      std::size_t end = skip_space_and_comments(preamble, after);
      if (end < preamble.size() && preamble[end] == '=') end = skip_space_and_comments(preamble, end + 1);
      while (end < preamble.size() && is_ascii_digit(preamble[end])) ++end;
      cuts.push_back({start, end, ""});
      at = end;
    } else if (name == "usepackage" || name == "RequirePackage") {
      const auto arguments = command_arguments(preamble, start, after);
      at = arguments.end;
      if (!arguments.has_brace) continue;
      const auto names = split_names(
          preamble.substr(arguments.brace_begin, arguments.brace_end - arguments.brace_begin));
      const auto kept = drop_layout_packages(names);
      // With nothing to drop, the command keeps its exact text, including spacing and comments
      // inside the braces.
      if (names.empty() || kept.size() == names.size()) continue;
      if (kept.empty()) {
        cuts.push_back({start, arguments.end, ""});
      } else {
        cuts.push_back({arguments.brace_begin, arguments.brace_end, join(kept)});
      }
    } else if (name == "documentclass" && !class_seen) {
      class_seen = true;
      const auto arguments = command_arguments(preamble, start, after);
      at = arguments.end;
      const std::string document_class = class_of(preamble, arguments);
      // A standalone class keeps its own options. class_seen is already set, so no second class
      // line is added at the top.
      if (document_class == "standalone") continue;
      // In class mode 0, "\documentclass[11pt,a4paper]{report}" becomes
      // "\documentclass[class=report,11pt,border=4pt]{standalone}"; in the other mode the class
      // option is article.
      std::vector<std::string> options{"class=" + (plan.class_mode == 0 ? document_class : std::string("article"))};
      if (arguments.has_optional) {
        for (auto& size : size_options(preamble.substr(arguments.optional_begin,
                                                        arguments.optional_end - arguments.optional_begin)))
          options.push_back(std::move(size));
      }
      options.emplace_back("border=4pt");
      cuts.push_back({start, arguments.end, "\\documentclass[" + join(options) + "]{standalone}"});
    }
  }

  std::string out;
  // pgf chooses its driver while loading, so this definition has to precede the class and
  // packages.
  if (plan.output_mode == 0) out += "\\def\\pgfsysdriver{pgfsys-dvisvgm.def}\n";
  if (!class_seen) out += "\\documentclass[border=4pt]{standalone}\n";
  std::size_t copied = 0;
  for (const auto& cut : cuts) {
    // Copies the untouched text between cuts. Cuts out of order would make this unsigned length
    // wrap around.
    out.append(preamble.substr(copied, cut.begin - copied));
    out += cut.text;
    copied = cut.end;
  }
  out.append(preamble.substr(copied));
  // Without a line feed, a preamble ending in a comment would swallow the first macro line.
  if (!out.ends_with('\n')) out += '\n';
  out += kReportBlock;
  return out;
}

namespace {

// Both functions below strip the prefix through this one, so the text and its line count can't
// drift apart.
std::string_view without_trailing_line_feeds(std::string_view prefix) {
  while (prefix.ends_with('\n')) prefix.remove_suffix(1);
  return prefix;
}

}  // namespace

std::string snippet_source(std::string_view prefix, std::string_view body) {
  std::string out(without_trailing_line_feeds(prefix));
  out += "\n\\begin{document}\n";
  out += body;
  out += "\n\\end{document}\n";
  return out;
}

// The line feeds plus 1 give the number of the last prefix line; one more line is \begin{document}
// and the next is the body. For "a\nb\n" that is 1 + 1 + 2 = 4. Any line added in snippet_source
// before the body must be counted here too.
std::uint64_t snippet_body_line(std::string_view prefix) {
  const std::string_view kept = without_trailing_line_feeds(prefix);
  return static_cast<std::uint64_t>(std::count(kept.begin(), kept.end(), '\n')) + 1 + 2;
}

std::optional<std::string> preamble_document_class(std::string_view preamble) {
  static constexpr std::string_view kCommand = "documentclass";
  for (std::size_t at = 0; at < preamble.size(); ++at) {
    if (preamble[at] == '%') {
      // Leaves `at` on the line feed, which the loop's own increment then passes.
      at = skip_comment(preamble, at);
      continue;
    }
    if (preamble[at] != '\\') continue;
    if (preamble.substr(at + 1, kCommand.size()) == kCommand) {
      const auto arguments = command_arguments(preamble, at, at + 1 + kCommand.size());
      return class_of(preamble, arguments);
    }
    // Together with the loop's increment this skips the character after the backslash, so "\%"
    // isn't read as a comment.
    ++at;
  }
  return std::nullopt;
}

}  // namespace vask
