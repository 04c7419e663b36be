/*
 * Writes a card as a text file with front matter and reads it back. The writer puts the fields
 * between two --- lines, then the quote as lines starting with >, then the note. The reader cuts
 * the file at the closing --- line, has read_entries turn the front lines into keys with a text or
 * a list, and picks out the known keys; other keys go to `extra`, from which the writer puts them
 * back. quote_yaml_value and unquote_yaml_value are counterparts, so a change to one needs a
 * matching change to the other.
 */
#include "core/research/card_file.hpp"

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "core/json/compact.hpp"
#include "core/base/whitespace.hpp"

namespace vask {
namespace {

// The card's own keys, hyphenated unlike the JSON ones. The reader keeps them out of `extra`, and
// the writer skips an `extra` entry with such a name, which would otherwise repeat a key.
constexpr std::array<std::string_view, 19> kKnownKeys = {
    "id",   "kind",  "title",  "url",    "site",        "description",   "image",  "file",        "created", "fetched",
    "fetch-failed", "library", "from", "cited", "zotero", "zotero-note", "zotero-fields", "topics", "connections"};

bool is_known_key(std::string_view key) {
  for (auto known : kKnownKeys)
    if (known == key) return true;
  return false;
}

// Reads the length from the lead byte: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte or
// a character cut off by the end counts as one byte, so callers always move forward and never pass
// the end. `at` must lie inside the text.
std::size_t code_point_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  return at + length > text.size() ? 1 : length;
}

bool is_white_code_point(std::string_view one) { return !one.empty() && trim_whitespace(one).empty(); }

std::string trimmed(std::string_view text) { return std::string(trim_whitespace(text)); }

// White space removed from the end only.
std::string_view trim_end(std::string_view text) {
  // Trims both ends, then uses the place where the trimmed view starts to keep the leading white
  // space: for "  a " the offset 2 plus the size 1 gives "  a".
  const std::string_view both = trim_whitespace(text);
  if (both.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(both.data() - text.data()) + both.size());
}

std::string replace_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Colons and spaces are excluded, so the first colon after such an id can only be the one that
// starts its note.
bool is_connection_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// At least one digit must stand before an exponent and one after it: "1.", ".5" and "1e5" are
// numbers, "." and "1e" aren't. A sign may come first, also before inf, infinity and nan.
bool reads_as_number(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  std::string rest;
  for (char c : v.substr(i)) rest += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (rest == "inf" || rest == "infinity" || rest == "nan") return true;
  const auto digit = [&](std::size_t at) { return at < v.size() && v[at] >= '0' && v[at] <= '9'; };
  std::size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == v.size();
}

// Tells whether bare text could be read back differently or as another YAML type: `yes`, `12` and
// `a: b` need quotes, `a:b` doesn't. White space at the ends would be trimmed on reading, and an
// empty value would look like a missing one.
bool needs_quotes(std::string_view v) {
  if (v.empty()) return true;
  if (trim_whitespace(v).size() != v.size()) return true;
  if (v.find_first_of("\t\n\r") != std::string_view::npos) return true;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(v.front()) != std::string_view::npos) return true;
  if (v.find(": ") != std::string_view::npos || v.find(" #") != std::string_view::npos) return true;
  if (v.back() == ':') return true;
  std::string lowered(v);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view word : {"~", "no", "on", "yes", "off", "true", "null", "false"})
    if (lowered == word) return true;
  if (reads_as_number(v)) return true;
  if (v.starts_with("0x")) return true;
  for (std::size_t i = 0; i < v.size();) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c < 32 || c == 127) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < v.size() && static_cast<unsigned char>(v[i + 1]) <= 0x9F) return true;
    i += code_point_length(v, i);
  }
  return false;
}

// Reads one JSON string at the start of `text`; the rest may hold only JSON white space.
std::optional<std::string> read_json_string(std::string_view text) {
  // The scan starts after the opening quote, which the caller has checked, and steps over the
  // character behind a backslash, so in "a\"b" the inner quote doesn't end the string.
  std::size_t end = 1;
  bool escaped = false;
  for (; end < text.size(); ++end) {
    if (escaped) {
      escaped = false;
    } else if (text[end] == '\\') {
      escaped = true;
    } else if (text[end] == '"') {
      break;
    }
  }
  if (end >= text.size()) return std::nullopt;
  for (char c : text.substr(end + 1))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  auto parsed = parse_json(text.substr(0, end + 1));
  if (!parsed || !parsed->is_string()) return std::nullopt;
  return parsed->get<std::string>();
}

// One key of the front matter. Once is_list is set, `items` counts and `value` is ignored, even if
// the key's own line had a value.
struct Entry {
  std::string key;
  std::string value;
  std::vector<std::string> items;
  bool is_list = false;
};

// Splits at commas outside quotes: `a, "b, c"` gives the two items `a` and `b, c`. The quotes are
// kept during the split because unquote_yaml_value needs them afterwards. Empty items are dropped,
// so `a,,b` also gives two.
std::vector<std::string> split_inline_list(std::string_view inner) {
  std::vector<std::string> items;
  std::string current;
  char open = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (open != 0) {
      current += c;
      // Inside double quotes a backslash takes the next character along, so \" doesn't close the
      // quote. Single quotes need no such case: a doubled one closes and opens again at once.
      if (open == '"' && c == '\\' && i + 1 < inner.size()) {
        current += inner[++i];
      } else if (c == open) {
        open = 0;
      }
    } else if (c == '"' || c == '\'') {
      open = c;
      current += c;
    } else if (c == ',') {
      items.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  items.push_back(std::move(current));
  std::vector<std::string> out;
  for (const auto& item : items) {
    std::string value = unquote_yaml_value(item);
    if (!value.empty()) out.push_back(std::move(value));
  }
  return out;
}

// An item belongs to the key read last and turns it into a list; with no key yet it is dropped. An
// empty item still makes a list, so `topics:` followed by a bare `-` is a list with no items.
void add_item(std::vector<Entry>& entries, std::string_view text) {
  if (entries.empty()) return;
  Entry& entry = entries.back();
  entry.is_list = true;
  std::string value = unquote_yaml_value(text);
  if (!value.empty()) entry.items.push_back(std::move(value));
}

std::vector<Entry> read_entries(const std::vector<std::string_view>& lines) {
  std::vector<Entry> entries;
  for (std::string_view line : lines) {
    const std::string_view text = trim_whitespace(line);
    if (text.empty() || text.front() == '#') continue;
    // Indented lines count only as list items, so nested keys are skipped. `text` isn't empty
    // here, which makes `line.front()` valid.
    if (line.front() == ' ' || line.front() == '\t') {
      if (text.front() == '-') add_item(entries, text.substr(1));
      continue;
    }
    if (text == "-" || text.starts_with("- ")) {
      add_item(entries, text.substr(1));
      continue;
    }
    // The first colon ends the key, so `title: a: b` has the key `title` and the value `a: b`.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    Entry entry;
    entry.key = trimmed(text.substr(0, colon));
    const std::string raw = trimmed(text.substr(colon + 1));
    if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') {
      entry.is_list = true;
      entry.items = split_inline_list(std::string_view(raw).substr(1, raw.size() - 2));
    } else {
      entry.value = unquote_yaml_value(raw);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void write_quoted(std::string& out, std::string_view value) { out += quote_yaml_value(value); }

}  // namespace

// Walks by whole code points, so that white space of more than one byte is recognised. A space is
// written only when the next visible character arrives, so none is left at the ends: "  a \n b "
// gives "a b".
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = code_point_length(text, i);
    const std::string_view one = text.substr(i, length);
    i += length;
    if (is_white_code_point(one)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += one;
  }
  return out;
}

std::string quote_yaml_value(std::string_view value) {
  if (!needs_quotes(value)) return std::string(value);
  // A double-quoted value takes JSON's escapes.
  std::string out;
  append_json_string(out, value);
  return out;
}

std::string unquote_yaml_value(std::string_view raw) {
  const std::string_view text = trim_whitespace(raw);
  if (text.empty()) return {};
  if (text.front() == '\'' && text.size() >= 2 && text.back() == '\'') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // Two single quotes stand for one, so the second is stepped over: 'it''s' gives it's.
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (text.front() == '"') {
    // Text that isn't one whole JSON string isn't refused; its outer quotes are stripped instead,
    // so `"a" b` gives `a" b`.
    if (auto parsed = read_json_string(text)) return *parsed;
    std::string_view stripped = text;
    while (!stripped.empty() && stripped.front() == '"') stripped.remove_prefix(1);
    while (!stripped.empty() && stripped.back() == '"') stripped.remove_suffix(1);
    return std::string(stripped);
  }
  return std::string(text);
}

// Empty fields are left out, so a missing title and a blank one give the same file. Except for
// zotero_fields, texts in the front matter are collapsed to one line, since the reader takes a key
// and its text from a single line.
std::string write_card_file(const Card& card) {
  std::string out = "---\n";
  const auto scalar = [&](std::string_view key, std::string_view value) {
    const std::string collapsed = collapse_whitespace(value);
    if (collapsed.empty()) return;
    out += key;
    out += ": ";
    write_quoted(out, collapsed);
    out += '\n';
  };
  const auto optional = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) scalar(key, *value);
  };
  scalar("id", card.id);
  scalar("kind", card_kind_text(card.kind));
  optional("title", card.title);
  optional("url", card.url);
  optional("site", card.site);
  optional("description", card.description);
  optional("image", card.image);
  optional("file", card.file);
  scalar("created", card.created);
  optional("fetched", card.fetched);
  optional("fetch-failed", card.fetch_failed);
  optional("library", card.library);
  optional("from", card.from);
  optional("cited", card.cited);
  optional("zotero", card.zotero);
  optional("zotero-note", card.zotero_note);
  if (card.zotero_fields) {
    // Opaque to us, so inner white space stays; a line break would break the line form.
    const std::string_view fields = trim_whitespace(*card.zotero_fields);
    // With a line break inside, the field is left out whole rather than altered.
    if (!fields.empty() && fields.find_first_of("\r\n") == std::string_view::npos) {
      out += "zotero-fields: ";
      write_quoted(out, fields);
      out += '\n';
    }
  }

  std::vector<std::string> topics;
  for (const auto& topic : card.topics) {
    std::string collapsed = collapse_whitespace(topic);
    if (!collapsed.empty()) topics.push_back(std::move(collapsed));
  }
  if (!topics.empty()) {
    out += "topics:\n";
    for (const auto& topic : topics) {
      out += "  - ";
      write_quoted(out, topic);
      out += '\n';
    }
  }

  std::vector<std::string> connections;
  std::set<std::string> seen;
  for (const auto& id : card.connections) {
    std::string collapsed = collapse_whitespace(id);
    // Duplicates are judged after collapsing, so "a  b" and "a b" are one connection, written at
    // the place of the first.
    if (collapsed.empty() || !seen.insert(collapsed).second) continue;
    connections.push_back(std::move(collapsed));
  }
  if (!connections.empty()) {
    out += "connections:\n";
    for (const auto& id : connections) {
      out += "  - ";
      std::string note;
      if (auto found = card.connection_notes.find(id); found != card.connection_notes.end())
        note = collapse_whitespace(found->second);
      // Only an id of the plain pattern can carry its note: the reader splits at the colon.
      if (!note.empty() && is_connection_id(id)) {
        out += id;
        out += ": ";
        write_quoted(out, note);
      } else {
        write_quoted(out, id);
      }
      out += '\n';
    }
  }

  for (const auto& [key, value] : card.extra) {
    const std::string name = collapse_whitespace(key);
    // A colon in the name would move the reader's split: `a:b` would come back as the key `a`.
    if (name.empty() || is_known_key(name) || name.find(':') != std::string::npos) continue;
    out += name;
    out += ": ";
    const std::string collapsed = collapse_whitespace(value);
    // The reader stores a list under an unknown key as bracketed text. In quotes it would be read
    // as plain text, not as a list, so it goes out bare.
    if (!value.empty() && value.front() == '[' && value.back() == ']') {
      out += collapsed;
    } else {
      write_quoted(out, collapsed);
    }
    out += '\n';
  }
  out += "---\n";

  if (card.quote) {
    const std::string_view quote = trim_end(*card.quote);
    if (!quote.empty()) {
      out += '\n';
      const std::string lines = replace_crlf(quote);
      std::size_t start = 0;
      while (true) {
        const std::size_t end = lines.find('\n', start);
        const std::string_view line = std::string_view(lines).substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A blank quote line still gets its marker, because the reader ends the quote at the first
        // line without one. "a\n\nb" becomes `> a`, `>`, `> b`.
        if (line.empty()) {
          out += ">\n";
        } else {
          out += "> ";
          out += line;
          out += '\n';
        }
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
  }
  // `note` is a view into note_lines, so that string has to be a named one that lives as long.
  const std::string note_lines = replace_crlf(card.note);
  const std::string_view note = trim_whitespace(note_lines);
  if (!note.empty()) {
    out += '\n';
    out += note;
    out += '\n';
  }
  return out;
}

Result<Card> parse_card_file(std::string_view text) {
  // These three bytes are the UTF-8 byte order mark, which would hide the opening --- line from
  // the checks below.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string_view rest;
  if (text.starts_with("---\n")) {
    rest = text.substr(4);
  } else if (text.starts_with("---\r\n")) {
    rest = text.substr(5);
  } else {
    return Error{"the file doesn't start with front matter (a line with ---)"};
  }

  std::vector<std::string_view> front;
  std::optional<std::string_view> body;
  std::size_t start = 0;
  while (start < rest.size()) {
    const std::size_t end = rest.find('\n', start);
    const std::string_view line = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // trim_end also takes off the \r of a CRLF line, but an indented --- doesn't close the front
    // matter.
    if (trim_end(line) == "---" && !line.empty() && line.front() == '-') {
      // A closing line at the very end of the file sets `body` to an empty view. That differs from
      // an unset `body`, which means that no closing line was found.
      body = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      break;
    }
    front.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!body) return Error{"the front matter has no closing --- line"};

  std::map<std::string, std::string, std::less<>> scalars;
  std::map<std::string, std::vector<std::string>, std::less<>> lists;
  Card card;
  for (auto& entry : read_entries(front)) {
    if (entry.key.empty()) continue;
    if (is_known_key(entry.key)) {
      if (entry.is_list) {
        // A known key that is repeated in the same form replaces the earlier one, while repeated
        // unknown keys are all kept, in file order.
        lists[entry.key] = std::move(entry.items);
      } else {
        scalars[entry.key] = std::move(entry.value);
      }
    } else if (entry.is_list) {
      // `extra` holds only strings, so an unknown list is turned into bracketed text: the items x
      // and yes give `[x, "yes"]`.
      std::string value = "[";
      for (std::size_t i = 0; i < entry.items.size(); ++i) {
        if (i) value += ", ";
        value += quote_yaml_value(entry.items[i]);
      }
      value += ']';
      card.extra.emplace_back(std::move(entry.key), std::move(value));
    } else {
      card.extra.emplace_back(std::move(entry.key), std::move(entry.value));
    }
  }

  // A blank value counts as missing, so a bare `id:` gives the same error as no id at all.
  const auto field = [&](std::string_view key) -> std::optional<std::string> {
    const auto found = scalars.find(key);
    if (found == scalars.end()) return std::nullopt;
    std::string value = trimmed(found->second);
    if (value.empty()) return std::nullopt;
    return value;
  };

  auto id = field("id");
  if (!id) return Error{"the front matter has no id"};
  card.id = std::move(*id);
  const auto kind_text = field("kind");
  if (!kind_text) return Error{"the front matter has no kind"};
  const auto kind = parse_card_kind(*kind_text);
  if (!kind) return Error{"\"" + *kind_text + "\" isn't a card kind Vask knows"};
  card.kind = *kind;
  card.title = field("title");
  card.url = field("url");
  card.site = field("site");
  card.description = field("description");
  card.image = field("image");
  card.file = field("file");
  card.created = field("created").value_or("");
  card.fetched = field("fetched");
  card.fetch_failed = field("fetch-failed");
  card.library = field("library");
  card.from = field("from");
  card.cited = field("cited");
  card.zotero = field("zotero");
  card.zotero_note = field("zotero-note");
  card.zotero_fields = field("zotero-fields");
  if (auto found = lists.find("topics"); found != lists.end()) card.topics = found->second;

  if (auto found = lists.find("connections"); found != lists.end()) {
    for (const auto& item : found->second) {
      std::string id_text;
      std::string note;
      const std::size_t colon = item.find(':');
      const std::string before = colon == std::string::npos ? std::string() : trimmed(std::string_view(item).substr(0, colon));
      // A colon that separates a note is followed by white space or ends the item, so a web
      // address ("https://...") stays one id.
      const bool separates = colon != std::string::npos &&
                             (colon + 1 == item.size() || item[colon + 1] == ' ' || item[colon + 1] == '\t');
      // `abc: see there` gives the id `abc` and the note `see there`. If the part before the colon
      // doesn't fit the id pattern, the whole item is the id.
      if (separates && is_connection_id(before)) {
        id_text = before;
        note = collapse_whitespace(unquote_yaml_value(std::string_view(item).substr(colon + 1)));
      } else {
        id_text = trimmed(item);
      }
      if (id_text.empty()) continue;
      bool taken = false;
      for (const auto& existing : card.connections) taken = taken || existing == id_text;
      // Leaving here also drops the repeated item's note: what the first one said stands.
      if (taken) continue;
      card.connections.push_back(id_text);
      if (!note.empty()) card.connection_notes[id_text] = std::move(note);
    }
  }

  std::string lines = replace_crlf(*body);
  // `remaining` looks into `lines`, so `lines` must not change from here on.
  std::string_view remaining = lines;
  while (!remaining.empty() && remaining.front() == '\n') remaining.remove_prefix(1);
  // Only a quote card has its > lines read as the quote; in other kinds they stay in the note. The
  // block ends at the first line without >, and the rest is the note.
  if (card.kind == CardKind::quote && remaining.starts_with(">")) {
    std::string quote;
    bool first = true;
    while (true) {
      const std::size_t end = remaining.find('\n');
      const std::string_view line = remaining.substr(0, end);
      if (line.empty() || line.front() != '>') break;
      if (!first) quote += '\n';
      first = false;
      // Takes off the marker and at most one space, so `>   a` keeps two spaces before the a.
      quote += line.starts_with("> ") ? line.substr(2) : line.substr(1);
      remaining = end == std::string_view::npos ? std::string_view() : remaining.substr(end + 1);
      if (end == std::string_view::npos) break;
    }
    card.quote = std::move(quote);
    card.note = trimmed(remaining);
  } else {
    card.note = std::string(trim_end(remaining));
  }
  return card;
}

}  // namespace vask
