/*
 * Builds note HTML along two routes: plain text fields go through escape_html, while Markdown goes
 * through cmark-gfm with raw HTML let through. card_note_html joins the two, so markup typed in a
 * title, quotation or link label shows as text, while in the card's note it takes effect. The
 * state that outlives a call here is the once flag around cmark's extension registration.
 */
#include "core/zotero/note_writer.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/zotero/map_text.hpp"

namespace vask::zotero {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte keeps UTF-8 intact, since no byte of a multi-byte character equals one of
  // these ASCII signs. Entities already in the text are escaped again, so escape a text once.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string paragraph_html(std::string_view text) {
  std::string out = "<p>";
  bool first = true;
  for (const auto line : split_lines(text)) {
    if (!first) out += "<br>";
    first = false;
    out += escape_html(line);
  }
  out += "</p>";
  return out;
}

namespace {

struct ParserFree {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// Must run before cmark_find_syntax_extension, which finds registered extensions only; the flag
// lets several threads call it.
void register_extensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

}  // namespace

std::string markdown_to_html(std::string_view markdown) {
  const std::string_view text = trim_text(markdown);
  if (text.empty()) return {};
  register_extensions();
  // Raw HTML passes through as CommonMark says; the renderer's default would drop it.
  const int options = CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE;
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(options));
  for (const char* name : {"table", "strikethrough"})
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), extension);
  cmark_parser_feed(parser.get(), text.data(), text.size());
  std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
  // The extension list belongs to the parser, so the parser has to outlive this call. The document
  // is declared after it and is therefore freed first.
  char* rendered = cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  std::string html(trim_text_end(rendered ? std::string_view(rendered) : std::string_view()));
  std::free(rendered);
  return html;
}

ItemData child_note_data(std::string_view note) {
  ItemData data = ItemData::object();
  set_item_field(data, "note", markdown_to_html(note));
  return data;
}

namespace {

std::string quotation_html(std::string_view quote) {
  std::string text;
  // Dropping the carriage return of each CR LF pair lets the search below see a blank line in such
  // text as two adjacent line feeds.
  for (std::size_t i = 0; i < quote.size(); ++i) {
    if (quote[i] == '\r' && i + 1 < quote.size() && quote[i + 1] == '\n') continue;
    text += quote[i];
  }
  std::string paragraphs;
  std::size_t start = 0;
  // A text ending in a gap leaves start equal to its size, which substr still accepts; the empty
  // piece is skipped and the loop breaks.
  while (start <= text.size()) {
    const std::size_t gap = text.find("\n\n", start);
    const std::string_view piece =
        trim_text(std::string_view(text).substr(start, gap == std::string::npos ? std::string::npos : gap - start));
    if (!piece.empty()) paragraphs += paragraph_html(piece);
    if (gap == std::string::npos) break;
    start = gap + 2;
  }
  return paragraphs;
}

// Makes an absent field and a blank one look alike to the caller.
std::string_view trimmed(const std::optional<std::string>& text) {
  return text ? trim_text(*text) : std::string_view();
}

}  // namespace

std::string card_note_html(const Card& card) {
  std::string html;
  if (const auto title = trimmed(card.title); !title.empty()) {
    html += "<h1>" + escape_html(title) + "</h1>\n";
  }
  if (card.kind == CardKind::quote) {
    if (const auto quote = trimmed(card.quote); !quote.empty()) {
      html += "<blockquote>" + quotation_html(quote) + "</blockquote>\n";
    }
    if (const auto url = trimmed(card.url); !url.empty()) {
      // The link is labelled with the site's name, or with the address itself when the site is
      // blank.
      const auto site = trimmed(card.site);
      html += "<p><a href=\"" + escape_html(url) + "\">" + escape_html(site.empty() ? url : site) + "</a></p>\n";
    }
  }
  html += markdown_to_html(card.note);
  return std::string(trim_text_end(html));
}

}  // namespace vask::zotero
