/*
 * Carries changes from Zotero's item data into a card and the board around it. apply_item_fields
 * works on a copy of the card's kept Zotero fields: names with a card counterpart set card
 * members, the others update the copy, which is stored back at the end. apply_item_relations
 * rebuilds the connections and apply_item_collections moves the card between board groups. Nothing
 * is written to disk here; the collections step raises the context's dirty flags for the layout
 * and the links.
 */
#include "core/zotero/item_card.hpp"

#include <algorithm>

#include "core/zotero/card_item.hpp"
#include "core/zotero/map_text.hpp"
#include "core/zotero/note_html.hpp"

namespace vask::zotero {

using nlohmann::json;

namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_attachment(CardKind kind) { return kind == CardKind::pdf || kind == CardKind::image || kind == CardKind::file; }

// A name missing from the data is also removed from the kept fields, so a field cleared in Zotero
// doesn't linger on the card.
void keep_member(json& kept, const ItemData& data, const std::string& name) {
  if (const auto member = data.find(name); member != data.end())
    kept[name] = *member;
  else
    kept.erase(name);
}

// Topics still present in Zotero keep the card's order and new tags follow. Old [b, a, c] with
// remote [a, b, d] gives [b, a, d].
std::vector<std::string> merged_topics(const std::vector<std::string>& old_topics, const ItemData& data) {
  const auto member = data.find("tags");
  const std::vector<std::string> remote = member == data.end() ? std::vector<std::string>{} : array_texts(*member);
  std::vector<std::string> topics;
  for (const auto& topic : old_topics)
    if (contains(remote, topic)) topics.push_back(topic);
  for (const auto& tag : remote)
    if (!contains(old_topics, tag)) topics.push_back(tag);
  return topics;
}

// The reverse of the note HTML a quote or note card writes: an h1 title, then for quote cards
// a blockquote and the paragraph holding only the source link right after it.
void apply_note_structure(Card& card, const ItemData& data) {
  const NoteTree nodes = parse_note_html(item_text_field(data, "note").value_or(""));
  // Index of the first node not yet taken. It moves only past nodes that exist, so the subspan
  // taken for the note is valid even when it is empty.
  std::size_t i = 0;
  const auto plain = [](const NoteNode& node) -> std::optional<std::string> {
    std::string text = note_text(node.children());
    if (is_blank(text)) return std::nullopt;
    return text;
  };
  std::optional<std::string> title, quote, source;
  // A blank h1 is still consumed: the card gets no title and the heading doesn't end up in the
  // note.
  if (!nodes.empty() && nodes[0].is_element("h1")) {
    title = plain(nodes[0]);
    i = 1;
  }
  if (card.kind == CardKind::quote && i < nodes.size() && nodes[i].is_element("blockquote")) {
    quote = plain(nodes[i]);
    ++i;
    if (i < nodes.size() && nodes[i].is_element("p")) {
      const NoteNode* link = nullptr;
      // Anything besides one link and blank text makes this an ordinary paragraph, which then
      // stays in the note.
      bool only_link = true;
      for (const auto& child : nodes[i].children()) {
        if (child.kind() == NoteNode::Kind::text && is_blank(child.text())) continue;
        if (!link && child.is_element("a")) {
          link = &child;
          continue;
        }
        only_link = false;
      }
      // The paragraph is consumed even when its href is blank; the card then has no source.
      if (only_link && link && link->href()) {
        if (const auto href = trim_text(*link->href()); !href.empty()) source = std::string(href);
        ++i;
      }
    }
  }
  card.title = title;
  card.note = note_markdown(nodes.nodes().subspan(i));
  // For a note card, quote and url aren't touched, and a blockquote remains part of the note text.
  if (card.kind == CardKind::quote) {
    card.quote = quote;
    card.url = source;
  }
}

}  // namespace

void apply_item_fields(Card& card, const ItemData& data, const std::vector<std::string>& keys,
                       std::string_view doi_base) {
  json kept = zotero_fields_map(card);
  // Data holding only some members may lack the type, so the card's own type fills in. It decides
  // whether "websiteTitle" becomes the card's site or stays a kept field.
  const std::string item_type = item_text_field(data, "itemType").value_or(card_item_type(card));
  const bool link = card.kind == CardKind::link;
  const bool attachment = is_attachment(card.kind);
  const bool note_like = card.kind == CardKind::quote || card.kind == CardKind::note;
  const auto doi_url = [&](const std::optional<std::string>& doi) -> std::optional<std::string> {
    if (!doi) return std::nullopt;
    return doi_link(*doi, doi_base);
  };

  for (const auto& name : keys) {
    if (name == "tags") {
      card.topics = merged_topics(card.topics, data);
    } else if (name == "relations" || name == "collections") {
      continue;
    } else if (name == "title" && !note_like) {
      card.title = item_text_field(data, "title");
    } else if (name == "url" && link) {
      card.url = item_text_field(data, "url");
      // A link card without a url falls back to its DOI, first the one in the data, then the one
      // kept on the card.
      if (!card.url) card.url = doi_url(item_text_field(data, "DOI"));
      if (!card.url) card.url = doi_url(item_text_field(kept, "DOI"));
    } else if (name == "url" && attachment) {
      card.url = item_text_field(data, "url");
    } else if (name == "abstractNote" && link) {
      card.description = item_text_field(data, "abstractNote");
    } else if (name == "websiteTitle" && link && item_type == "webpage") {
      card.site = item_text_field(data, "websiteTitle");
    } else if (name == "accessDate" && link) {
      card.fetched = item_text_field(data, "accessDate");
    } else if (name == "note" && attachment) {
      card.note = note_markdown(parse_note_html(item_text_field(data, "note").value_or("")));
    } else if (name == "note" && note_like) {
      apply_note_structure(card, data);
    } else {
      keep_member(kept, data, name);
    }
  }
  // Runs after the loop so that the result doesn't depend on where "DOI" stands in keys. A changed
  // DOI replaces a url derived from the old one, and when the data has neither, the url is
  // cleared.
  if (link && contains(keys, "DOI") && !item_text_field(data, "url")) card.url = doi_url(item_text_field(data, "DOI"));
  keep_other_item_fields(card, std::move(kept));
}

std::vector<std::string> relation_card_ids(const json& relations, const std::map<std::string, std::string>& item_to_card,
                                           std::string_view own_card_id, const std::vector<std::string>& excluded) {
  std::vector<std::string> ids;
  for (const auto& key : array_texts(relations)) {
    const auto card = item_to_card.find(key);
    // Skips items that have no card here, the card itself and the excluded cards. Repeated keys
    // give repeated ids, which apply_item_relations filters out.
    if (card == item_to_card.end() || card->second == own_card_id || contains(excluded, card->second)) continue;
    ids.push_back(card->second);
  }
  return ids;
}

std::vector<std::string> kept_connections(const std::vector<std::string>& connections,
                                          const std::vector<std::string>& related,
                                          const std::map<std::string, std::string>& card_to_item) {
  std::vector<std::string> kept;
  for (const auto& id : connections)
    if (!contains(related, id) && !card_to_item.contains(id)) kept.push_back(id);
  return kept;
}

void apply_item_relations(const MapContext& context, Card& card, const ItemData& data) {
  std::vector<std::string> incoming;
  // These cards are excluded from related, so a relation to one of them isn't added as a
  // connection of this card.
  for (const auto naming : cards_naming(context, card.id)) incoming.emplace_back(naming);
  const auto member = data.find("relations");
  const std::vector<std::string> related =
      relation_card_ids(member == data.end() ? json() : *member, context.item_to_card, card.id, incoming);
  // Connections that stay keep the order the user gave them; new ones come last.
  std::vector<std::string> connections;
  // With connections [c, a, x], related [a, b] and only x lacking an item, c goes and the result
  // is [a, x, b].
  for (const auto& id : card.connections)
    if (contains(related, id) || !context.card_to_item.contains(id)) connections.push_back(id);
  for (const auto& id : related)
    if (!contains(connections, id)) connections.push_back(id);
  card.connections = std::move(connections);
  // Must follow the new connection list, as a note is dropped when its connection is gone.
  std::erase_if(card.connection_notes, [&](const auto& entry) { return !contains(card.connections, entry.first); });
}

namespace {

bool same_group(const Group& a, const Group& b) {
  return a.id == b.id && a.name == b.name && a.cards == b.cards && a.named == b.named && a.arranged == b.arranged &&
         a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.extra == b.extra;
}

}  // namespace

void apply_item_collections(MapContext& context, const std::string& card_id, const ItemData& data) {
  const auto member = data.find("collections");
  const std::vector<std::string> collections = member == data.end() ? std::vector<std::string>{} : array_texts(*member);
  // Without collections there is nothing to place the card by, so it stays in its present groups.
  if (collections.empty()) return;
  const std::string& space = context.link.collection;
  // The first collection other than the space's own wins: with space S, [S, A, B] gives A. If only
  // S is listed, no group is chosen and the card leaves every group.
  const auto other = std::find_if(collections.begin(), collections.end(), [&](const auto& key) { return key != space; });
  const std::string target = other == collections.end() ? collections.front() : *other;

  auto& groups = context.layout.groups;
  std::optional<std::string> chosen;
  if (target != space) {
    for (const auto& [group_id, key] : context.link.groups) {
      if (key != target) continue;
      // A link can name a group that is no longer on the board; such an entry doesn't count as a
      // match.
      if (std::any_of(groups.begin(), groups.end(), [&](const Group& group) { return group.id == group_id; })) {
        chosen = group_id;
        break;
      }
    }
    if (!chosen) {
      Group group;
      group.id = context.new_group_id();
      const auto name = context.collection_names.find(target);
      group.name = name == context.collection_names.end() ? "Zotero" : name->second;
      group.named = true;
      group.arranged = false;
      groups.push_back(group);
      // Removes leftover links to the same collection first, so that it ends up linked to the new
      // group alone.
      std::erase_if(context.link.groups, [&](const auto& entry) { return entry.second == target; });
      context.link.groups[group.id] = target;
      context.link_dirty = true;
      chosen = group.id;
    }
  }

  // Taken after a new group was added, but that group is empty in this copy and gets the card
  // below, so the comparison still sees a change.
  const std::vector<Group> before = groups;
  std::vector<std::string> emptied;
  for (auto& group : groups) {
    // An empty chosen equals no id, which sends every group to the removal branch.
    if (group.id == chosen) {
      // A card already in the group keeps its position.
      if (!contains(group.cards, card_id)) group.cards.push_back(card_id);
    } else if (std::erase(group.cards, card_id) > 0 && group.cards.empty()) {
      emptied.push_back(group.id);
    }
  }
  // Only groups this card leaves empty go; an empty group the user made stays.
  const std::size_t count = groups.size();
  std::erase_if(groups, [&](const Group& group) { return group.cards.empty() && contains(emptied, group.id); });
  if (groups.size() != count ||
      !std::equal(groups.begin(), groups.end(), before.begin(), before.end(), same_group))
    context.layout_dirty = true;
}

}  // namespace vask::zotero
