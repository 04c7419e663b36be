// What the desktop clipboard holds for a capture: files, a text or an image's size, and the
// image itself as PNG.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/research/research.hpp"

namespace vask::app {

inline constexpr std::size_t kClipboardTextLimit = 200000;

struct ClipboardContent {
  std::optional<std::string> text;
  std::vector<FileInfo> files;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> image;
};

// The local paths of a text/uri-list: "file://" lines, percent-decoded, valid UTF-8 only.
std::vector<std::string> uri_list_paths(std::string_view list);

// At most `limit` characters of valid UTF-8.
std::string first_characters(std::string_view text, std::size_t limit);

ClipboardContent read_clipboard(AppHandle& app);
Result<std::string> clipboard_png(AppHandle& app);

void register_clipboard_commands(CommandTable& table);

}  // namespace vask::app
