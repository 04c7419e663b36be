// The file that links a research space to a Zotero collection: zotero.json in its cards folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/json/decode.hpp"
#include "core/research/store.hpp"

namespace vask::zotero {

struct LibraryRef {
  enum class Type { User, Group };
  Type type = Type::User;
  std::uint64_t id = 0;
  bool operator==(const LibraryRef&) const = default;
};

struct Link {
  LibraryRef library;
  std::string collection;
  std::map<std::string, std::string> groups;  // board group id → sub-collection key
  bool operator==(const Link&) const = default;
};

// {"type": "user" | "group", "id": n}, "type" first.
nlohmann::ordered_json serialize_library_ref(const LibraryRef& library);

inline constexpr std::string_view kZoteroFileName = "zotero.json";

// The link's pretty text, two-space indent, one line feed at the end.
std::string encode_link(const Link& link);
// Nothing for text that doesn't hold a link; never an error.
std::optional<Link> decode_link(std::string_view text);

std::optional<Link> load_link(const std::filesystem::path& cards_folder);
Result<vask::Unit> write_link(const std::filesystem::path& cards_folder, const Link& link,
                        const WrittenFileCallback& written);

}  // namespace vask::zotero

namespace vask {
// Either key order, other keys ignored; missing, repeated or wrong members fail with the
// decoding layer's wording.
template <>
struct Decode<zotero::LibraryRef> {
  static zotero::LibraryRef from(const Json& value);
};
}  // namespace vask
