// The BibTeX side of filling a Zotero item from a looked-up reference: one entry read into
// its fields, LaTeX text made plain, author and editor lists made creator objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vask::zotero {

struct BibtexEntry {
  std::string entry_type;                                   // lower-case ASCII, may be empty
  std::vector<std::pair<std::string, std::string>> fields;  // lower-case names, raw values
  bool operator==(const BibtexEntry&) const = default;
};

// The first entry of the text, or nothing when it holds none. Reading stops at the entry's
// closing delimiter, "}" or ")" after its opening one; macros and months stay as written.
std::optional<BibtexEntry> parse_bibtex_entry(std::string_view text);
// Accent commands, special letters, escapes, braces, ties and dashes as plain text, white
// space collapsed.
std::string latex_to_unicode(std::string_view text);
// The creators of the entry's first field of this name, each with `creator_type`.
std::vector<nlohmann::json> bibtex_creators(std::string_view bibtex, std::string_view field_name,
                                            std::string_view creator_type);
// Sets `key` to the text only when there is text; an empty one leaves the object alone.
void insert_text_field(nlohmann::json& object, std::string_view key, const std::optional<std::string>& text);

}  // namespace vask::zotero
