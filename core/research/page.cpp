/*
 * Reduces an HTML page to a capture (title, description, site, links and text blocks) and renders
 * a capture as Markdown. The tokenizer drives a sink through start tags, text and end tags; the
 * sink keeps a stack of open elements and one text buffer, and cuts the text into blocks that
 * remember which content roots enclosed them. After the last token `finish` must run, or trailing
 * text is lost. The blocks are then narrowed to the best content root, and metadata is picked from
 * the collected meta and link tags in a fixed order of preference.
 */
#include "core/research/page.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>

#include "core/base/utf8.hpp"
#include "core/html/tokenizer.hpp"
#include "core/http/url.hpp"

namespace vask {
namespace {

// Apart from br, which start_tag handles by itself, opening or closing one of these ends the text
// block being collected, while an inline tag leaves it running. Names in this and the other tag
// tables may have at most 10 letters, because tag_flags files them by length in an 11-slot table.
constexpr std::array<std::string_view, 30> kBlockTags = {
    "p",  "div", "section", "article", "main", "h1",         "h2", "h3", "h4",     "h5",
    "h6", "li",  "ul",      "ol",      "blockquote", "pre",  "table", "tr", "td", "th",
    "dl", "dt",  "dd",      "figure",  "figcaption", "header", "hr", "br", "body", "caption"};

template <std::size_t N>
bool among(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 20> kSkippedByName = {
    "svg", "nav", "math", "form", "head", "style", "aside", "video", "audio", "script",
    "footer", "button", "select", "iframe", "canvas", "dialog", "object", "noscript", "template", "textarea"};

constexpr std::array<std::string_view, 14> kEmptyElements = {
    "br", "hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input", "param", "track", "source"};

enum TagFlag : unsigned {
  kBlock = 1,
  kSkipped = 2,
  kEmpty = 4,
  kEndsParagraph = 8,
};

// Tags that imply the end of an open p, since HTML lets authors leave out its end tag. A div is
// not among them.
constexpr std::array<std::string_view, 13> kParagraphEnders = {"p",  "li", "h1", "h2", "h3",    "h4",        "h5",
                                                               "h6", "ul", "ol", "pre", "table", "blockquote"};

// What the sink needs to know of a tag name, looked up once per tag: the names are few and
// short, so a list per length beats hashing every name.
unsigned tag_flags(std::string_view name) {
  struct Entry {
    std::string_view name;
    unsigned flags;
  };
  // Built once, on the first call. A name found in several tables gets one entry with the bits
  // combined: "hr" is kBlock | kEmpty, 5. The empty name meets an empty list below, so `name[0]`
  // is never read for it.
  static const auto by_length = [] {
    std::array<std::vector<Entry>, 11> table;
    auto add = [&](std::string_view n, unsigned flag) {
      auto& list = table[n.size()];
      for (auto& e : list)
        if (e.name == n) {
          e.flags |= flag;
          return;
        }
      list.push_back({n, flag});
    };
    for (auto n : kBlockTags) add(n, kBlock);
    for (auto n : kSkippedByName) add(n, kSkipped);
    for (auto n : kEmptyElements) add(n, kEmpty);
    for (auto n : kParagraphEnders) add(n, kEndsParagraph);
    return table;
  }();
  if (name.size() >= by_length.size()) return 0;
  for (const auto& e : by_length[name.size()])
    if (e.name[0] == name[0] && e.name == name) return e.flags;
  return 0;
}

bool is_block_tag(std::string_view name) { return (tag_flags(name) & kBlock) != 0; }

constexpr std::array<std::string_view, 8> kSkippedRoles = {
    "menu", "alert", "banner", "search", "dialog", "navigation", "contentinfo", "complementary"};

constexpr std::array<std::string_view, 23> kFurnitureWords = {
    "nav", "ads", "menu", "share", "promo", "navbar", "footer", "cookie", "social", "advert", "sidebar", "cookies",
    "consent", "sharing", "related", "comments", "subscribe", "navigation", "newsletter", "breadcrumb",
    "editsection", "breadcrumbs", "advertisement"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Length of the white-space character at `at`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  // Reads 0 past the end, so a sequence cut off by the end of the text matches nothing. The cases
  // below are the UTF-8 forms of U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
  // U+205F and U+3000; the zero-width space U+200B is not among them.
  auto tail = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
  if (c == 0xC2 && (tail(1) == 0x85 || tail(1) == 0xA0)) return 2;
  if (c == 0xE1 && tail(1) == 0x9A && tail(2) == 0x80) return 3;
  if (c == 0xE2 && tail(1) == 0x80 &&
      ((tail(2) >= 0x80 && tail(2) <= 0x8A) || tail(2) == 0xA8 || tail(2) == 0xA9 || tail(2) == 0xAF))
    return 3;
  if (c == 0xE2 && tail(1) == 0x81 && tail(2) == 0x9F) return 3;
  if (c == 0xE3 && tail(1) == 0x80 && tail(2) == 0x80) return 3;
  return 0;
}

// Calls `f` with views into `text`, so a callback that keeps a word has to copy it. Going on one
// byte at a time inside a character is harmless: no UTF-8 continuation byte is taken for white
// space.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t ws = c < 0x80 ? (c == ' ' || (c >= 0x09 && c <= 0x0D) ? 1 : 0) : white_space_at(text, i);
    if (ws > 0) {
      if (in_word) f(text.substr(start, i - start));
      in_word = false;
      i += ws;
    } else {
      if (!in_word) start = i;
      in_word = true;
      ++i;
    }
  }
  if (in_word) f(text.substr(start));
}

std::size_t word_count(std::string_view text) {
  std::size_t n = 0;
  for_each_word(text, [&](std::string_view) { ++n; });
  return n;
}

// Null means the attribute is absent; one present without a value still gives a pointer, which is
// what the check for "hidden" relies on.
const std::string* attribute(const std::vector<HtmlAttribute>& attributes, std::string_view name) {
  for (const auto& a : attributes)
    if (a.name == name) return &a.value;
  return nullptr;
}

std::string trim_ascii(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\n\f\r");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\n\f\r");
  return std::string(text.substr(begin, end - begin + 1));
}

// Whether a class or id names page furniture: its words, split at anything but letters and
// digits, compared without case. No word longer than the longest furniture word can match.
bool has_furniture_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t end = i;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    // The limit also protects `word`, which has room for 16 bytes, so raise both together if a
    // longer furniture word is added. "Site-Nav" gives "site" and "nav" and matches; "mainnav" is
    // one word and does not.
    if (end > i && end - i <= 16) {
      char word[16];
      for (std::size_t k = i; k < end; ++k) {
        const char c = text[k];
        word[k - i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      }
      if (among(std::string_view(word, end - i), kFurnitureWords)) return true;
    }
    i = end;
  }
  return false;
}

// `root` is set for content roots only. `skipped` records that this element added one to
// `skip_depth`, so that closing it takes the same one off again.
struct OpenElement {
  std::optional<std::uint64_t> root;
  std::string name;
  bool skipped = false;
};

class PageSink final : public HtmlSink {
 public:
  std::vector<OpenElement> open;
  // One buffer for every block's raw text, so a paragraph doesn't grow a string of its own.
  std::string buffer;
  bool buffering = false;
  BlockKind kind = BlockKind::paragraph;
  // Set by headings, 1 to 6. Blocks of other kinds carry the last heading's number along, so it
  // means something only when the kind is heading.
  std::uint8_t level = 0;
  std::vector<PageBlock> blocks;
  std::vector<std::size_t> words;  // of each block
  // Keys are trimmed and in lower case, and the first value for a key wins because `emplace`
  // leaves an existing entry alone.
  std::map<std::string, std::string> metas;
  std::map<std::string, std::string> links;
  std::size_t skip_depth = 0;
  std::uint64_t root_counter = 0;
  std::string title_text;
  bool in_title = false;
  std::optional<std::string> title;
  std::size_t head_open = 0;   // open "head" elements
  std::size_t roots_open = 0;  // open content roots

  void text(std::string_view characters) override {
    // Comes before the skip test because the title normally sits inside "head", which is itself a
    // skipped element.
    if (in_title) {
      title_text += characters;
      return;
    }
    if (skip_depth > 0) return;
    if (!buffering) {
      // White space between elements must not start a paragraph. Once a block is running it is
      // kept, since it may be what separates two words.
      bool only_space = true;
      for (std::size_t i = 0; i < characters.size();) {
        const auto ws = white_space_at(characters, i);
        if (ws == 0) {
          only_space = false;
          break;
        }
        i += ws;
      }
      if (only_space) return;
      buffer.clear();
      buffering = true;
      kind = BlockKind::paragraph;
    }
    buffer += characters;
  }

  void end_tag(std::string_view name) override {
    // Closes the innermost element of that name together with everything opened inside it: with
    // div, p, b open, the end of div closes all three. An end tag that matches nothing is ignored,
    // except that p and br still end the running block.
    for (std::size_t i = open.size(); i-- > 0;) {
      if (open[i].name == name) {
        close_page_block(i);
        return;
      }
    }
    if (name == "p" || name == "br") flush_text_block();
  }

  HtmlContent start_tag(std::string_view name, const std::vector<HtmlAttribute>& attributes,
                        bool self_closing) override {
    if (name == "br") {
      if (buffering) buffer += kind == BlockKind::preformatted ? '\n' : ' ';
      return HtmlContent::normal;
    }
    if (name == "meta") {
      const std::string* key = attribute(attributes, "property");
      if (!key) key = attribute(attributes, "name");
      if (!key) key = attribute(attributes, "itemprop");
      const std::string* content = attribute(attributes, "content");
      if (key && content) metas.emplace(ascii_lower(trim_ascii(*key)), *content);
      return HtmlContent::normal;
    }
    if (name == "link") {
      const std::string* rel = attribute(attributes, "rel");
      const std::string* href = attribute(attributes, "href");
      // A `rel` may hold several words, and each becomes a key for the same address.
      if (rel && href) for_each_word(ascii_lower(*rel), [&](std::string_view token) { links.emplace(token, *href); });
      return HtmlContent::normal;
    }
    const unsigned flags = tag_flags(name);
    const bool block_tag = (flags & kBlock) != 0;
    // A page may leave out the end of its head. Without this close the head would stay on the
    // stack, `skip_depth` would never return to 0 and the body's text would be dropped.
    if (block_tag && head_open > 0)
      if (auto head = nearest({"head"}); head) close_page_block(*head);
    if (buffering && kind == BlockKind::paragraph && (flags & kEndsParagraph))
      if (auto p = nearest({"p"}); p) close_page_block(*p);
    // Looks for ul and ol as well so that only a sibling item is closed. In a nested list the
    // inner ul is nearer than the outer li, which therefore stays open around it.
    if (name == "li")
      if (auto list = nearest({"li", "ul", "ol"}); list && open[*list].name == "li") close_page_block(*list);
    // These are not pushed, as no end tag will come to pop them.
    if ((flags & kEmpty) || self_closing) {
      if (block_tag) flush_text_block();
      return HtmlContent::normal;
    }

    const std::string* role = attribute(attributes, "role");
    const std::string* itemprop = attribute(attributes, "itemprop");
    const bool root = name == "article" || name == "main" || (role && *role == "main") ||
                      (itemprop && *itemprop == "articleBody");
    bool skipped = (flags & kSkipped) != 0;
    // Outside a content root a header is treated as the site's banner; inside an article it may
    // hold the article's own heading and is kept.
    if (name == "header" && !inside_root()) skipped = true;
    // Content roots, html and body are exempt: a body with the class "has-sidebar" contains the
    // word "sidebar" and would otherwise take the whole page with it.
    if (!skipped && !root && name != "html" && name != "body") skipped = skipped_by_attributes(attributes);
    std::optional<std::uint64_t> id;
    if (root) id = ++root_counter;

    // Must run before the element is pushed and counted. The running text precedes this tag, so it
    // belongs to the roots open so far and not to an article that is just beginning.
    if (block_tag || skipped) flush_text_block();
    if (skipped) ++skip_depth;
    if (name == "head") ++head_open;
    if (id) ++roots_open;
    open.push_back({id, std::string(name), skipped});

    // Block tags without a kind here, such as div, start nothing themselves; `text` opens a
    // paragraph when their first visible characters arrive.
    if (skip_depth == 0) {
      std::optional<std::pair<BlockKind, std::uint8_t>> block;
      if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        block = {{BlockKind::heading, static_cast<std::uint8_t>(name[1] - '0')}};
      else if (name == "p" || name == "td" || name == "th" || name == "caption" || name == "figcaption")
        block = {{BlockKind::paragraph, level}};
      else if (name == "li" || name == "dt" || name == "dd")
        block = {{BlockKind::list_item, level}};
      else if (name == "blockquote")
        block = {{BlockKind::quote, level}};
      else if (name == "pre")
        block = {{BlockKind::preformatted, level}};
      if (block) {
        flush_text_block();
        buffer.clear();
        buffering = true;
        kind = block->first;
        level = block->second;
      }
    }

    // The returned mode tells the tokenizer how to read what follows, so that a "<" inside a
    // script or style is not taken for a tag.
    if (name == "script") return HtmlContent::script_data;
    if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes")
      return HtmlContent::raw_text;
    if (name == "textarea") return HtmlContent::escapable_raw_text;
    if (name == "title") {
      // Only the first title that is not blank counts. A later one, such as the title of an svg
      // drawing, leaves it alone.
      if (!title) in_title = true;
      return HtmlContent::escapable_raw_text;
    }
    if (name == "plaintext") return HtmlContent::plain_text;
    return HtmlContent::normal;
  }

  void finish() {
    flush_text_block();
    if (in_title) take_title();
  }

 private:
  std::optional<std::size_t> nearest(std::initializer_list<std::string_view> names) const {
    for (std::size_t i = open.size(); i-- > 0;)
      if (std::find(names.begin(), names.end(), open[i].name) != names.end()) return i;
    return std::nullopt;
  }

  bool inside_root() const { return roots_open > 0; }

  static bool skipped_by_attributes(const std::vector<HtmlAttribute>& attributes) {
    if (attributes.empty()) return false;
    if (attribute(attributes, "hidden")) return true;
    if (const auto* hidden = attribute(attributes, "aria-hidden"); hidden && *hidden == "true") return true;
    if (const auto* role = attribute(attributes, "role"); role && among(ascii_lower(trim_ascii(*role)), kSkippedRoles))
      return true;
    const auto* cls = attribute(attributes, "class");
    const auto* id = attribute(attributes, "id");
    return (cls && has_furniture_word(*cls)) || (id && has_furniture_word(*id));
  }

  void take_title() {
    in_title = false;
    auto collapsed = collapse_white_space(title_text);
    if (!collapsed.empty()) title = std::move(collapsed);
  }

  void end_block(std::vector<std::uint64_t> roots) {
    if (!buffering) return;
    buffering = false;
    std::string text;
    // Preformatted text loses only the line breaks at its ends; indentation and inner spacing
    // stay. "\n\n  x\n" becomes "  x". Other kinds are collapsed to one line, and a block with no
    // text left is dropped, so `words` and `blocks` grow together and keep matching indexes.
    if (kind == BlockKind::preformatted) {
      const auto begin = buffer.find_first_not_of('\n');
      if (begin != std::string::npos) text = buffer.substr(begin, buffer.find_last_not_of('\n') - begin + 1);
    } else {
      text = collapse_white_space(buffer);
    }
    if (text.empty()) return;
    // Collapsed text has single spaces between its words.
    words.push_back(kind == BlockKind::preformatted ? word_count(text)
                                                    : static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1);
    blocks.push_back({std::move(text), kind, level, std::move(roots)});
  }

  // The stack runs from the outside in, and so does the result. select_content relies on that when
  // it takes a root's index in the list as its depth.
  std::vector<std::uint64_t> open_roots(const std::vector<OpenElement>& elements) const {
    std::vector<std::uint64_t> roots;
    if (&elements == &open && roots_open == 0) return roots;
    for (const auto& e : elements)
      if (e.root) roots.push_back(*e.root);
    return roots;
  }

 public:
  void flush_text_block() {
    if (buffering) end_block(open_roots(open));
  }

  void close_page_block(std::size_t index) {
    // One block tag among the closed elements is enough to end the text. Closing only inline ones,
    // such as b, leaves the block running.
    bool block_end = false;
    for (std::size_t i = index; i < open.size(); ++i) block_end = block_end || is_block_tag(open[i].name);
    // The block's roots are those open before the close, outermost first.
    std::vector<std::uint64_t> roots;
    if (block_end && buffering) roots = open_roots(open);
    // Undoes for each popped element what start_tag counted when pushing it. The counters have to
    // agree with the stack, or later text would be skipped or treated as outside the content by
    // mistake.
    for (std::size_t i = index; i < open.size(); ++i) {
      const auto& e = open[i];
      if (e.skipped && skip_depth > 0) --skip_depth;
      if (e.name == "head") --head_open;
      if (e.root) --roots_open;
      if (e.name == "title" && in_title) take_title();
    }
    open.resize(index);
    if (block_end) end_block(std::move(roots));
  }
};

// Picks one content root and keeps only the blocks inside it. A block's words count for each root
// around it, so an outer root has at least as many as the roots it contains.
std::vector<PageBlock> select_content(std::vector<PageBlock> blocks, const std::vector<std::size_t>& block_words) {
  std::map<std::uint64_t, std::size_t> counts;
  std::map<std::uint64_t, std::size_t> depths;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& block = blocks[b];
    const auto words = block_words[b];
    for (std::size_t i = 0; i < block.roots.size(); ++i) {
      counts[block.roots[i]] += words;
      auto [it, fresh] = depths.emplace(block.roots[i], i);
      if (!fresh) it->second = std::min(it->second, i);
    }
  }
  std::size_t max = 0;
  for (const auto& [id, count] : counts) max = std::max(max, count);
  // With fewer than 40 words in the fullest root, or with no root, the markup says too little and
  // the whole page is kept. Past this point a root is sure to be chosen, because the fullest one
  // passes the test below.
  if (max < 40) return blocks;
  std::optional<std::uint64_t> chosen;
  for (const auto& [id, count] : counts) {
    // A root needs at least 60 percent of the fullest one's words; among those the deepest wins,
    // then the one with more words, then the later one. If main has 500 words and an article in it
    // 400, 4000 is not below 3000 and the article is chosen. Two articles of 250 each fall short,
    // and main stays.
    if (count * 10 < max * 6) continue;
    if (!chosen) {
      chosen = id;
      continue;
    }
    const auto best_depth = depths[*chosen], depth = depths[id];
    const auto best_count = counts[*chosen];
    if (depth > best_depth || (depth == best_depth && (count > best_count || (count == best_count && id > *chosen))))
      chosen = id;
  }
  std::erase_if(blocks, [&](const PageBlock& block) {
    return std::find(block.roots.begin(), block.roots.end(), *chosen) == block.roots.end();
  });
  return blocks;
}

std::optional<std::string> strip_at_signs(std::optional<std::string> value) {
  if (!value) return value;
  const auto first = value->find_first_not_of('@');
  return first == std::string::npos ? std::string() : value->substr(first);
}

}  // namespace

std::string collapse_white_space(std::string_view text) {
  // The result is never longer than the text: one allocation, bytes copied in one pass.
  std::string out(text.size(), '\0');
  char* to = out.data();
  // A space is only noted here and written when another word follows, which trims the end; it is
  // not noted before the first byte is written, which trims the start. "  a \t b " becomes "a b".
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t ws = c < 0x80 ? (c == ' ' || (c >= 0x09 && c <= 0x0D) ? 1 : 0) : white_space_at(text, i);
    if (ws > 0) {
      space = to != out.data();
      i += ws;
      continue;
    }
    if (space) *to++ = ' ';
    space = false;
    *to++ = static_cast<char>(c);
    ++i;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

// Accepts only results with an http or https scheme; data, mailto and the like give nothing.
std::optional<std::string> resolve_page_url(const std::optional<std::string>& base, std::string_view text) {
  const std::string trimmed = trim_ascii(text);
  if (trimmed.empty() || trimmed.starts_with("data:")) return std::nullopt;
  const auto parsed = parse_url(trimmed, base);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  return parsed->text;
}

std::optional<std::string> first_meta_value(const std::map<std::string, std::string>& metas,
                                            const std::vector<std::string_view>& keys) {
  // The order of `keys` is the order of preference, and a blank value falls through to the next
  // key. Keys must be given in lower case, as the sink stores them that way: "thumbnailurl", not
  // "thumbnailUrl".
  for (const auto key : keys) {
    const auto found = metas.find(std::string(key));
    if (found == metas.end()) continue;
    auto value = collapse_white_space(found->second);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> site_from_url(const std::string& url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  return parsed->host.starts_with("www.") ? parsed->host.substr(4) : parsed->host;
}

PageCapture extract_page(std::string_view page, const std::string& page_url) {
  PageSink sink;
  tokenize_html(page, sink);
  sink.finish();

  PageCapture capture;
  capture.blocks = select_content(std::move(sink.blocks), sink.words);

  std::optional<std::string> base;
  if (parse_url(page_url)) base = page_url;
  if (auto found = sink.links.find("base"); found != sink.links.end())
    if (auto resolved = resolve_page_url(base, found->second)) base = resolved;
  // A meta value that is not blank decides the matter: if it does not resolve, the result is empty
  // and the link is not tried.
  auto from_meta_or_link = [&](const std::vector<std::string_view>& keys,
                               const char* relation) -> std::optional<std::string> {
    if (auto value = first_meta_value(sink.metas, keys)) return resolve_page_url(base, *value);
    if (auto found = sink.links.find(relation); found != sink.links.end()) return resolve_page_url(base, found->second);
    return std::nullopt;
  };
  capture.canonical = from_meta_or_link({"og:url"}, "canonical");
  capture.image = from_meta_or_link({"og:image:secure_url", "og:image", "og:image:url", "twitter:image",
                                     "twitter:image:src", "image", "thumbnailurl"},
                                    "image_src");
  capture.title = first_meta_value(sink.metas, {"og:title", "twitter:title", "citation_title", "dc.title"});
  if (!capture.title) capture.title = sink.title;
  capture.description = first_meta_value(sink.metas, {"og:description", "twitter:description", "description", "dc.description"});
  capture.site = strip_at_signs(first_meta_value(sink.metas, {"og:site_name", "application-name", "twitter:site"}));
  if (!capture.site) capture.site = site_from_url(page_url);
  return capture;
}

namespace {

// Full Unicode lower case of UTF-8 text; invalid bytes are kept as they are.
std::string unicode_lower(std::string_view text) {
  // Created once and kept for the life of the process. If the system has no such locale the handle
  // is null, and only A to Z are lowered below.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, with 0 for a byte that cannot start a character. For the
    // bytes C3 89, n is 2 and cp starts as 3; the second byte makes it (3 << 6) | 9 = C9, which is
    // lowered to E9 and written as C3 A9.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = n > 0 && i + n <= text.size();
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; valid && k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      valid = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (!valid) {
      out += text[i++];
      continue;
    }
    const std::uint32_t lowered =
        utf8 ? static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8)) : (cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    append_utf8(out, lowered);
    i += n;
  }
  return out;
}

std::string normalised(std::string_view text) { return unicode_lower(collapse_white_space(text)); }

// Keeps three backticks in the page's text from closing the code fence that build_page_text puts
// around it. Four backticks become three quotes and one backtick.
std::string replace_fences(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "```") == 0) {
      out += "'''";
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

// Puts a backslash before text that Markdown would read as a list item, heading, quote or table
// row. The number case takes one to three digits followed by ". ", so "12. May" is escaped and
// "2024. A year" is not.
std::string escape_markdown_line(const std::string& text) {
  if (const auto dot = text.find(". "); dot != std::string::npos && dot >= 1 && dot <= 3 &&
                                        std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(dot),
                                                    [](char c) { return c >= '0' && c <= '9'; }))
    return "\\" + text;
  if (!text.empty() && std::string_view("*+#-=>|").find(text.front()) != std::string_view::npos) return "\\" + text;
  return text;
}

std::optional<std::string> build_page_text(const PageCapture& capture, const std::string& page_url,
                                           const std::string& date) {
  const std::string title = capture.title.value_or(page_url);
  const std::string wanted = normalised(title);
  bool title_dropped = false;
  std::string body;
  std::size_t words = 0;
  for (const auto& block : capture.blocks) {
    // Checked before a block is added, so the body can pass 1048576 bytes by one block; the blocks
    // after that are left out.
    if (body.size() > 1048576) break;
    if (!title_dropped && block.kind == BlockKind::heading && block.level == 1) {
      const std::string heading = normalised(block.text);
      // The title is written as the top line, so the first level 1 heading that repeats it is
      // dropped. Page titles often add the site's name: "Tea - Shop" matches the heading "Tea"
      // through the " - " separator. The last two separators are the en dash and the em dash.
      bool same = !heading.empty() && wanted == heading;
      for (const std::string_view sep : {" - ", " | ", " \xE2\x80\x93 ", " \xE2\x80\x94 "})
        same = same || (!heading.empty() && wanted.starts_with(heading + std::string(sep)));
      if (same) {
        title_dropped = true;
        continue;
      }
    }
    switch (block.kind) {
      case BlockKind::heading:
        // Levels 1 and 2 share "## " because "# " is kept for the title; levels 4 to 6 share "####
        // ".
        body += block.level <= 2 ? "## " : block.level == 3 ? "### " : "#### ";
        body += block.text;
        break;
      case BlockKind::paragraph: body += escape_markdown_line(block.text); break;
      case BlockKind::list_item: body += "- " + block.text; break;
      case BlockKind::quote: body += "> " + block.text; break;
      case BlockKind::preformatted: body += "```\n" + replace_fences(block.text) + "\n```"; break;
    }
    body += "\n\n";
    // Collapsed texts have one space between words; only preformatted ones need counting.
    words += block.kind == BlockKind::preformatted || block.text.empty()
                 ? word_count(block.text)
                 : static_cast<std::size_t>(std::count(block.text.begin(), block.text.end(), ' ')) + 1;
  }
  // A page needs at least 15 words to be worth saving. The dropped title heading is not counted,
  // as its `continue` skips the sum.
  if (words <= 14) return std::nullopt;
  while (!body.empty() && std::string_view(" \t\n\r\f\v").find(body.back()) != std::string_view::npos) body.pop_back();
  std::string head = "# " + escape_markdown_line(title) + "\n\nSaved from <" + page_url + "> on " + date + ".\n\n";
  body.insert(0, head);
  body += '\n';
  return body;
}

}  // namespace vask
