/*
 * Scans one BibTeX entry code point by code point and turns its raw values into plain text and
 * creator objects. The parser leaves inner braces and LaTeX commands in the values, because
 * splitting a list of names still depends on the braces; latex_to_unicode removes them afterwards.
 * bibtex_creators runs the whole path: parse, pick the field, split it into names, convert each
 * one and build its JSON. The functions share no mutable state.
 */
#include "core/zotero/bibtex.hpp"

#include <algorithm>
#include <cstdint>

#include "core/zotero/map_text.hpp"

namespace vask::zotero {

namespace {

using CodePoints = std::vector<std::uint32_t>;

CodePoints decode(std::string_view text) {
  CodePoints points;
  points.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = code_point_at(text, i);
    points.push_back(c);
    i += length;
  }
  return points;
}

// The range is half-open, and a `to` beyond the end is cut off at the last code point.
std::string encode(const CodePoints& points, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < points.size(); ++i) append_utf8(out, points[i]);
  return out;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

std::string trimmed_lower(const CodePoints& points, std::size_t from, std::size_t to) {
  return ascii_lower(std::string(trim_text(encode(points, from, to))));
}

}  // namespace

std::optional<BibtexEntry> parse_bibtex_entry(std::string_view input) {
  const CodePoints text = decode(input);
  const std::size_t n = text.size();
  std::size_t at = 0;
  while (at < n && text[at] != '@') ++at;
  if (at == n) return std::nullopt;
  const std::size_t type_start = at + 1;
  while (at < n && text[at] != '{' && text[at] != '(') ++at;
  if (at == n) return std::nullopt;
  // What closes the entry: the partner of its opening delimiter.
  const std::uint32_t close = text[at] == '{' ? '}' : ')';
  BibtexEntry entry{trimmed_lower(text, type_start, at), {}};
  while (at < n && text[at] != ',') ++at;
  // Without a comma there are no fields: "@Misc{key}" gives the type "misc" and an empty list.
  if (at == n) return entry;

  // `separator` is the index of the delimiter before the next field, so the name starts one past
  // it.
  std::size_t separator = at;
  while (true) {
    std::size_t equals = separator + 1;
    while (equals < n && text[equals] != '=' && text[equals] != '}' && text[equals] != close) ++equals;
    // A trailing comma ends here: in "year = 2020,}" the scan meets the brace before any "=".
    if (equals == n || text[equals] != '=') return entry;
    std::string name = trimmed_lower(text, separator + 1, equals);

    std::string value;
    std::size_t i = equals + 1;
    bool ended = false;
    // A value may be several pieces joined by "#", which are appended without a space: jan # "~1"
    // becomes jan~1.
    while (i < n) {
      const std::uint32_t c = text[i];
      if (is_white_code_point(c) || c == '#') {
        ++i;
      } else if (c == '"') {
        // A quote inside braces doesn't close the value, so "G{\"o}del" is read whole as
        // G{\"o}del.
        int depth = 0;
        std::size_t j = i + 1;
        while (j < n && !(text[j] == '"' && depth == 0)) {
          if (text[j] == '{') ++depth;
          if (text[j] == '}') --depth;
          ++j;
        }
        value += encode(text, i + 1, j);
        i = j < n ? j + 1 : n;
      } else if (c == '{') {
        // Only the outer pair is removed. {{Some Group}} yields {Some Group}, and is_corporate
        // later recognises the name by the braces that remain.
        int depth = 1;
        std::size_t j = i + 1;
        for (; j < n; ++j) {
          if (text[j] == '{') ++depth;
          if (text[j] == '}' && --depth == 0) break;
        }
        value += encode(text, i + 1, j);
        // An unclosed value takes the rest of the input; `ended` then stays false and the field is
        // still stored.
        i = j < n ? j + 1 : n;
      } else if (c == ',' || c == '}' || c == close) {
        ended = true;
        break;
      } else {
        // A bare word such as 2020 or jan. The branches above have ruled out its stop characters
        // for the first code point, so the loop advances at least once.
        std::size_t j = i;
        while (j < n && !is_white_code_point(text[j]) && text[j] != '#' && text[j] != ',' && text[j] != '}' &&
               text[j] != close)
          ++j;
        value += encode(text, i, j);
        i = j;
      }
    }
    entry.fields.emplace_back(std::move(name), std::move(value));
    // `ended` must be tested first: when the input has run out, i equals n and text[i] would be
    // out of range.
    if (!ended || text[i] == close) return entry;
    separator = i;
  }
}

namespace {

bool is_letter(std::uint32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (c < 0xAA || is_white_code_point(c) || c == 0xFFFD) return false;
  // Without a Unicode table at hand: Latin-1's signs, general punctuation, symbols, arrows,
  // box drawing and CJK punctuation are not letters; the rest of the scripts are.
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  // The multiplication and division signs stand among the Latin-1 letters.
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xFE30 && c <= 0xFE6F) return false;
  // Full-width signs and digits; the full-width letters start right after, at U+FF21.
  if (c >= 0xFF00 && c <= 0xFF20) return false;
  return true;
}

// `letters` and `results` are parallel: the letter at one index becomes the result at the same
// index, so both must have the same length.
struct Accent {
  char mark;
  std::u32string_view letters;
  std::u32string_view results;
};

constexpr Accent kAccents[] = {
    {'"', U"aeiouyAEIOU", U"äëïöüÿÄËÏÖÜ"},   {'\'', U"aeiouyAEIOUc", U"áéíóúýÁÉÍÓÚć"},
    {'`', U"aeiouAEIOU", U"àèìòùÀÈÌÒÙ"},     {'^', U"aeiouAEIOU", U"âêîôûÂÊÎÔÛ"},
    {'~', U"anoANO", U"ãñõÃÑÕ"},
};

// For "^" and "e" the letter is found at index 1, which gives "ê". An unknown mark or an unlisted
// letter returns the letter unchanged, so no text is lost.
std::uint32_t accented(std::uint32_t mark, std::uint32_t letter) {
  for (const auto& accent : kAccents) {
    if (static_cast<std::uint32_t>(accent.mark) != mark) continue;
    const auto at = accent.letters.find(static_cast<char32_t>(letter));
    return at == std::u32string_view::npos ? letter : accent.results[at];
  }
  return letter;
}

// An empty result makes an unknown command vanish while its argument stays: \emph{word} becomes
// word, since the braces are skipped separately.
std::string special_letter(const std::string& name) {
  if (name == "l") return "ł";
  if (name == "o") return "ø";
  if (name == "ss") return "ß";
  if (name == "aa") return "å";
  if (name == "ae") return "æ";
  return {};
}

}  // namespace

std::string latex_to_unicode(std::string_view input) {
  const CodePoints text = decode(input);
  const std::size_t n = text.size();
  std::string out;
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t c = text[i];
    if (c == '{' || c == '}') {
      ++i;
    } else if (c == '~') {
      out += ' ';
      ++i;
    } else if (c != '\\') {
      append_utf8(out, c);
      ++i;
    } else if (i + 1 == n) {
      // A backslash at the very end has nothing to act on and is dropped; this test also protects
      // the read of text[i + 1] below.
      ++i;
    } else if (const std::uint32_t x = text[i + 1];
               x == '#' || x == '$' || x == '%' || x == '&' || x == '_' || x == '{' || x == '}') {
      append_utf8(out, x);
      i += 2;
    } else if (is_letter(x)) {
      std::size_t j = i + 1;
      while (j < n && is_letter(text[j])) ++j;
      out += special_letter(encode(text, i + 1, j));
      i = j;
    } else {
      // An accent command: the mark, an optional "{", the base letter, its "}".
      i += 2;
      // Both \"o and \"{o} give "ö". A mark without an accent table leaves the letter plain, so
      // data\-base becomes database.
      const bool braced = i < n && text[i] == '{';
      if (braced) ++i;
      if (i < n && is_letter(text[i])) {
        append_utf8(out, accented(x, text[i]));
        ++i;
      }
      if (braced && i < n && text[i] == '}') ++i;
    }
  }
  std::string dashed;
  for (std::size_t i = 0; i < out.size();) {
    // The longer run has to be tested first, or "---" would become a dash followed by a hyphen.
    // Working on bytes is fine here, because "-" never occurs inside a multi-byte UTF-8 sequence.
    if (out.compare(i, 3, "---") == 0) {
      dashed += "\u2013";
      i += 3;
    } else if (out.compare(i, 2, "--") == 0) {
      dashed += "\u2013";
      i += 2;
    } else {
      dashed += out[i++];
    }
  }
  return join_words(dashed);
}

namespace {

std::vector<std::string> split_at_and(std::string_view text, bool watch_braces) {
  std::vector<std::string> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (watch_braces && text[i] == '{') ++depth;
    if (watch_braces && text[i] == '}') --depth;
    if (depth == 0 && text.compare(i, 5, " and ") == 0) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 5;
      // Together with the loop's own step this lands on `start`: for "A and B" the match is at 1,
      // and the scan goes on at 6.
      i += 4;
    }
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

// The comma form is tried first: "Last, First" splits at its first comma, "First Middle Last" at
// its last space. A single word goes into "name", with no first or last name.
nlohmann::json person(std::string_view type, std::string_view piece) {
  nlohmann::json creator = {{"creatorType", type}};
  if (const std::size_t comma = piece.find(','); comma != std::string_view::npos) {
    creator["lastName"] = std::string(trim_text(piece.substr(0, comma)));
    creator["firstName"] = std::string(trim_text(piece.substr(comma + 1)));
  } else if (const std::size_t space = piece.rfind(' '); space != std::string_view::npos) {
    creator["firstName"] = std::string(trim_text(piece.substr(0, space)));
    creator["lastName"] = std::string(trim_text(piece.substr(space + 1)));
  } else {
    creator["name"] = std::string(piece);
  }
  return creator;
}

bool is_corporate(std::string_view part) {
  // The size test comes first because front() and back() need a non-empty part.
  if (part.size() < 2 || part.front() != '{' || part.back() != '}') return false;
  const std::string_view inner = part.substr(1, part.size() - 2);
  return std::count(inner.begin(), inner.end(), '{') == std::count(inner.begin(), inner.end(), '}');
}

}  // namespace

std::vector<nlohmann::json> bibtex_creators(std::string_view bibtex, std::string_view field_name,
                                            std::string_view creator_type) {
  std::vector<nlohmann::json> creators;
  const auto entry = parse_bibtex_entry(bibtex);
  if (!entry) return creators;
  // Names were lowered by the parser, so `field_name` must be lower-case to match.
  const auto field = std::find_if(entry->fields.begin(), entry->fields.end(),
                                  [&](const auto& pair) { return pair.first == field_name; });
  if (field == entry->fields.end()) return creators;
  for (const auto& raw : split_at_and(field->second, true)) {
    const std::string part = join_words(raw);
    // The closing "and others" of a shortened list is no person and gives no creator.
    if (part.empty() || part == "others") continue;
    if (is_corporate(part)) {
      creators.push_back({{"creatorType", creator_type}, {"name", latex_to_unicode(part)}});
      continue;
    }
    // The second split finds separators the first one missed, such as an "and" next to a line
    // break or tied with "~", which are ordinary spaces by now.
    for (const auto& piece : split_at_and(latex_to_unicode(part), false)) {
      const std::string_view trimmed = trim_text(piece);
      if (trimmed.empty() || trimmed == "others") continue;
      creators.push_back(person(creator_type, trimmed));
    }
  }
  return creators;
}

void insert_text_field(nlohmann::json& object, std::string_view key, const std::optional<std::string>& text) {
  if (text && !text->empty()) object[std::string(key)] = *text;
}

}  // namespace vask::zotero
