/*
 * Turns the text Pandoc writes to standard error into short notes for the user. parse_pandoc_log
 * splits it into entries, and translate_pandoc_warnings sorts the warnings among them by their
 * opening words or a telling phrase. Known kinds are collected first and worded once at the end,
 * so repeated warnings share one note. Anything unrecognised is cut to its first sentence and
 * passed on, which makes the order of the checks matter.
 */
#include "core/convert/warnings.hpp"

#include <glib.h>

#include <algorithm>

#include "core/base/whitespace.hpp"
#include "core/convert/tree.hpp"

namespace vask {

namespace {

bool starts_indented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// A linear search rather than a set, so texts keep the order in which they first appeared.
void add_distinct(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// The first character by its Unicode upper-case mapping, which may be longer ("ß" → "SS").
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  // UTF-8 continuation bytes have the form 10xxxxxx, so the loop takes in the whole first
  // character: two bytes for "é".
  std::size_t length = 1;
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
  const std::string first(text.substr(0, length));
  // g_utf8_strup needs valid UTF-8, so text with a broken first character is returned unchanged.
  if (!g_utf8_validate(first.data(), static_cast<gssize>(first.size()), nullptr)) return std::string(text);
  gchar* upper = g_utf8_strup(first.data(), static_cast<gssize>(first.size()));
  std::string out(upper);
  // GLib allocated the buffer, so it is released with g_free once `out` holds a copy.
  g_free(upper);
  out += text.substr(length);
  return out;
}

}  // namespace

std::vector<PandocLogEntry> parse_pandoc_log(std::string_view stderr_text) {
  std::vector<PandocLogEntry> entries;
  bool in_entry = false;
  std::size_t at = 0;
  // Empty text, or text ending in a newline, yields one last empty line, which just closes the
  // current entry.
  while (at <= stderr_text.size()) {
    auto end = stderr_text.find('\n', at);
    if (end == std::string_view::npos) end = stderr_text.size();
    std::string_view line = stderr_text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end + 1;
    const bool warning = line.starts_with("[WARNING]");
    if (warning || line.starts_with("[INFO]")) {
      // 9 and 6 are the lengths of "[WARNING]" and "[INFO]".
      const auto rest = line.substr(warning ? 9 : 6);
      entries.push_back({warning ? PandocLogEntry::Level::warning : PandocLogEntry::Level::info,
                         std::string(trim_whitespace(rest))});
      in_entry = true;
    } else if (in_entry && starts_indented(line) && !trim_whitespace(line).empty()) {
      // `in_entry` is set only after an entry was pushed, so back() has something to return.
      std::string& message = entries.back().message;
      // A tag standing alone on its line leaves the message empty, and then the first continuation
      // needs no blank before it.
      if (!message.empty()) message += ' ';
      message += trim_whitespace(line);
    } else {
      // A blank or unindented line ends the entry; indented lines after it belong to nothing and
      // are skipped.
      in_entry = false;
    }
    if (end == stderr_text.size()) break;
  }
  return entries;
}

std::vector<std::string> translate_pandoc_warnings(std::string_view stderr_text) {
  std::vector<std::string> resources, citations, labels, others;
  std::size_t formulas = 0;
  bool no_title = false;
  for (const auto& entry : parse_pandoc_log(stderr_text)) {
    if (entry.level != PandocLogEntry::Level::warning) continue;
    const std::string_view message = entry.message;
    // These warnings are left out of the notes altogether.
    if (message.starts_with("Deprecated") || message.starts_with("Could not determine image size") ||
        message.starts_with("Could not deduce format"))
      continue;
    if (constexpr std::string_view prefix = "Could not fetch resource "; message.starts_with(prefix)) {
      auto rest = message.substr(prefix.size());
      // Drops the reason after the colon: "fig.png: not found" becomes "fig.png". Without a colon,
      // find gives npos and substr keeps everything.
      rest = rest.substr(0, rest.find(':'));
      add_distinct(resources, std::string(trim_whitespace(rest)));
      continue;
    }
    if (constexpr std::string_view prefix = "Citeproc: citation "; message.starts_with(prefix)) {
      const auto rest = message.substr(prefix.size());
      // A citeproc message worded differently falls through to the checks below and can still
      // become a note of its own.
      if (const auto at = rest.find(" not found"); at != std::string_view::npos) {
        add_distinct(citations, std::string(trim_whitespace(rest.substr(0, at))));
        continue;
      }
    }
    if (message.starts_with("Could not convert TeX math")) {
      // Formulas are counted, not compared, so two identical failures count as two.
      ++formulas;
      continue;
    }
    if (constexpr std::string_view prefix = "Duplicate identifier '"; message.starts_with(prefix)) {
      const auto rest = message.substr(prefix.size());
      // Takes the text up to the closing quote; without one the message falls through as well.
      if (const auto at = rest.find('\''); at != std::string_view::npos) {
        add_distinct(labels, std::string(rest.substr(0, at)));
        continue;
      }
    }
    if (message.find("requires a nonempty <title>") != std::string_view::npos) {
      no_title = true;
      continue;
    }
    // Keeps the first sentence. The cut removes its full stop, which is added back below: "cannot
    // read x. Skipping" becomes "Cannot read x."
    auto sentence = trim_whitespace(message.substr(0, message.find(". ")));
    if (sentence.empty()) continue;
    std::string note = upper_first(sentence);
    if (!note.ends_with('.') && !note.ends_with('!') && !note.ends_with('?')) note += '.';
    add_distinct(others, std::move(note));
  }

  // From here the notes follow a fixed order of kinds, whatever the order in the log.
  std::vector<std::string> notes;
  if (!resources.empty()) {
    std::vector<std::string> quoted;
    for (const auto& name : resources) quoted.push_back("\"" + name + "\"");
    notes.push_back("Pandoc couldn't find " + join_names(quoted) + ", so it left " +
                    (resources.size() == 1 ? "it" : "them") + " out.");
  }
  if (!citations.empty()) {
    const bool one = citations.size() == 1;
    notes.push_back(std::string("The .bib files have no entry for ") + (one ? "the citation " : "the citations ") +
                    join_names(citations) + ". " + (one ? "It shows as a key" : "They show as keys") + " in the text.");
  }
  if (formulas > 0) {
    const bool one = formulas == 1;
    notes.push_back(std::to_string(formulas) + (one ? " formula" : " formulas") + " couldn't be converted and " +
                    (one ? "appears" : "appear") + " as LaTeX code.");
  }
  if (!labels.empty())
    notes.push_back("Two parts of the document share the label " + join_names(labels) +
                    ". Links to it go to the first one.");
  if (no_title) notes.push_back("The document has no title, so the file name stands in for it.");
  // The general notes come last, in log order.
  notes.insert(notes.end(), others.begin(), others.end());
  return notes;
}

}  // namespace vask
