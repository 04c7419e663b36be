// The picture's own document, snippet.tex: the main file's preamble rewritten so that the
// picture comes out as a tight page, with the report macros that write node positions into
// the log, followed by the body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pictures/snippet.hpp"

namespace vask {

// The optional and brace groups after a command name; ranges are of their contents.
struct CommandArguments {
  bool has_optional = false;
  std::size_t optional_begin = 0, optional_end = 0;
  bool has_brace = false;
  std::size_t brace_begin = 0, brace_end = 0;
  std::size_t start = 0;  // the backslash
  std::size_t end = 0;    // just after the last group found, or `after` without one
};

CommandArguments command_arguments(std::string_view text, std::size_t start, std::size_t after);

// The text before \begin{document} of snippet.tex.
std::string document_prefix(std::string_view preamble, const SnippetPlan& plan);

// The whole of snippet.tex; the body starts on line snippet_body_line(prefix).
std::string snippet_source(std::string_view prefix, std::string_view body);

// The number of the first body line in snippet_source(prefix, ...).
std::uint64_t snippet_body_line(std::string_view prefix);

// Package names without the ones that change the page layout.
std::vector<std::string> drop_layout_packages(const std::vector<std::string>& names);

// The font-size options ("11pt") of a class option list.
std::vector<std::string> size_options(std::string_view options);

// The class named by the first \documentclass ("article" without a brace group), or nullopt
// without one.
std::optional<std::string> preamble_document_class(std::string_view preamble);

// The six macro lines that report the picture's frame and nodes, 731 bytes.
extern const std::string_view kReportBlock;

}  // namespace vask
