/*
 * Works out what the cursor is in by scanning bytes outward from it, within one line, so a brace
 * group opened on an earlier line isn't seen. `argument_at` walks left to the open brace and on to
 * the command name, which `kind_of` sorts into a kind. `command_at` needs only a backslash and
 * name characters. Both clamp the cursor to the line and return byte offsets.
 */
#include "apps/desktop/binaries/texlab/context.hpp"

#include <array>

#include "apps/desktop/binaries/texlab/source_text.hpp"

namespace vask::texlab {
namespace {

constexpr std::array<std::string_view, 7> kFileCommands = {
    "input", "include", "includegraphics", "subfile", "import", "bibliography", "addbibresource"};

// "@" belongs to macro names in package code, so \@title counts as one name.
bool is_name_char(char c) { return is_letter(c) || c == '@'; }

// Labels match by ending (\eqref, \pageref) and citations by "cite" anywhere (\textcite, \citep),
// which covers package variants without a list. File commands must match whole.
std::optional<ArgumentKind> kind_of(std::string_view command) {
  if (command == "begin" || command == "end") return ArgumentKind::environment;
  if (command.ends_with("ref")) return ArgumentKind::label;
  if (command.find("cite") != std::string_view::npos) return ArgumentKind::citation;
  for (auto name : kFileCommands)
    if (command == name) return ArgumentKind::file;
  return std::nullopt;
}

}  // namespace

std::optional<ArgumentContext> argument_at(std::string_view line, std::size_t cursor) {
  cursor = std::min(cursor, line.size());
  std::size_t open = cursor;
  while (true) {
    if (open == 0) return std::nullopt;
    const char c = line[--open];
    // A closed group to the left means the cursor is past the argument, as in "\ref{a}|".
    if (c == '}') return std::nullopt;
    if (c == '{') break;
  }
  // Back over optional arguments "[...]" and a star to the command's name.
  std::size_t at = open;
  // Runs once per bracket group, so "\cite[see][p. 3]{" still leads back to "cite".
  while (at > 0 && line[at - 1] == ']') {
    const auto bracket = line.rfind('[', at - 1);
    if (bracket == std::string_view::npos) return std::nullopt;
    at = bracket;
  }
  if (at > 0 && line[at - 1] == '*') --at;
  const std::size_t name_end = at;
  while (at > 0 && is_letter(line[at - 1])) --at;
  if (at == name_end || at == 0 || line[at - 1] != '\\') return std::nullopt;
  const std::string command(line.substr(at, name_end - at));
  const auto kind = kind_of(command);
  if (!kind) return std::nullopt;

  // In "\cite{a, b|c}" the comma at 7 moves the start to 8 and the space to 9; the end is the
  // brace at 11, giving "bc".
  std::size_t item_begin = open + 1;
  for (std::size_t i = open + 1; i < cursor; ++i)
    if (line[i] == ',') item_begin = i + 1;
  while (item_begin < cursor && (line[item_begin] == ' ' || line[item_begin] == '\t')) ++item_begin;
  std::size_t item_end = cursor;
  while (item_end < line.size() && line[item_end] != ',' && line[item_end] != '}') ++item_end;
  while (item_end > item_begin && (line[item_end - 1] == ' ' || line[item_end - 1] == '\t')) --item_end;
  return ArgumentContext{*kind, command, item_begin, item_end};
}

std::optional<CommandContext> command_at(std::string_view line, std::size_t cursor) {
  cursor = std::min(cursor, line.size());
  std::size_t begin = cursor;
  while (begin > 0 && is_name_char(line[begin - 1])) --begin;
  // A lone backslash passes with an empty name, which lets completion offer every command. Success
  // also guarantees that `name_begin` is at least 1.
  if (begin == 0 || line[begin - 1] != '\\') return std::nullopt;
  std::size_t end = cursor;
  while (end < line.size() && is_name_char(line[end])) ++end;
  return CommandContext{begin, end};
}

}  // namespace vask::texlab
