/*
 * Reads the desktop clipboard for a capture and answers it to the page. One read reports a single
 * kind of content: existing files first, then text, then an image's size. The pixels are fetched
 * and encoded as PNG by a second command, so the clipboard may have changed between the two.
 */
#include "apps/desktop/native/research/clipboard.hpp"

#include "apps/desktop/native/ipc/context.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/research/png.hpp"

namespace vask::app {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the sign. "%41" gives 4 * 16 + 1 = 65, the letter A; "%4" at the
    // end or "%zz" stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string> uri_list_paths(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    const auto end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view scheme = "file://";
    if (line.size() < scheme.size() || !line.starts_with(scheme)) continue;
    auto path = percent_decoded(line.substr(scheme.size()));
    if (is_valid_utf8(path)) paths.push_back(std::move(path));
  }
  return paths;
}

// Cuts only where a character starts, so no sequence is split. With limit 2, "aéb" has starts at
// bytes 0, 1 and 3; the third start meets the limit and the first 3 bytes, "aé", are returned.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

ClipboardContent read_clipboard(AppHandle& app) {
  ClipboardContent content;
  auto uris = app.clipboard_uri_list();
  // A failed read of the list ends here with empty content; text and image aren't tried.
  if (!uris) return content;
  if (*uris) content.files = existing_files(uri_list_paths(**uris));
  if (!content.files.empty()) return content;
  // Text that is blank or not valid UTF-8 is passed over, which lets an image be reported instead.
  if (auto text = app.clipboard_text(); text && *text && is_valid_utf8(**text) && !trim_whitespace(**text).empty()) {
    content.text = first_characters(**text, kClipboardTextLimit);
    return content;
  }
  if (auto image = app.clipboard_image(false); image && *image) content.image = {{(*image)->width, (*image)->height}};
  return content;
}

Result<std::string> clipboard_png(AppHandle& app) {
  auto image = app.clipboard_image(true);
  if (!image) return image.error();
  // The read worked but found no image, which is a different case from the error above.
  if (!*image) return Error{"The clipboard doesn't hold an image anymore."};
  return encode_png_rgba((*image)->width, (*image)->height, (*image)->rgba);
}

void register_clipboard_commands(CommandTable& table) {
  table.set_handler("clipboard_read", [](CommandContext& context) {
    // The text can use the strict dump, which throws on invalid UTF-8, because read_clipboard lets
    // only valid text through. File entries use the replacing dump.
    const auto content = read_clipboard(context.app());
    Json files = Json::array();
    for (const auto& file : content.files) files.push_back({{"path", file.path}, {"name", file.name}, {"size", file.size}});
    // Keys in this order: text, files, image.
    std::string out = "{\"text\":" + (content.text ? Json(*content.text).dump() : "null") + ",\"files\":" +
                      files.dump(-1, ' ', false, Json::error_handler_t::replace) + ",\"image\":" +
                      (content.image ? Json::array({content.image->first, content.image->second}).dump() : "null") + "}";
    return Answer::json_text(std::make_shared<const std::string>(std::move(out)));
  });

  table.set_handler("clipboard_image", [](CommandContext& context) {
    auto png = clipboard_png(context.app());
    if (!png) fail(png.error().message);
    return Answer::raw(Bytes(png->begin(), png->end()));
  });
}

}  // namespace vask::app
