#include "core/zotero/map_text.hpp"

namespace vask::zotero {

std::pair<std::uint32_t, std::size_t> decode_code_point(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80            ? 1
                             : (lead >> 5) == 0x6   ? 2
                             : (lead >> 4) == 0xE   ? 3
                             : (lead >> 3) == 0x1E  ? 4
                                                    : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

namespace {

// Calls `piece` for each maximal run of white space or of other characters.
template <class F>
void for_each_run(std::string_view text, F&& piece) {
  std::size_t start = 0;
  bool white = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = code_point_at(text, i);
    const bool now = is_white_code_point(c);
    if (i > start && now != white) {
      piece(text.substr(start, i - start), white);
      start = i;
    }
    white = now;
    i += length;
  }
  if (start < text.size()) piece(text.substr(start), white);
}

}  // namespace

bool is_blank(std::string_view text) { return trim_text(text).empty(); }

std::string_view trim_text(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto [c, length] = code_point_at(text, start);
    if (!is_white_code_point(c)) break;
    start += length;
  }
  return trim_text_end(text.substr(start));
}

std::string_view trim_text_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point; a stray continuation byte stands alone.
    std::size_t begin = end - 1;
    while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    auto [c, length] = code_point_at(text, begin);
    if (begin + length != end) {
      begin = end - 1;
      c = 0xFFFD;
    }
    if (!is_white_code_point(c)) break;
    end = begin;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  for_each_run(text, [&](std::string_view run, bool white) {
    if (!white) words.push_back(run);
  });
  return words;
}

std::string join_words(std::string_view text) {
  std::string out;
  for (const auto word : split_words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string collapse_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_run(text, [&](std::string_view run, bool white) {
    if (white)
      out += ' ';
    else
      out += run;
  });
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    std::string_view line = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

}  // namespace vask::zotero
