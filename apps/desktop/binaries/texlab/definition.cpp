/*
 * Finds where the name under the cursor is defined and shapes the places as JSON.
 * `find_definition` first asks for an argument and then for a command name. Labels, citation keys
 * and macros are matched exactly against the project's symbol lists, while included files are
 * looked up on disk. Unlike completion, it uses the whole item, including the part right of the
 * cursor.
 */
#include "apps/desktop/binaries/texlab/definition.hpp"

#include <array>
#include <system_error>

#include "apps/desktop/binaries/texlab/context.hpp"

namespace vask::texlab {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// For a file the range is left value-initialised, since the target is the file as a whole.
struct Target {
  fs::path path;
  Range range;
};

json range_json(const Range& range) {
  return {{"start", {{"line", range.start.line}, {"character", range.start.character}}},
          {"end", {{"line", range.end.line}, {"character", range.end.character}}}};
}

// `list` picks the member of FileSymbols to search, so one loop serves labels, citations and
// commands. A name defined several times gives one target for each definition, in path order.
std::vector<Target> find_symbol(const Project& project, std::string_view name,
                                std::vector<Symbol> FileSymbols::*list) {
  std::vector<Target> out;
  project.for_each_source([&](const SourceFile& source) {
    for (const auto& symbol : source.symbols->*list)
      if (symbol.name == name) out.push_back({source.path, symbol.range});
  });
  return out;
}

// The error_code overload keeps a missing or unreadable path from throwing; it just counts as no
// file.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The file an inclusion names, looked up beside the project folder and then beside the
// document, with the extensions TeX itself would try.
std::vector<Target> find_file(const Project& project, const fs::path& document, std::string_view command,
                              std::string_view name) {
  std::vector<std::string_view> extensions = {""};
  if (command == "includegraphics") extensions = {"", ".pdf", ".png", ".jpg", ".jpeg", ".eps"};
  else if (command == "bibliography" || command == "addbibresource") extensions = {"", ".bib"};
  else extensions = {"", ".tex"};
  // All extensions are tried in the project folder before the document's own, and the first hit
  // ends the search. For \input{ch} that is root/ch, root/ch.tex, then the same two beside the
  // document. An absolute name replaces the base in the "/" join.
  for (const auto& base : {project.root(), document.parent_path()}) {
    for (auto extension : extensions) {
      const fs::path candidate = (base / (std::string(name) + std::string(extension))).lexically_normal();
      if (is_file(candidate)) return {{candidate, {}}};
    }
  }
  return {};
}

}  // namespace

json find_definition(const Project& project, const fs::path& document, std::string_view line, Position position,
                     bool link_support) {
  const std::size_t cursor = byte_offset(line, position.character);
  std::vector<Target> targets;
  std::size_t origin_begin = 0, origin_end = 0;
  if (auto argument = argument_at(line, cursor)) {
    origin_begin = argument->item_begin;
    origin_end = argument->item_end;
    const auto name = line.substr(origin_begin, origin_end - origin_begin);
    // An empty item, as in \ref{}, names nothing and leaves the targets empty.
    if (!name.empty()) {
      switch (argument->kind) {
        case ArgumentKind::label: targets = find_symbol(project, name, &FileSymbols::labels); break;
        case ArgumentKind::citation: targets = find_symbol(project, name, &FileSymbols::citations); break;
        case ArgumentKind::file: targets = find_file(project, document, argument->command, name); break;
        // No lookup for environments: the targets stay empty and the answer is null.
        case ArgumentKind::environment: break;
      }
    }
  } else if (auto command = command_at(line, cursor)) {
    // Takes the backslash into the origin range. The subtraction can't underflow, because
    // `command_at` succeeds only after a backslash. The lookup below uses the name without it.
    origin_begin = command->name_begin - 1;
    origin_end = command->name_end;
    targets = find_symbol(project, line.substr(command->name_begin, command->name_end - command->name_begin),
                          &FileSymbols::commands);
  }
  if (targets.empty()) return nullptr;
  // The scan's byte offsets become UTF-16 columns again, as the protocol counts them.
  const Range origin{{position.line, utf16_column(line, origin_begin)}, {position.line, utf16_column(line, origin_end)}};
  json answer = json::array();
  for (const auto& target : targets) {
    // Only the link form can carry the origin range; a plain location has just the file and its
    // range.
    if (link_support) {
      answer.push_back({{"originSelectionRange", range_json(origin)},
                        {"targetUri", path_to_uri(target.path)},
                        {"targetRange", range_json(target.range)},
                        {"targetSelectionRange", range_json(target.range)}});
    } else {
      answer.push_back({{"uri", path_to_uri(target.path)}, {"range", range_json(target.range)}});
    }
  }
  return answer;
}

}  // namespace vask::texlab
