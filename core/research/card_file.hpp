// The card file: a Markdown file whose front matter holds a card's fields one per line and
// whose body holds the quote ("> " lines) and the note. Meant to be edited by hand too, so the
// reader accepts the usual variations and keeps keys it does not know.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/research/card.hpp"

namespace vask {

std::string write_card_file(const Card& card);
// `text` is valid UTF-8 within the store's size limit.
Result<Card> parse_card_file(std::string_view text);

// A value as a front-matter line carries it: plain, or as a JSON string when plain text would
// read back differently.
std::string quote_yaml_value(std::string_view value);
std::string unquote_yaml_value(std::string_view raw);

// Runs of Unicode white space become one space; the ends are trimmed.
std::string collapse_whitespace(std::string_view text);

}  // namespace vask
