// Where the cursor stands in a line of LaTeX: inside the braces of a command whose argument
// names an environment, a label, a citation key or a file, or on a command name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vask::texlab {

enum class ArgumentKind { environment, label, citation, file };

struct ArgumentContext {
  ArgumentKind kind;
  std::string command;       // without the backslash: "includegraphics"
  std::size_t item_begin;    // byte where the comma-separated item under the cursor starts
  std::size_t item_end;      // byte where it ends (the next "," or "}", else the line's end)
};

// The argument whose open brace group holds `cursor` (a byte offset into `line`).
std::optional<ArgumentContext> argument_at(std::string_view line, std::size_t cursor);

struct CommandContext {
  std::size_t name_begin;  // byte after the backslash
  std::size_t name_end;    // end of the name's letters (past the cursor when it sits inside)
};

// The command name that the cursor is in or right after, e.g. "\sec|".
std::optional<CommandContext> command_at(std::string_view line, std::size_t cursor);

}  // namespace vask::texlab
