// What a research card keeps of a fetched web page: its metadata and its readable blocks,
// found in one pass over the tokens, and the Markdown copy written from them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vask {

enum class BlockKind : std::uint8_t { heading = 0, paragraph = 1, list_item = 2, quote = 3, preformatted = 4 };

struct PageBlock {
  std::string text;
  BlockKind kind = BlockKind::paragraph;
  std::uint8_t level = 0;
  std::vector<std::uint64_t> roots;  // enclosing content roots, outermost first
};

struct PageCapture {
  std::vector<PageBlock> blocks;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site;
  std::optional<std::string> image;
  std::optional<std::string> canonical;
};

PageCapture extract_page(std::string_view page, const std::string& page_url);

// An absolute http or https address, or nothing (data: addresses and other schemes included).
std::optional<std::string> resolve_page_url(const std::optional<std::string>& base, std::string_view text);
std::optional<std::string> first_meta_value(const std::map<std::string, std::string>& metas,
                                            const std::vector<std::string_view>& keys);
// The host with one leading "www." removed.
std::optional<std::string> site_from_url(const std::string& url);

// The page's Markdown copy, or nothing when the page has too little text. `date` is YYYY-MM-DD.
std::optional<std::string> build_page_text(const PageCapture& capture, const std::string& page_url,
                                           const std::string& date);
std::string escape_markdown_line(const std::string& text);

// Split at white space, joined with single spaces.
std::string collapse_white_space(std::string_view text);

}  // namespace vask
