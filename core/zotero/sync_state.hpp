// What a space's Zotero sync remembers between runs: zotero.json in its state folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/result.hpp"
#include "core/zotero/link_file.hpp"
#include "core/zotero/sync_error.hpp"

namespace vask::zotero {

// One card (or one card's note) as it was when it and its Zotero item were last in step.
struct Unit {
  std::string key;
  std::uint64_t version = 0;
  nlohmann::json local = nlohmann::json::object();
  nlohmann::json remote = nlohmann::json::object();
  std::optional<std::pair<std::uint64_t, std::uint64_t>> file;  // size, mtime in ms
  std::optional<std::string> md5;
  bool operator==(const Unit&) const = default;
};

struct State {
  std::string collection;
  std::uint64_t version = 0;
  std::map<std::string, Unit> units;
  std::set<std::string> told;
  std::map<std::string, std::uint64_t> quota;
  bool operator==(const State&) const = default;
};

inline constexpr std::string_view kNoteSuffix = "/note";

std::string note_unit_id(std::string_view card_id);
bool is_note_unit_id(std::string_view unit_id);
// The card a unit belongs to: the unit id itself, or without "/note".
std::string_view unit_card_id(std::string_view unit_id);

// The compact text, no white space at all.
std::string encode_sync_state(const State& state);
// encode_sync_state for a state saved again and again while only some units change: each
// unit's text is kept and written again only when the unit is new or named as changed.
// Whoever changes a unit in place between two encodes must name it.
class StateEncoder {
 public:
  void changed(const std::string& unit_id);
  std::string encode(const State& state);

 private:
  std::map<std::string, std::string> texts_;  // unit id → "id":{...}
  std::set<std::string> changed_;
};

// Nothing for text that doesn't hold a state.
std::optional<State> decode_sync_state(std::string_view text);

// Never fails: a missing or unreadable file, or one of another collection, gives a fresh
// state for `link_collection`. The records of a journal left beside it are applied.
State read_sync_state(const std::filesystem::path& state_folder, const std::string& link_collection);
Result<vask::Unit, SyncFailure> write_sync_state(const std::filesystem::path& state_folder, const State& state,
                                            const WrittenFileCallback& written, StateEncoder* encoder = nullptr);

// The journal beside the state: between two saves of the whole state, each batch of items
// that Zotero saved is appended as one record (a line: the batch's units as a state of the
// same collection) and flushed, so a stop keeps them at the cost of the batch, not of the
// state. A whole save folds it in: the journal is then removed. A last record cut short by a
// stop is left out, and so are the zeros of the room made ahead after the records.
inline constexpr std::string_view kJournalFileName = "zotero.journal";

// Through `appender`, when given, which writes to the journal of `state_folder`.
Result<vask::Unit, SyncFailure> append_sync_journal(const std::filesystem::path& state_folder, const State& state,
                                                    const std::vector<std::string>& unit_ids,
                                                    const WrittenFileCallback& written,
                                                    RecordAppender* appender = nullptr);
// Applies the journal's whole records of `state`'s collection; true when there is a journal.
bool apply_sync_journal(const std::filesystem::path& state_folder, State& state);
// After a save of the whole state.
Result<vask::Unit, SyncFailure> remove_sync_journal(const std::filesystem::path& state_folder);

}  // namespace vask::zotero
