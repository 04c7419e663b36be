// The board's arrangement on disk: layout.json beside the card files. Members the program
// does not know are kept at every level, and the file is written in one fixed line form that
// stays byte-identical under repeated saves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/decode.hpp"

namespace vask {

using JsonMembers = std::map<std::string, Json>;

struct Position {
  double x = 0;
  double y = 0;
  JsonMembers extra;
};

struct Group {
  std::string id;
  std::string name;
  std::vector<std::string> cards;
  bool named = false;
  bool arranged = false;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
  JsonMembers extra;
};

struct View {
  std::string mode = "canvas";
  double x = 0;
  double y = 0;
  double zoom = 1;
  JsonMembers extra;
};

struct Layout {
  std::uint32_t version = 1;
  std::map<std::string, Position> cards;
  std::vector<Group> groups;
  View view;
  JsonMembers extra;
};

template <>
struct Decode<Position> {
  static Position from(const Json& value);
};
template <>
struct Decode<Group> {
  static Group from(const Json& value);
};
template <>
struct Decode<View> {
  static View from(const Json& value);
};
template <>
struct Decode<Layout> {
  static Layout from(const Json& value);
};

// The layout as the front end receives it: kept members merged into their objects.
Json layout_to_json(const Layout& layout);

// Appends the one-line form of `value`: ", " between elements, ": " after names, members in
// the board's fixed rank order at every depth.
void write_json_value_compact(const Json& value, std::string& out);

std::string layout_file_text(const Layout& layout);

// The default layout when "layout.json" is missing or blank.
Result<Layout> read_layout(const std::filesystem::path& cards_folder);

// Called with the target and its new bytes just before they are written.
using WrittenFileCallback = std::function<void(const std::filesystem::path&, std::string_view)>;
Result<Unit> write_layout(const std::filesystem::path& cards_folder, const Layout& layout,
                          const WrittenFileCallback& written = {});

}  // namespace vask
