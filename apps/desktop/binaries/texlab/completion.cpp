/*
 * Answers a completion request in two stages: `complete` works out what the cursor stands in, and
 * one of the `*_candidates` functions gathers the names that fit there. `answer` then filters them
 * by the typed word, ranks them, cuts the list and builds the JSON. The gatherers don't look at
 * the typed word. They put the project's own names before the built-in ones, and `answer` relies
 * on that order both for ranking and for choosing between duplicates. Columns arrive and leave in
 * UTF-16 units, while everything between works on bytes.
 */
#include "apps/desktop/binaries/texlab/completion.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "apps/desktop/binaries/texlab/builtins.hpp"
#include "apps/desktop/binaries/texlab/context.hpp"

namespace vask::texlab {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Completion item kinds of the protocol.
enum ItemKind { kFunction = 3, kClass = 7, kFile = 17, kReference = 18, kConstant = 21 };

// `label` is both the text shown and the text inserted. An empty `detail` is left out of the item.
struct Candidate {
  std::string label;
  int kind;
  std::string detail;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of UTF-8 text can be where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

json range_json(const Range& range) {
  return {{"start", {{"line", range.start.line}, {"character", range.start.character}}},
          {"end", {{"line", range.end.line}, {"character", range.end.character}}}};
}

// Works on the path's text alone. A document open outside the root shows with "..", so "/a/x.tex"
// under the root "/a/p" gives "../x.tex".
std::string relative_detail(const Project& project, const fs::path& path) {
  return path.lexically_relative(project.root()).generic_string();
}

// Prefix matches first, then matches anywhere in the label, each group in the order given.
json answer(std::vector<Candidate> candidates, std::string_view word, const Range& replace) {
  // An empty word is a prefix of every label, so right after "{" or a backslash nothing is
  // filtered out.
  const std::string needle = lower(word);
  // These point into `candidates`, which must not grow or move until the items are built.
  std::vector<const Candidate*> prefix, inside;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    // The first candidate with a label wins. The comparison respects case, so \Delta and \delta
    // both stay although matching ignores case.
    if (!seen.insert(candidate.label).second) continue;
    const std::string label = lower(candidate.label);
    if (label.starts_with(needle)) prefix.push_back(&candidate);
    else if (label.find(needle) != std::string::npos) inside.push_back(&candidate);
  }
  prefix.insert(prefix.end(), inside.begin(), inside.end());
  // Taken before the resize, which would hide it: 250 matches give 200 items marked incomplete,
  // exactly 200 give a complete list.
  const bool cut = prefix.size() > kMaxCompletionItems;
  if (cut) prefix.resize(kMaxCompletionItems);
  json items = json::array();
  char sort[24];
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto& candidate = *prefix[i];
    // Editors compare sortText as strings, so the rank is zero-padded: "00010" sorts after
    // "00002", while "10" would sort before "2".
    std::snprintf(sort, sizeof sort, "%05zu", i);
    json item = {{"label", candidate.label},
                 {"kind", candidate.kind},
                 {"sortText", sort},
                 {"textEdit", {{"range", range_json(replace)}, {"newText", candidate.label}}}};
    if (!candidate.detail.empty()) item["detail"] = candidate.detail;
    items.push_back(std::move(item));
  }
  return {{"isIncomplete", cut}, {"items", std::move(items)}};
}

bool has_extension(const fs::path& path, std::initializer_list<std::string_view> extensions) {
  const std::string extension = lower(path.extension().string());
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::vector<Candidate> file_candidates(const Project& project, std::string_view command) {
  std::vector<Candidate> out;
  for (const auto& file : project.files()) {
    std::string label = file.relative;
    if (command == "includegraphics") {
      if (!has_extension(file.path, {".png", ".jpg", ".jpeg", ".pdf", ".eps", ".svg"})) continue;
    } else if (command == "bibliography" || command == "addbibresource") {
      // The extension is known to be four bytes here, so the resize below can't underflow:
      // "refs/main.bib" becomes "refs/main".
      if (!has_extension(file.path, {".bib"})) continue;
      // \bibliography names its files without the extension.
      if (command == "bibliography") label.resize(label.size() - 4);
    } else {
      // The filter ignores case but the cut below doesn't: for \include, "ch/one.tex" is offered
      // as "ch/one", while "one.ltx" and "ONE.TEX" keep their extensions.
      if (!has_extension(file.path, {".tex", ".ltx"})) continue;
      // \include adds ".tex" itself.
      if (command == "include" && label.ends_with(".tex")) label.resize(label.size() - 4);
    }
    out.push_back({std::move(label), kFile, {}});
  }
  return out;
}

// Only `label` and `citation` make sense as `kind`; any value but `label` reads the citations. The
// detail joins the symbol's own detail, if it has one, and the file that defines it.
std::vector<Candidate> symbol_candidates(const Project& project, ArgumentKind kind) {
  std::vector<Candidate> out;
  project.for_each_source([&](const SourceFile& source) {
    const auto& symbols = kind == ArgumentKind::label ? source.symbols->labels : source.symbols->citations;
    for (const auto& symbol : symbols)
      out.push_back({symbol.name, kind == ArgumentKind::label ? kReference : kConstant,
                     symbol.detail.empty() ? relative_detail(project, source.path)
                                           : symbol.detail + ", " + relative_detail(project, source.path)});
  });
  return out;
}

std::vector<Candidate> environment_candidates(const Project& project) {
  std::vector<Candidate> out;
  project.for_each_source([&](const SourceFile& source) {
    for (const auto& symbol : source.symbols->environments)
      out.push_back({symbol.name, kClass, relative_detail(project, source.path)});
  });
  // Built-in names come last, so an environment the project defines under the same name wins in
  // `answer` and keeps the detail that names its file.
  for (auto name : builtin_environments()) out.push_back({std::string(name), kClass, {}});
  return out;
}

// Same order as for environments: a macro the project redefines shows its file, not the bare
// built-in entry.
std::vector<Candidate> command_candidates(const Project& project) {
  std::vector<Candidate> out;
  project.for_each_source([&](const SourceFile& source) {
    for (const auto& symbol : source.symbols->commands)
      out.push_back({symbol.name, kFunction, relative_detail(project, source.path)});
  });
  for (auto name : builtin_commands()) out.push_back({std::string(name), kFunction, {}});
  return out;
}

}  // namespace

json complete(const Project& project, std::string_view line, Position position) {
  const std::size_t cursor = byte_offset(line, position.character);
  // The range ends at the cursor, so text to its right stays. In "\ref{fig:a|" the word is "fig:a"
  // and the range covers those five characters.
  auto replace_from = [&](std::size_t begin) {
    return Range{{position.line, utf16_column(line, begin)}, {position.line, utf16_column(line, cursor)}};
  };
  // Arguments are tried first, since they need a known command around the cursor. In
  // "\textbf{\al|" there is none, so the lookup falls through to the command name "al".
  if (auto argument = argument_at(line, cursor)) {
    const auto word = line.substr(argument->item_begin, cursor - argument->item_begin);
    const auto range = replace_from(argument->item_begin);
    // Each kind returns, so a cursor inside a known argument never gets command names.
    switch (argument->kind) {
      case ArgumentKind::environment: return answer(environment_candidates(project), word, range);
      case ArgumentKind::label:
      case ArgumentKind::citation: return answer(symbol_candidates(project, argument->kind), word, range);
      case ArgumentKind::file: return answer(file_candidates(project, argument->command), word, range);
    }
  }
  if (auto command = command_at(line, cursor)) {
    const auto word = line.substr(command->name_begin, cursor - command->name_begin);
    return answer(command_candidates(project), word, replace_from(command->name_begin));
  }
  // Plain text gets an empty list marked complete, so the editor has no reason to ask again for
  // the same word.
  return {{"isIncomplete", false}, {"items", json::array()}};
}

}  // namespace vask::texlab
