// The research board's commands: load and save a space, make cards, remove and restore them,
// fetch a link's page, hand attachments and page texts to the page, copy cards between a
// project and the library. Every call resolves its space afresh and leaves the files to the
// card store.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/research/fetch.hpp"
#include "core/base/result.hpp"
#include "core/research/store.hpp"

namespace vask {

struct FileInfo {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
};

// The paths that name existing regular files (links followed) and end in a file name.
std::vector<FileInfo> existing_files(const std::vector<std::string>& paths);

// The library folder of this run; once known, spaces named by it resolve as the library.
std::optional<std::filesystem::path> research_library_folder();
std::string research_window_script(const std::string& project, const std::string& title, const std::string& space);

// For research_texts: the first 3,000 characters of each card's page text, null where there
// is none; a message when the space can't be resolved.
Result<std::vector<std::optional<std::string>>, std::string> research_page_texts(const std::string& project,
                                                                                 const std::vector<std::string>& paths);

// What the on-device model answers a prompt. This platform has no model: `available` is false
// and no text comes back.
struct ModelAnswer {
  bool available = false;
  std::optional<std::string> text;
};
ModelAnswer ask_model(std::string_view prompt);

// The layout in the order and number form the page reads.
std::string layout_reply_text(const Layout& layout);
// research_load's reply.
std::string board_reply_text(const ResearchBoard& board);

namespace app {
void register_research_commands(CommandTable& table, FetchSettings fetch_settings = {});
}

}  // namespace vask
