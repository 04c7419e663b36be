// The card store: a research space's cards, page texts, attachments and history folders as
// plain files, and the naming and file primitives every research command and the Zotero sync
// build on. No state of its own: every operation reads the disk afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/atomic_file.hpp"
#include "core/base/result.hpp"
#include "core/research/card.hpp"
#include "core/research/layout_file.hpp"

namespace vask {

struct ResearchSpace {
  std::filesystem::path cards_folder;
  std::filesystem::path state_folder;
  bool is_library = false;
};

inline constexpr std::uint64_t kCardReadLimit = 4194304;
inline constexpr std::size_t kHistoryEntries = 30;

// "Vask Library" in the desktop's Documents folder; decided on the first call, then kept.
std::optional<std::filesystem::path> library_root();
// The same rule for a given Documents folder (nothing when there is none).
std::optional<std::filesystem::path> library_folder_in(const char* documents);

// SipHash with `c` compression and `d` finalisation rounds.
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view bytes, int c, int d);
std::string new_card_id();
// The eight characters of an id for digest `digest`.
std::string card_id_from_digest(std::uint64_t digest);

std::string now_utc_timestamp();
std::string utc_timestamp(std::int64_t seconds_since_epoch);
// Milliseconds since 1970 now, 0 before then.
std::uint64_t unix_millis();

std::string slugify(std::string_view text, std::size_t max);
std::optional<std::string> file_extension(std::string_view name);
CardKind kind_for_extension(std::string_view name);
std::string attachment_file_name(std::string_view id, std::string_view name);
bool is_card_file_name(std::string_view name);
std::string page_file_name(std::string_view name);
// "files/{name}" below the cards folder. Also refused when a link on the way leads out of
// the cards folder, so nothing read, opened, copied or moved through it lies elsewhere.
Result<std::filesystem::path> resolve_attachment_path(const std::filesystem::path& cards_folder, std::string_view rel);
// Creates missing folders, tells `written` first, then replaces the file through
// ".{name}.saving" beside it.
Result<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const WrittenFileCallback& written = {});
// write_file_atomically for several files at once, in order, waiting on the disk once for
// all of them (replace_files_bytes). On failure the files before the failing one are written
// and the others left as they were.
Result<Unit> write_files_atomically(const std::vector<FileReplacement>& files, const WrittenFileCallback& written = {});
// The same for files handed to `queue`, which replaces them behind the caller: the folders are
// made and `written` told here, the files replaced in the queue's time (its finish answers).
Result<Unit> queue_files_atomically(ReplaceQueue& queue, std::vector<FileReplacement> files,
                                    const WrittenFileCallback& written = {});
// At most 4 MiB, as UTF-8 with invalid sequences replaced; a link at the path is refused.
Result<std::string> read_file_limited(const std::filesystem::path& path);

struct BoardProblem {
  std::string path;
  std::string message;
};

struct ResearchBoard {
  bool exists = false;
  std::vector<CardView> cards;
  Layout layout;
  std::vector<BoardProblem> problems;
};

struct Draft {
  std::optional<CardKind> kind;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> quote;
  std::optional<std::string> note;
  std::optional<std::string> site;
};

// "research/{name}" in a project, the bare name in the library.
std::string shown_name(const ResearchSpace& space, std::string_view name);

Result<ResearchBoard> load_space(const ResearchSpace& space);
Result<CardView> read_card(const std::filesystem::path& cards_folder, const std::string& name);
CardView card_view_for(const std::filesystem::path& cards_folder, const std::string& name, Card card);
Card card_from_draft(const Draft& draft);
Card card_from_import(const Draft& draft, std::string_view file_name);
Result<CardView> write_new_card(const std::filesystem::path& cards_folder, Card card, const WrittenFileCallback& written);
Result<CardView> save_card(const ResearchSpace& space, const std::string& name, Card card,
                           const WrittenFileCallback& written);
// Answers the restore token.
Result<std::string> remove_card(const ResearchSpace& space, const std::string& name);
Result<std::string> write_attachment(const std::filesystem::path& cards_folder, const std::string& name,
                                     std::string_view bytes, const WrittenFileCallback& written);
// Nothing when the source has no such attachment.
Result<std::optional<std::string>> attach_file(const std::filesystem::path& source_cards,
                                               const std::filesystem::path& destination_cards, const std::string& rel,
                                               const std::string& source_id, const std::string& destination_id);
Result<std::string> read_page_text(const std::filesystem::path& cards_folder, const std::string& name);
// Answers the page text's file name.
Result<std::string> write_page_text(const std::filesystem::path& cards_folder, const std::string& name,
                                    std::string_view text, const WrittenFileCallback& written);
Result<std::vector<std::string>> card_files(const ResearchSpace& space, const std::string& name, const std::string& id);
Result<std::string> keep_earlier_version(const ResearchSpace& space, const std::string& name, const std::string& id);
Result<std::optional<std::string>> swap_fetched_version(const ResearchSpace& space, const std::string& name,
                                                        const std::string& id, const std::string& token);
// Copies `source` to ".{name}.saving" beside `destination`, then renames it into place.
Result<Unit> copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& destination);
Result<Unit> move_file(const std::filesystem::path& source, const std::filesystem::path& destination);
// Files below `folder`, relative to `root`, in listing order. Links are neither followed nor
// listed, so a history folder never brings an outside file into a space.
Result<Unit> list_files_below(const std::filesystem::path& root, const std::filesystem::path& folder,
                              std::vector<std::filesystem::path>& out);
void prune_history_folder(const std::filesystem::path& folder, std::size_t keep = kHistoryEntries);

}  // namespace vask
