/*
 * Turns the board's arrangement into the text of layout.json and back. Reading checks the bytes,
 * then decodes top down: the layout's decoder passes cards, groups and the view to their own
 * decoders, and each puts the members it does not know into `extra`. Writing runs the other way,
 * through builders that merge `extra` back in and a printer that fixes member order, number form
 * and line breaks. An unknown member therefore survives a load followed by a save.
 */
#include "core/research/layout_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/json/compact.hpp"
#include "core/research/store.hpp"
#include "core/base/atomic_file.hpp"
#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"

namespace vask {
namespace {

// A kept member that occurs twice keeps its later value; the parser files that one under the
// duplicate prefix.
Json settle_duplicates(const Json& value) {
  // Builds a copy, depth first, so objects nested in arrays and in other objects are settled too.
  // With 1 under "a" and 2 under the prefixed "a", the result holds just "a": 2. Prefixed names
  // are skipped as members of their own and reached only through the lookup by plain name.
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(settle_duplicates(item));
    return out;
  }
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key().starts_with(kDuplicateKeyPrefix)) continue;
    const auto later = value.find(std::string(kDuplicateKeyPrefix) + it.key());
    out[it.key()] = settle_duplicates(later != value.end() ? *later : it.value());
  }
  return out;
}

// Settles duplicates before filtering, or the parser's prefixed names would count as unknown
// members and be saved into the file. `known` has to match the fields the calling decoder reads: a
// name missing there would be kept in `extra` as well as in its field.
JsonMembers kept_members(const Json& object, std::initializer_list<std::string_view> known) {
  JsonMembers out;
  const Json settled = settle_duplicates(object);
  for (auto it = settled.begin(); it != settled.end(); ++it) {
    if (std::find(known.begin(), known.end(), it.key()) != known.end()) continue;
    out[it.key()] = it.value();
  }
  return out;
}

// A name outside the table gets the table's size, 11, and so sorts behind the ranked ones, where
// "x" is 3 and "cards" is 8. Unknown names tie with each other and leave the order to the caller.
int member_rank(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kRanked = {"id", "name", "mode", "x", "y", "zoom",
                                                                "width", "height", "cards", "named", "arranged"};
  for (std::size_t i = 0; i < kRanked.size(); ++i)
    if (kRanked[i] == name) return static_cast<int>(i);
  return static_cast<int>(kRanked.size());
}

// Writes the shortest digits that read back as the same double, in fixed form for zero and from
// 1e-5 up to but not including 1e16, otherwise in scientific form. 3 becomes "3.0", so it is still
// a float when read again. JSON has no infinity or NaN, so those become null.
void write_float(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  const double magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos) text += ".0";
    out += text;
    return;
  }
  // `to_chars` gives the exponent a sign and at least two digits; the steps below drop the plus
  // and the leading zeros. 1e+16 comes out as 1e16 and 1.5e-07 as 1.5e-7.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string text(buffer, end);
  const std::size_t e = text.find('e');
  std::string exponent = text.substr(e + 1);
  bool negative = false;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    exponent.erase(0, 1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  out += text.substr(0, e);
  out += 'e';
  if (negative) out += '-';
  out += exponent;
}

Json optional_number(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

Json position_json(const Position& position) {
  Json out = Json::object();
  // Kept members go in first so that a real field overwrites a kept one of the same name; the
  // other builders follow the same order.
  for (const auto& [name, value] : position.extra) out[name] = value;
  out["x"] = position.x;
  out["y"] = position.y;
  return out;
}

Json group_json(const Group& group) {
  Json out = Json::object();
  for (const auto& [name, value] : group.extra) out[name] = value;
  out["id"] = group.id;
  out["name"] = group.name;
  out["cards"] = group.cards;
  out["named"] = group.named;
  out["arranged"] = group.arranged;
  if (group.x) out["x"] = *group.x;
  if (group.y) out["y"] = *group.y;
  if (group.width) out["width"] = *group.width;
  if (group.height) out["height"] = *group.height;
  return out;
}

Json view_json(const View& view) {
  Json out = Json::object();
  for (const auto& [name, value] : view.extra) out[name] = value;
  out["mode"] = view.mode;
  out["x"] = view.x;
  out["y"] = view.y;
  out["zoom"] = view.zoom;
  return out;
}

}  // namespace

Position Decode<Position>::from(const Json& value) {
  RecordReader reader(value, "Position");
  Position position;
  reader.required("x", position.x);
  reader.required("y", position.y);
  position.extra = kept_members(value, {"x", "y"});
  return position;
}

Group Decode<Group>::from(const Json& value) {
  RecordReader reader(value, "Group");
  Group group;
  reader.required("id", group.id);
  reader.optional("name", group.name);
  reader.optional("cards", group.cards);
  reader.optional("named", group.named);
  reader.optional("arranged", group.arranged);
  reader.required("x", group.x);
  reader.required("y", group.y);
  reader.required("width", group.width);
  reader.required("height", group.height);
  group.extra = kept_members(value, {"id", "name", "cards", "named", "arranged", "x", "y", "width", "height"});
  return group;
}

View Decode<View>::from(const Json& value) {
  RecordReader reader(value, "View");
  View view;
  reader.optional("mode", view.mode);
  reader.optional("x", view.x);
  reader.optional("y", view.y);
  reader.optional("zoom", view.zoom);
  view.extra = kept_members(value, {"mode", "x", "y", "zoom"});
  return view;
}

Layout Decode<Layout>::from(const Json& value) {
  RecordReader reader(value, "Layout");
  Layout layout;
  reader.optional("version", layout.version);
  // A file without "cards" is accepted and leaves the map empty. The value is fetched as raw JSON
  // because repeated ids have to be settled before the positions are decoded.
  if (reader.has("cards")) {
    Json cards;
    reader.required("cards", cards);
    if (!cards.is_object()) fail_invalid_type(cards, "a map");
    // A repeated id: the later entry wins.
    const Json settled = settle_duplicates(cards);
    for (auto it = settled.begin(); it != settled.end(); ++it) layout.cards[it.key()] = decode_value<Position>(it.value());
  }
  reader.optional("groups", layout.groups);
  reader.optional("view", layout.view);
  layout.extra = kept_members(value, {"version", "cards", "groups", "view"});
  return layout;
}

Json layout_to_json(const Layout& layout) {
  Json out = Json::object();
  for (const auto& [name, value] : layout.extra) out[name] = value;
  out["version"] = layout.version;
  Json cards = Json::object();
  for (const auto& [id, position] : layout.cards) cards[id] = position_json(position);
  out["cards"] = std::move(cards);
  Json groups = Json::array();
  for (const auto& group : layout.groups) groups.push_back(group_json(group));
  out["groups"] = std::move(groups);
  out["view"] = view_json(layout.view);
  return out;
}

// The stored JSON type picks the branch, not the value, so an integer 1 stays "1" while a float 1
// becomes "1.0".
void write_json_value_compact(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: write_float(value.get<double>(), out); break;
    case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        write_json_value_compact(item, out);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      std::vector<std::string_view> names;
      for (auto it = value.begin(); it != value.end(); ++it) names.push_back(it.key());
      // Rank decides first and the name breaks ties: "b", "zoom", "x", "a" come out as x, zoom, a,
      // b, whatever order the object held them in.
      std::stable_sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        const int ra = member_rank(a), rb = member_rank(b);
        return ra != rb ? ra < rb : a < b;
      });
      out += '{';
      bool first = true;
      for (const auto name : names) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, name);
        out += ": ";
        write_json_value_compact(value.at(std::string(name)), out);
      }
      out += '}';
      break;
    }
    default: out += "null"; break;
  }
}

// Each card and each group takes one line, so moving a card changes one line of the file. Cards
// come out in id order because the map is sorted; groups keep their list order.
std::string layout_file_text(const Layout& layout) {
  std::string out = "{\n  \"version\": " + std::to_string(layout.version) + ",\n";
  if (layout.cards.empty()) {
    out += "  \"cards\": {},\n";
  } else {
    out += "  \"cards\": {\n";
    std::size_t left = layout.cards.size();
    for (const auto& [id, position] : layout.cards) {
      out += "    ";
      append_json_string(out, id);
      out += ": ";
      write_json_value_compact(position_json(position), out);
      out += --left ? ",\n" : "\n";
    }
    out += "  },\n";
  }
  if (layout.groups.empty()) {
    out += "  \"groups\": [],\n";
  } else {
    out += "  \"groups\": [\n";
    for (std::size_t i = 0; i < layout.groups.size(); ++i) {
      out += "    ";
      write_json_value_compact(group_json(layout.groups[i]), out);
      out += i + 1 < layout.groups.size() ? ",\n" : "\n";
    }
    out += "  ],\n";
  }
  // The view is written last, so a kept member can end in a comma without a check for the final
  // one. Names here must differ from the fixed ones, or the file would hold them twice; the
  // layout's decoder filters those out.
  for (const auto& [name, value] : layout.extra) {
    out += "  ";
    append_json_string(out, name);
    out += ": ";
    write_json_value_compact(value, out);
    out += ",\n";
  }
  out += "  \"view\": ";
  write_json_value_compact(view_json(layout.view), out);
  out += "\n}\n";
  return out;
}

Result<Layout> read_layout(const std::filesystem::path& cards_folder) {
  const auto path = cards_folder / "layout.json";
  // Like the card files beside it, never through a link at its name.
  auto bytes = read_file_bytes_no_link(path);
  if (!bytes) {
    // A missing file counts as an empty board. Other read failures are reported, so a caller does
    // not mistake an unreadable layout for an empty one and save over it.
    if (bytes.error() == ENOENT) return Layout{};
    return Error{os_error_text(bytes.error())};
  }
  if (!is_valid_utf8(*bytes)) return Error{"stream did not contain valid UTF-8"};
  if (trim_whitespace(*bytes).empty()) return Layout{};
  return decode_document<Layout>(*bytes, ShapeErrorPlace::shown);
}

Result<Unit> write_layout(const std::filesystem::path& cards_folder, const Layout& layout,
                          const WrittenFileCallback& written) {
  return write_file_atomically(cards_folder / "layout.json", layout_file_text(layout), written);
}

}  // namespace vask
