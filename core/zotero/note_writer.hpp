// A card's text as Zotero note HTML: the note of a quote or note card (title, quotation,
// source link and Markdown note), an attachment's note and a web-link card's child note.
#pragma once

#include <string>
#include <string_view>

#include "core/research/card.hpp"
#include "core/zotero/item_data.hpp"

namespace vask::zotero {

// "&", "<", ">" and the double quote as entities; the apostrophe stays.
std::string escape_html(std::string_view text);
// One paragraph, its lines escaped and joined with "<br>".
std::string paragraph_html(std::string_view text);
// CommonMark with pipe tables and strikethrough, raw HTML passed through; trimmed at the end.
// Blank text gives the empty string.
std::string markdown_to_html(std::string_view markdown);
// {"note": the note's HTML}, or an empty object when the HTML is blank.
ItemData child_note_data(std::string_view note);
// The note HTML of a quote or note card, in the layout the reading side recognises: an h1
// title, then (quote cards only) the quotation and the source link, then the note.
std::string card_note_html(const Card& card);

}  // namespace vask::zotero
