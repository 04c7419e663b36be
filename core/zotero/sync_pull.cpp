// The pull half of a round: Zotero's changed, new and deleted items brought into the cards.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/json/decode.hpp"
#include "core/zotero/card_item.hpp"
#include "core/zotero/item_card.hpp"
#include "core/zotero/note_html.hpp"
#include "core/zotero/remote_data.hpp"
#include "core/zotero/sync_round.hpp"

namespace vask::zotero {
namespace {

using json = nlohmann::json;
const vask::Unit kDone{};

// Hands a failed step's error to the caller of the enclosing function, so it only fits functions
// whose result type can be built from that error. The do/while makes it one statement, which lets
// it stand between an if and its else.
#define TRY(expr)                          \
  do {                                     \
    auto tried_ = (expr);                  \
    if (!tried_) return tried_.error();    \
  } while (false)

// A missing member, a member that isn't text and data that isn't an object all give "", so callers
// can't tell absent from empty and treat both the same way.
std::string text_member(const json& data, const char* name) {
  if (!data.is_object()) return {};
  const auto found = data.find(name);
  return found != data.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Empty text counts as blank. The lambda takes unsigned char because std::isspace is undefined for
// negative char values, which UTF-8 bytes can be.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

bool is_child(const json& data) {
  if (!data.is_object()) return false;
  const auto parent = data.find("parentItem");
  return parent != data.end() && parent->is_string();
}

// One matching collection is enough: an item that is also filed in collections outside the space
// still belongs to it.
bool in_space(const SyncContext& context, const json& data) {
  if (!data.is_object()) return false;
  const auto collections = data.find("collections");
  if (collections == data.end() || !collections->is_array()) return false;
  for (const auto& key : *collections)
    if (key.is_string() && context.space_collections.contains(key.get<std::string>())) return true;
  return false;
}

ItemData data_or_empty(std::optional<ItemData> data) { return data ? std::move(*data) : json::object(); }

// Two absent values are equal, but an absent value and a JSON null are not, so a field that
// disappears on one side shows up as a change.
bool same(const json* a, const json* b) { return (!a && !b) || (a && b && *a == *b); }

std::optional<std::filesystem::path> attachment_path(const SyncContext& context, const Card& card) {
  if (!card.file) return std::nullopt;
  auto path = resolve_attachment_path(context.cards_folder, *card.file);
  if (!path) return std::nullopt;
  return *path;
}

// The note's top-level elements, blank text between them passed over.
bool note_is_quote(const std::string& html) {
  // These pointers point into parsed, which has to stay alive and unchanged until the last check.
  std::vector<const NoteNode*> nodes;
  const auto parsed = parse_note_html(html);
  for (const auto& node : parsed)
    if (node.kind() == NoteNode::Kind::element || !is_blank(node.text())) nodes.push_back(&node);
  // One leading h1 is allowed before the quote. A heading followed by a blockquote is a quote,
  // while a paragraph followed by a blockquote is a plain note.
  std::size_t at = 0;
  if (at < nodes.size() && nodes[at]->is_element("h1")) ++at;
  return at < nodes.size() && nodes[at]->is_element("blockquote");
}

// Groups left without cards go too, so the layout holds no empty group afterwards.
void take_out_of_layout(Layout& layout, const std::string& card_id) {
  layout.cards.erase(card_id);
  for (auto& group : layout.groups) std::erase(group.cards, card_id);
  std::erase_if(layout.groups, [](const Group& group) { return group.cards.empty(); });
}

}  // namespace

// known_item_data keeps a reference to context.items, so the returned MapContext must not outlive
// the context. It gives null for an item that this sync hasn't received.
MapContext map_context(SyncContext& context) {
  return MapContext{
      .cards = context.cards,
      .link = context.link,
      .layout = context.layout,
      .state = context.state,
      .card_to_item = context.card_to_item,
      .item_to_card = context.item_to_card,
      .space_collections = context.space_collections,
      .collection_names = context.collection_names,
      .link_dirty = context.link_dirty,
      .layout_dirty = context.layout_dirty,
      .known_item_data = [&items = context.items](const std::string& key) -> const json* {
        const auto found = items.find(key);
        return found == items.end() ? nullptr : &found->second.data;
      },
      .new_group_id = [] { return new_card_id(); },
      .lookup = &context.card_lookup,
  };
}

// The flag may come as a boolean or a number: true and 1 mean trashed, while false, 0, a missing
// flag or any other type do not.
bool is_trashed_item(const json& data) {
  if (!data.is_object()) return false;
  const auto deleted = data.find("deleted");
  if (deleted == data.end()) return false;
  if (deleted->is_boolean()) return deleted->get<bool>();
  if (deleted->is_number()) return *deleted != 0;
  return false;
}

// Gives the file's modification time in UTC, written from the largest unit to the smallest with
// fixed widths, so comparing two such texts as strings orders them in time. A file that can't be
// read gives "", which sorts before any real time and so makes Zotero's side count as the later
// one.
std::string file_time_text(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtime < 0) return {};
  std::tm parts{};
  const std::time_t seconds = info.st_mtime;
  if (!gmtime_r(&seconds, &parts)) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Merges one item into its card or note field by field, using the unit's last synced values as the
// baseline for each side. Fields that Zotero wins go into the card. Fields that it doesn't win
// keep their old baseline, so a local edit still counts as a change afterwards. Does nothing when
// the card isn't loaded.
SyncResult apply_remote_item(SyncContext& context, const std::string& unit_key, const RemoteItem& item,
                             bool skip_collections) {
  const bool note_unit = is_note_unit_id(unit_key);
  const std::string card_id(unit_card_id(unit_key));
  const auto index = loaded_index(context, card_id);
  if (!index) return kDone;

  context.items.insert_or_assign(item.key, item);
  // Only the card's own item is bound to the card. A note's item is tracked through its note unit
  // instead.
  if (!note_unit) bind_card_item(context, card_id, item.key);
  MapContext map = map_context(context);
  const ItemData remote = remote_item_data(map, unit_key, item.key, item.data);
  const ItemData local = data_or_empty(card_item_data(map, unit_key));
  Unit base;
  if (const auto found = context.state.units.find(unit_key); found != context.state.units.end()) base = found->second;

  const std::string modified = text_member(item.data, "dateModified");
  // Has to be read before the card is saved below, since saving gives the file a new modification
  // time. Equal times count as not later, so the card keeps its value in a tie.
  const bool later = modified > file_time_text(context.cards_folder / context.cards[*index].file_name);

  // The baselines take part as well, so a field that both sides have dropped is still visited and
  // leaves the record at the end.
  std::set<std::string> keys;
  for (const json* object : std::initializer_list<const json*>{&base.remote, &base.local, &local, &remote})
    if (object->is_object())
      for (const auto& [key, value] : object->items()) keys.insert(key);
  std::vector<std::string> taken;
  for (const auto& key : keys) {
    const json* l = json_member(local, key);
    const json* r = json_member(remote, key);
    if (same(l, r)) continue;
    if (skip_collections && key == "collections") continue;
    // Each side is compared with its own baseline, so a value the two sides merely spell
    // differently is no change. With baselines "x" and "X", card "x" and Zotero "X", nothing is
    // taken. If Zotero now has "Y", it is taken because the card is unchanged. If the card also
    // has "z", "Y" is taken only when Zotero's change is later than the card file.
    const bool local_unchanged = same(l, json_member(base.local, key));
    const bool remote_changed = !same(r, json_member(base.remote, key));
    if (remote_changed && (later || local_unchanged)) taken.push_back(key);
  }

  if (!taken.empty()) {
    Card card = context.cards[*index].card;
    if (note_unit) {
      card.note = note_markdown(parse_note_html(text_member(remote, "note")));
    } else {
      apply_item_fields(card, remote, taken, map.doi_base);
      if (std::find(taken.begin(), taken.end(), "relations") != taken.end()) apply_item_relations(map, card, remote);
    }
    context.pulled += 1;
    TRY(save_card_if_changed(context, *index, card));
    if (!note_unit && std::find(taken.begin(), taken.end(), "collections") != taken.end())
      apply_item_collections(map, card_id, remote);
  }

  // The card is mapped again after the save, because what it gives back may differ from the remote
  // value it just took. The baseline has to hold the card's own form, or the next comparison would
  // see a local edit that nobody made.
  const ItemData local2 = data_or_empty(card_item_data(map, unit_key));
  Unit& unit = context.state.units[unit_key];
  unit.key = item.key;
  unit.version = item.version;
  if (!unit.local.is_object()) unit.local = json::object();
  if (!unit.remote.is_object()) unit.remote = json::object();
  std::set<std::string> renew = keys;
  for (const auto& [key, value] : local2.items()) renew.insert(key);
  for (const auto& key : renew) {
    const bool was_taken = std::find(taken.begin(), taken.end(), key) != taken.end();
    const json* l = json_member(local2, key);
    const json* r = json_member(remote, key);
    // A field that still differs and wasn't taken keeps its old baseline. With baseline "A" on
    // both sides, card "B" and Zotero "A", the record stays "A", so "B" still stands out as a
    // local change.
    if (!was_taken && !same(l, r)) continue;
    // With skip_collections, differing collections are neither taken nor recorded, so the
    // difference stays visible after this call.
    if (skip_collections && key == "collections" && !same(l, r)) continue;
    if (l) unit.local[key] = *l; else unit.local.erase(key);
    if (r) unit.remote[key] = *r; else unit.remote.erase(key);
  }

  if (note_unit) return kDone;
  const auto again = loaded_index(context, card_id);
  if (!again) return kDone;
  const Card& card = context.cards[*again].card;
  if (card.kind != CardKind::pdf && card.kind != CardKind::image && card.kind != CardKind::file) return kDone;
  const auto md5 = item.data.is_object() ? item.data.find("md5") : item.data.end();
  if (!item.data.is_object() || md5 == item.data.end() || !md5->is_string()) return kDone;
  const auto path = attachment_path(context, card);
  if (!path) return kDone;
  const std::string md5_text = md5->get<std::string>();
  const Unit current = context.state.units[unit_key];
  const auto signature = file_signature(*path);
  bool downloaded = false;
  // The file is fetched only when Zotero's checksum has moved from the recorded one and the file
  // here still has its recorded signature. A file edited here is therefore never overwritten by
  // this download.
  if (current.md5 && *current.md5 != md5_text && signature == current.file) {
    auto bytes = context.remote.download_file(item.key);
    if (!bytes) {
      // Auth, offline and rate limit errors would hit the following requests too, so they end the
      // sync. An unexpected error concerns this file alone and becomes a notice.
      if (bytes.error().kind != RemoteError::Kind::Unexpected) return SyncFailure::from_remote(bytes.error());
      add_notice(context, "Vask couldn't download the new file for " + card_label(card) + " from Zotero: " +
                              bytes.error().detail + ". It tries again on the next sync.");
      // Holding the version makes the next sync list this item again. Returning before the
      // checksum is recorded matters as well: the old one still differs from Zotero's then, so the
      // download is tried again.
      context.hold_version = true;
      return kDone;
    }
    auto written = write_file_atomically(*path, *bytes, context.on_written);
    if (!written) return sync_error_from_io(written.error().message);
    context.changed_files = true;
    context.pulled += 1;
    downloaded = true;
  }
  Unit& recorded = context.state.units[unit_key];
  // A file edited here keeps its old signature while the checksum moves on to Zotero's, so it
  // still differs from the record.
  if (downloaded || !recorded.file) recorded.file = file_signature(*path);
  recorded.md5 = md5_text;
  return kDone;
}

// Makes a card with the given id from an item that has none, and records its first baseline.
// Callers may have bound the id to the item beforehand, so the paths that end without a card undo
// that binding with unlink_card.
SyncResult add_card_from_item(SyncContext& context, const std::string& card_id, const RemoteItem& item) {
  const std::string type = text_member(item.data, "itemType");
  const std::string mode = text_member(item.data, "linkMode");
  const bool imported = type == "attachment" && (mode == "imported_url" || mode == "imported_file");
  std::string file_name = text_member(item.data, "filename");
  if (is_blank(file_name)) file_name = text_member(item.data, "title");
  if (is_blank(file_name)) file_name = "file";

  // Everything that is neither an attachment nor a note becomes a link card. An imported
  // attachment gets its kind from the file name's extension, a linked_url attachment stays a link,
  // and other attachments get no card.
  CardKind kind = CardKind::link;
  if (type == "attachment") {
    if (imported) kind = kind_for_extension(file_name);
    else if (mode != "linked_url") {
      unlink_card(context, card_id);
      return kDone;
    }
  } else if (type == "note") {
    kind = note_is_quote(text_member(item.data, "note")) ? CardKind::quote : CardKind::note;
  }

  MapContext map = map_context(context);
  const ItemData remote = remote_item_data(map, card_id, item.key, item.data);
  Card card = card_from_draft(Draft{});
  card.kind = kind;
  card.id = card_id;
  // A new card has no local values to protect, so every field is applied.
  std::vector<std::string> keys;
  for (const auto& [key, value] : remote.items()) keys.push_back(key);
  apply_item_fields(card, remote, keys, map.doi_base);
  apply_item_relations(map, card, remote);

  // The file comes before the card is written, so a failed download leaves no card without its
  // file. The binding is undone and the version held, so the next sync meets the item as new
  // again.
  if (imported) {
    auto bytes = context.remote.download_file(item.key);
    if (!bytes) {
      if (bytes.error().kind != RemoteError::Kind::Unexpected) return SyncFailure::from_remote(bytes.error());
      add_notice(context, "Vask couldn't download " + card_label(card) + " from Zotero: " + bytes.error().detail +
                              ". It tries again on the next sync.");
      context.hold_version = true;
      unlink_card(context, card_id);
      return kDone;
    }
    auto stored = write_attachment(context.cards_folder, attachment_file_name(card_id, file_name), *bytes,
                                   context.on_written);
    if (!stored) return sync_error_from_io(stored.error().message);
    card.file = *stored;
  }
  card.zotero = item.key;
  auto written = write_new_card(context.cards_folder, card, context.on_written);
  if (!written) return sync_error_from_io(written.error().message);
  context.cards.push_back({written->path, written->card});
  // The lookup has to follow each change to the list of cards, or later searches by id would miss
  // this card.
  context.card_lookup.appended(context.cards);
  context.changed_files = true;
  context.pulled += 1;
  bind_card_item(context, card_id, item.key);
  apply_item_collections(map, card_id, remote);

  if (!context.layout.cards.contains(card_id)) {
    // The origin is worked out once per context and then kept, so cards placed here don't push it
    // further down. It lies below the existing cards at their left edge: with a smallest x of 100
    // and a largest y of 500 it is (100, 820). Positions that aren't finite are passed over, and
    // without a usable one it is (24, 24).
    if (!context.new_card_origin) {
      double min_x = std::numeric_limits<double>::infinity(), max_y = -std::numeric_limits<double>::infinity();
      for (const auto& [id, position] : context.layout.cards) {
        if (std::isfinite(position.x)) min_x = std::min(min_x, position.x);
        if (std::isfinite(position.y)) max_y = std::max(max_y, position.y);
      }
      context.new_card_origin = context.layout.cards.empty() || !std::isfinite(min_x) || !std::isfinite(max_y)
                                    ? std::pair{24.0, 24.0}
                                    : std::pair{min_x, max_y + 280 + 40};
    }
    // New cards fill rows of four. From origin (100, 820), k = 5 lands in column 1 of row 1, at x
    // = 100 + 248 = 348 and y = 820 + 280 = 1100.
    const auto k = context.placed++;
    Position position;
    position.x = context.new_card_origin->first + static_cast<double>(k % 4) * 248;
    position.y = context.new_card_origin->second + static_cast<double>(k / 4) * 280;
    context.layout.cards[card_id] = position;
    context.layout_dirty = true;
  }

  Unit unit;
  unit.key = item.key;
  unit.version = item.version;
  // The baseline is read back from the finished card rather than copied from Zotero, so the card
  // doesn't look edited straight away.
  unit.local = data_or_empty(card_item_data(map, card_id));
  unit.remote = remote;
  if (const std::string md5 = text_member(item.data, "md5"); !md5.empty()) unit.md5 = md5;
  const Card& made = context.cards.back().card;
  if (const auto path = attachment_path(context, made)) unit.file = file_signature(*path);
  context.state.units.insert_or_assign(card_id, std::move(unit));
  return kDone;
}

// Handles an item that is gone from Zotero, in its trash or outside the space. A card unchanged
// since its baseline is removed here too. A changed one stays and loses its keys.
SyncResult apply_remote_deletion(SyncContext& context, const std::string& unit_key) {
  const bool note_unit = is_note_unit_id(unit_key);
  const std::string card_id(unit_card_id(unit_key));
  const auto index = loaded_index(context, card_id);
  if (!index) {
    // An unreadable card file keeps what is known about its item until it loads again.
    if (is_held_card(context, card_id)) {
      context.hold_version = true;
      return kDone;
    }
    context.state.units.erase(unit_key);
    if (!note_unit) {
      context.state.units.erase(note_unit_id(card_id));
      unlink_card(context, card_id);
    }
    return kDone;
  }
  bool changed_here = false;
  if (const auto unit = context.state.units.find(unit_key); unit != context.state.units.end()) {
    const auto data = card_item_data(map_context(context), unit_key);
    // A unit whose data can't be built any more counts as changed, which keeps the card. Without a
    // recorded unit there is nothing to compare with, and it counts as unchanged.
    changed_here = !data || *data != unit->second.local;
  }
  Card card = context.cards[*index].card;
  if (note_unit) {
    card.zotero_note.reset();
    // An edited note keeps its text and loses only its key, so push_cards can send it as a new
    // child note.
    if (!changed_here) card.note.clear();
    context.state.units.erase(unit_key);
    return save_card_if_changed(context, *index, card);
  }
  context.state.units.erase(card_id);
  context.state.units.erase(note_unit_id(card_id));
  unlink_card(context, card_id);
  if (!changed_here) {
    const ResearchSpace space{context.cards_folder, context.state_folder, false};
    auto removed = remove_card(space, context.cards[*index].file_name);
    if (!removed) return sync_error_from_io(removed.error().message);
    // The file name is read from this entry above, so the entry goes only after the file. Erasing
    // it shifts every later index, hence the full rebuild of the lookup.
    context.cards.erase(context.cards.begin() + static_cast<std::ptrdiff_t>(*index));
    context.card_lookup.rebuild(context.cards);
    take_out_of_layout(context.layout, card_id);
    context.removed += 1;
    context.changed_files = true;
    return kDone;
  }
  // With both keys cleared and both units erased, push_cards sees a card that Zotero has never had
  // and creates a new item for it.
  card.zotero.reset();
  card.zotero_note.reset();
  add_notice(context, card_label(card) +
                          " was removed from Zotero, but it changed here since the last sync, so Vask adds it to "
                          "Zotero again.");
  return save_card_if_changed(context, *index, card);
}

// Used when an item must win over a removal made here. A card is built anew under its old id,
// while a note goes through the normal merge.
SyncResult bring_back_card(SyncContext& context, const std::string& unit_key, const RemoteItem& item) {
  if (is_note_unit_id(unit_key)) return apply_remote_item(context, unit_key, item, false);
  // Never a second card over one whose file is there but failed to load.
  if (is_held_card(context, unit_key)) {
    context.hold_version = true;
    return kDone;
  }
  // The old baseline describes the removed card, so it goes first, and add_card_from_item records
  // a fresh one.
  context.state.units.erase(unit_key);
  TRY(add_card_from_item(context, unit_key, item));
  // No card is found when the item was skipped or its download failed, and then there is nothing
  // to announce.
  if (const auto index = loaded_index(context, unit_key))
    add_notice(context, card_label(context.cards[*index].card) +
                            " changed in Zotero after you removed it here, so Vask brought it back.");
  return kDone;
}

// Runs a whole round: it lists Zotero's changes, repairs lost links, applies deletions, then
// changed items, new items and child notes, and saves before it pushes. Both lists are fetched
// before anything here is touched, so a failure in either leaves the cards as they were.
Result<SyncReport, SyncFailure> run_sync_round(SyncContext& context) {
  const std::uint64_t since = context.state.version;
  auto changed = context.remote.list_changed_items(since);
  if (!changed) return SyncFailure::from_remote(changed.error());
  auto deleted_list = context.remote.list_deleted_items(since);
  if (!deleted_list) return SyncFailure::from_remote(deleted_list.error());
  std::vector<RemoteItem> items = std::move(changed->items);
  const std::uint64_t library_version = changed->version;
  const std::unordered_set<std::string> deleted(deleted_list->begin(), deleted_list->end());

  for (const auto& [key, unit] : context.state.units)
    if (!is_note_unit_id(key)) bind_card_item(context, key, unit.key);
  // A push stopped after saving a batch may not have put the new keys into its card files.
  for (std::size_t i = 0; i < context.cards.size(); ++i) {
    const Card& loaded = context.cards[i].card;
    // The end iterator stands for "nothing to restore", both when the card already has its key and
    // when the state has no unit for it.
    const auto unit = loaded.zotero ? context.state.units.end() : context.state.units.find(loaded.id);
    const auto note = loaded.zotero_note && !loaded.zotero_note->empty() ? context.state.units.end()
                                                                        : context.state.units.find(note_unit_id(loaded.id));
    if (unit == context.state.units.end() && note == context.state.units.end()) continue;
    Card card = loaded;
    if (unit != context.state.units.end()) card.zotero = unit->second.key;
    if (note != context.state.units.end()) card.zotero_note = note->second.key;
    TRY(save_card_if_changed(context, i, card));
  }

  // These cards name an item but have no unit in the state. Their items are needed to build a new
  // baseline, even when they haven't changed since the last version.
  std::vector<std::pair<std::string, std::string>> repaired;
  for (const auto& entry : context.cards) {
    if (!entry.card.zotero || context.state.units.contains(entry.card.id)) continue;
    repaired.emplace_back(entry.card.id, *entry.card.zotero);
    bind_card_item(context, entry.card.id, *entry.card.zotero);
  }
  {
    std::unordered_set<std::string> listed;
    for (const auto& item : items) listed.insert(item.key);
    std::vector<std::string> ask;
    for (const auto& [id, key] : repaired)
      if (!listed.contains(key) && !deleted.contains(key)) ask.push_back(key);
    if (!ask.empty()) {
      auto fetched = fetch_items_in_chunks(context, ask);
      if (!fetched) return SyncFailure::from_remote(fetched.error());
      std::unordered_set<std::string> found;
      for (const auto& item : *fetched) found.insert(item.key);
      const std::unordered_set<std::string> asked(ask.begin(), ask.end());
      for (const auto& [id, key] : repaired) {
        // Zotero was asked for this item and didn't return it, so the card's keys lead nowhere.
        // Clearing them lets the push create the item again.
        if (!asked.contains(key) || found.contains(key)) continue;
        unlink_card(context, id);
        if (const auto index = loaded_index(context, id)) {
          Card card = context.cards[*index].card;
          card.zotero.reset();
          card.zotero_note.reset();
          TRY(save_card_if_changed(context, *index, card));
        }
      }
      for (auto& item : *fetched) items.push_back(std::move(item));
    }
  }
  // All received items are stored before any is applied, so mapping one item can look up the data
  // of another that comes later in the list.
  for (const auto& item : items) context.items.insert_or_assign(item.key, item);

  // Leads from a note item's key to its card's id. emplace keeps the first entry, so the state
  // takes precedence over what a card file says.
  std::unordered_map<std::string, std::string> note_index;
  for (const auto& [key, unit] : context.state.units)
    if (is_note_unit_id(key)) note_index.emplace(unit.key, std::string(unit_card_id(key)));
  for (const auto& entry : context.cards)
    if (entry.card.zotero_note && !entry.card.zotero_note->empty())
      note_index.emplace(*entry.card.zotero_note, entry.card.id);

  for (const auto& key : deleted) {
    // The id is copied for the call because the deletion may change item_to_card, the map it comes
    // from.
    if (const auto card = context.item_to_card.find(key); card != context.item_to_card.end()) {
      TRY(apply_remote_deletion(context, std::string(card->second)));
    } else if (const auto note = note_index.find(key); note != note_index.end()) {
      TRY(apply_remote_deletion(context, note_unit_id(note->second)));
    }
  }

  // The lists below hold pointers into items, which must not grow or move from here on.
  std::vector<const RemoteItem*> child_notes, new_items;
  std::vector<std::pair<std::string, const RemoteItem*>> known;
  for (const auto& item : items) {
    if (deleted.contains(item.key)) continue;
    if (is_child(item.data)) {
      if (text_member(item.data, "itemType") == "note") child_notes.push_back(&item);
      continue;
    }
    const bool trashed = is_trashed_item(item.data);
    if (const auto card = context.item_to_card.find(item.key); card != context.item_to_card.end()) {
      const std::string card_id = card->second;
      // An item that left the space's collections is treated as deleted. A card without a unit is
      // the exception: its item is kept unless it is trashed, and the call below then leaves its
      // collections out of the merge.
      if (!trashed && (in_space(context, item.data) || !context.state.units.contains(card_id)))
        known.emplace_back(card_id, &item);
      else
        TRY(apply_remote_deletion(context, card_id));
    } else if (in_space(context, item.data) && !trashed) {
      new_items.push_back(&item);
    }
  }
  // Every new item gets its card id before the first card is made. When two new items refer to
  // each other, the first one mapped can already find the card id of the second.
  std::vector<std::string> new_ids;
  for (const auto* item : new_items) {
    new_ids.push_back(new_card_id());
    bind_card_item(context, new_ids.back(), item->key);
  }
  for (const auto& [card_id, item] : known) {
    if (loaded_index(context, card_id)) {
      TRY(apply_remote_item(context, card_id, *item, !context.state.units.contains(card_id)));
    } else if (const auto unit = context.state.units.find(card_id); unit != context.state.units.end()) {
      const ItemData remote = remote_item_data(map_context(context), card_id, item->key, item->data);
      if (remote != unit->second.remote) TRY(bring_back_card(context, card_id, *item));
    }
  }
  for (std::size_t i = 0; i < new_items.size(); ++i) TRY(add_card_from_item(context, new_ids[i], *new_items[i]));

  // Child notes come last because their parents may be cards made just above.
  for (const auto* note : child_notes) {
    const bool trashed = is_trashed_item(note->data);
    if (const auto owner = note_index.find(note->key); owner != note_index.end()) {
      const std::string unit_key = note_unit_id(owner->second);
      if (trashed) TRY(apply_remote_deletion(context, unit_key));
      else TRY(apply_remote_item(context, unit_key, *note, false));
      continue;
    }
    if (trashed) continue;
    const auto parent = context.item_to_card.find(text_member(note->data, "parentItem"));
    if (parent == context.item_to_card.end()) continue;
    const auto index = loaded_index(context, parent->second);
    if (!index) continue;
    const Card& card = context.cards[*index].card;
    const std::string type = card_item_type(card);
    // Only a link card whose item can have children takes a note, and only one: a card that
    // already has a note key passes over further notes.
    if (card.kind != CardKind::link || type == "note" || type == "attachment" ||
        (card.zotero_note && !card.zotero_note->empty()))
      continue;
    Card copy = card;
    copy.zotero_note = note->key;
    // The id is copied before the save, so nothing below depends on the card reference still being
    // valid.
    const std::string card_id = copy.id;
    TRY(save_card_if_changed(context, *index, copy));
    note_index.emplace(note->key, card_id);
    TRY(apply_remote_item(context, note_unit_id(card_id), *note, false));
  }

  // If anything was put off, the old version stays, and the next sync asks for the same span of
  // changes again.
  if (!context.hold_version) context.state.version = library_version;
  // What was pulled is saved before anything is sent, so a push that fails doesn't lose it.
  TRY(save_sync_results(context));
  TRY(trash_removed_cards(context));
  TRY(push_cards(context));
  TRY(save_sync_results(context));
  return context.report();
}

}  // namespace vask::zotero
