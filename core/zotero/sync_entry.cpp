// The one entry of a sync: link, state and collections checked, cards loaded, one round run.
#include <algorithm>
#include <cctype>

#include "core/zotero/sync_round.hpp"

namespace vask::zotero {

// Repeats passes until one adds nothing, because a child may be listed before its parent. With C
// under B listed before B under root R, the first pass adds B, the second C, and the third ends
// it. Inserting into the set keeps out duplicates and stops cycles of parents from looping
// forever. The root comes first, even if it isn't in the list.
std::vector<std::string> space_collection_keys(const std::string& root,
                                               const std::vector<RemoteCollection>& collections) {
  std::vector<std::string> keys{root};
  std::set<std::string> in{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& collection : collections)
      if (collection.parent && in.contains(*collection.parent) && in.insert(collection.key).second) {
        keys.push_back(collection.key);
        grew = true;
      }
  }
  return keys;
}

// Takes the last dash-separated part when it is eight characters long: "cards/title-ab12cd34.md"
// and "title-ab12cd34-2.md" both give "ab12cd34". A numeric part counts as a copy number only
// below eight digits, so an id made of digits survives. Everything else gives an empty string.
std::string card_id_of_file_name(std::string_view name) {
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (!name.ends_with(".md")) return {};
  name.remove_suffix(3);
  auto last_part = [&]() -> std::string_view {
    const auto dash = name.rfind('-');
    return dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
  };
  std::string_view tail = last_part();
  // "…-{id}-2": a second file made for the same id.
  if (!tail.empty() && tail.size() < 8 && std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isdigit(c); })) {
    name.remove_suffix(tail.size() + 1);
    tail = last_part();
  }
  return tail.size() == 8 ? std::string(tail) : std::string();
}

// Runs every check before the round starts, and the first failure returns at once.
Result<SyncReport, SyncFailure> sync_space(const ResearchSpace& space, ZoteroRemote& remote,
                                           const SyncOptions& options, const WrittenFileCallback& on_written) {
  auto link = load_link(space.cards_folder);
  if (!link) return SyncFailure::not_linked();
  State state = read_sync_state(space.state_folder, link->collection);
  // The journal of a push that stopped is in `state` now; saved whole, it goes.
  if (std::error_code error; std::filesystem::exists(space.state_folder / kJournalFileName, error)) {
    if (auto folded = write_sync_state(space.state_folder, state, on_written); !folded) return folded.error();
    if (auto removed = remove_sync_journal(space.state_folder); !removed) return removed.error();
  }
  auto collections = remote.list_collections();
  if (!collections) return SyncFailure::from_remote(collections.error());
  if (std::none_of(collections->begin(), collections->end(),
                   [&](const RemoteCollection& c) { return c.key == link->collection; }))
    return SyncFailure::collection_missing();
  const auto keys = space_collection_keys(link->collection, *collections);
  const std::set<std::string> in_space(keys.begin(), keys.end());
  // The count is compared after the link has moved into the context; a smaller one means groups
  // outside the space were dropped and the link must be saved.
  const std::size_t groups_before = link->groups.size();
  std::erase_if(link->groups, [&](const auto& entry) { return !in_space.contains(entry.second); });

  auto board = load_space(space);
  if (!board) return sync_error_from_io(board.error().message);

  SyncContext context(space.cards_folder, space.state_folder, remote, options, on_written);
  context.link = std::move(*link);
  context.state = std::move(state);
  for (auto& view : board->cards) context.cards.push_back({view.path, std::move(view.card)});
  // Must follow the loop that fills the cards, since the lookup is built from their final
  // positions.
  context.card_lookup.rebuild(context.cards);
  context.layout = std::move(board->layout);
  for (const auto& problem : board->problems) {
    // A bad layout says nothing about cards. Its name yields no id, so without this skip it would
    // hold every unit that has no loaded card.
    if (problem.path.ends_with("layout.json")) continue;
    // A card that failed to load isn't a removed card: its item stays until it loads again.
    const std::string id = card_id_of_file_name(problem.path);
    if (id.empty()) context.hold_unloaded = true;
    else context.held_cards.insert(id);
  }
  for (const auto& collection : *collections) context.collection_names[collection.key] = collection.name;
  context.space_collections = in_space;
  context.link_dirty = context.link.groups.size() < groups_before;
  return run_sync_round(context);
}

}  // namespace vask::zotero
