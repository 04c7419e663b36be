#include "core/zotero/link_file.hpp"

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/os_error.hpp"
#include "core/json/decode.hpp"

namespace vask {

zotero::LibraryRef Decode<zotero::LibraryRef>::from(const Json& value) {
  if (!value.is_object()) fail_invalid_type(value, "internally tagged enum LibraryRef");
  RecordReader record(value, "LibraryRef");
  std::string type;
  record.required("type", type);
  const std::size_t variant = decode_variant(value.at("type"), {"user", "group"});
  zotero::LibraryRef out;
  out.type = variant == 0 ? zotero::LibraryRef::Type::User : zotero::LibraryRef::Type::Group;
  record.required("id", out.id);
  return out;
}

}  // namespace vask

namespace vask::zotero {
namespace {

void reject_duplicate_members(const Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key().starts_with(kDuplicateKeyPrefix))
      throw DecodeFailure{"duplicate field `" + it.key().substr(kDuplicateKeyPrefix.size()) + "`"};
}

Link read_link(const Json& value) {
  if (!value.is_object()) fail_invalid_type(value, "struct Link");
  reject_duplicate_members(value);
  RecordReader record(value, "Link");
  Link link;
  record.required("library", link.library);
  record.required("collection", link.collection);
  if (record.has("groups")) {
    const Json& groups = value.at("groups");
    if (!groups.is_object()) fail_invalid_type(groups, "a map");
    for (auto it = groups.begin(); it != groups.end(); ++it) {
      if (it.key().starts_with(kDuplicateKeyPrefix)) continue;
      link.groups[it.key()] = decode_value<std::string>(it.value());
    }
    // A group id given twice: the later value counts.
    for (auto it = groups.begin(); it != groups.end(); ++it)
      if (it.key().starts_with(kDuplicateKeyPrefix))
        link.groups[it.key().substr(kDuplicateKeyPrefix.size())] = decode_value<std::string>(it.value());
  }
  return link;
}

}  // namespace

nlohmann::ordered_json serialize_library_ref(const LibraryRef& library) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = library.type == LibraryRef::Type::User ? "user" : "group";
  out["id"] = library.id;
  return out;
}

std::string encode_link(const Link& link) {
  nlohmann::ordered_json library = serialize_library_ref(link.library);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["library"] = std::move(library);
  out["collection"] = link.collection;
  nlohmann::ordered_json groups = nlohmann::ordered_json::object();
  for (const auto& [id, key] : link.groups) groups[id] = key;
  out["groups"] = std::move(groups);
  std::string text = out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  text += '\n';
  return text;
}

std::optional<Link> decode_link(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  try {
    return read_link(*parsed);
  } catch (const DecodeFailure&) {
    return std::nullopt;
  }
}

std::optional<Link> load_link(const std::filesystem::path& cards_folder) {
  auto bytes = read_file_bytes_no_link(cards_folder / kZoteroFileName);
  if (!bytes) return std::nullopt;
  return decode_link(*bytes);
}

Result<vask::Unit> write_link(const std::filesystem::path& cards_folder, const Link& link,
                        const WrittenFileCallback& written) {
  return write_file_atomically(cards_folder / kZoteroFileName, encode_link(link), written);
}

}  // namespace vask::zotero
