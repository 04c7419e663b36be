#include "core/zotero/sync_state.hpp"

#include "core/base/atomic_file.hpp"
#include "core/json/decode.hpp"

namespace vask::zotero {
namespace {

void reject_duplicate_members(const Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key().starts_with(kDuplicateKeyPrefix))
      throw DecodeFailure{"duplicate field `" + it.key().substr(kDuplicateKeyPrefix.size()) + "`"};
}

Json& object_member(Json& value) {
  if (!value.is_object()) fail_invalid_type(value, "a map");
  reject_duplicate_members(value);
  return value;
}

// Takes the snapshots out of `value` rather than copying them.
Unit read_unit(Json& value) {
  if (!value.is_object()) fail_invalid_type(value, "struct Unit");
  reject_duplicate_members(value);
  RecordReader record(value, "Unit");
  Unit unit;
  record.required("key", unit.key);
  record.required("version", unit.version);
  if (record.has("local")) unit.local = std::move(object_member(value.at("local")));
  if (record.has("remote")) unit.remote = std::move(object_member(value.at("remote")));
  if (record.has("file") && !value.at("file").is_null()) {
    const Json& file = value.at("file");
    if (!file.is_array()) fail_invalid_type(file, "a tuple of size 2");
    if (file.size() != 2) throw DecodeFailure{"invalid length " + std::to_string(file.size()) + ", expected a tuple of size 2"};
    unit.file = std::make_pair(decode_value<std::uint64_t>(file[0]), decode_value<std::uint64_t>(file[1]));
  }
  record.optional("md5", unit.md5);
  return unit;
}

State read_state(Json& value) {
  if (!value.is_object()) fail_invalid_type(value, "struct State");
  reject_duplicate_members(value);
  RecordReader record(value, "State");
  State state;
  if (record.has("collection")) state.collection = decode_value<std::string>(value.at("collection"));
  if (record.has("version")) state.version = decode_value<std::uint64_t>(value.at("version"));
  if (record.has("units")) {
    Json& units = object_member(value.at("units"));
    for (auto it = units.begin(); it != units.end(); ++it) state.units.emplace_hint(state.units.end(), it.key(), read_unit(it.value()));
  }
  if (record.has("told"))
    for (auto& id : decode_value<std::vector<std::string>>(value.at("told"))) state.told.insert(std::move(id));
  if (record.has("quota")) {
    Json& quota = object_member(value.at("quota"));
    for (auto it = quota.begin(); it != quota.end(); ++it)
      state.quota[it.key()] = decode_value<std::uint64_t>(it.value());
  }
  return state;
}

}  // namespace

std::string note_unit_id(std::string_view card_id) { return std::string(card_id) + std::string(kNoteSuffix); }

bool is_note_unit_id(std::string_view unit_id) {
  return unit_id.size() > kNoteSuffix.size() && unit_id.ends_with(kNoteSuffix);
}

std::string_view unit_card_id(std::string_view unit_id) {
  return is_note_unit_id(unit_id) ? unit_id.substr(0, unit_id.size() - kNoteSuffix.size()) : unit_id;
}

namespace {

using Serializer = nlohmann::detail::serializer<Json>;

void encode_text(Serializer& json, const std::string& text) { json.dump(Json(text), false, false, 0); }

// One member of "units": "id":{...}.
void encode_unit(Serializer& json, std::string& out, const std::string& id, const Unit& unit) {
  encode_text(json, id);
  out += ":{\"key\":";
  encode_text(json, unit.key);
  out += ",\"version\":" + std::to_string(unit.version) + ",\"local\":";
  json.dump(unit.local, false, false, 0);
  out += ",\"remote\":";
  json.dump(unit.remote, false, false, 0);
  if (unit.file) out += ",\"file\":[" + std::to_string(unit.file->first) + "," + std::to_string(unit.file->second) + "]";
  if (unit.md5) {
    out += ",\"md5\":";
    encode_text(json, *unit.md5);
  }
  out += '}';
}

// Everything around the units; `units` writes their members.
template <class Units>
std::string encode_state_with(const State& state, Units&& units) {
  // Written by hand so member order is fixed; the snapshots are nlohmann objects, whose
  // members already come in byte order of their names. Everything goes into one buffer.
  std::string out;
  Serializer json(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace);
  out += "{\"collection\":";
  encode_text(json, state.collection);
  out += ",\"version\":" + std::to_string(state.version) + ",\"units\":{";
  units(json, out);
  out += "},\"told\":[";
  bool first = true;
  for (const auto& id : state.told) {
    if (!first) out += ',';
    first = false;
    encode_text(json, id);
  }
  out += "],\"quota\":{";
  first = true;
  for (const auto& [id, seconds] : state.quota) {
    if (!first) out += ',';
    first = false;
    encode_text(json, id);
    out += ":" + std::to_string(seconds);
  }
  out += "}}";
  return out;
}

}  // namespace

std::string encode_sync_state(const State& state) {
  return encode_state_with(state, [&](Serializer& json, std::string& out) {
    bool first = true;
    for (const auto& [id, unit] : state.units) {
      if (!first) out += ',';
      first = false;
      encode_unit(json, out, id, unit);
    }
  });
}

std::string StateEncoder::encode(const State& state) {
  return encode_state_with(state, [&](Serializer&, std::string& out) {
    // Both maps are in id order: one walk pairs each unit with what was kept for it.
    auto kept = units_.begin();
    bool first = true;
    for (const auto& [id, unit] : state.units) {
      while (kept != units_.end() && kept->first < id) kept = units_.erase(kept);
      if (kept == units_.end() || kept->first != id) kept = units_.emplace_hint(kept, id, Encoded{});
      Encoded& entry = kept->second;
      if (entry.text.empty() || !(entry.unit == unit)) {
        entry.unit = unit;
        entry.text.clear();
        Serializer json(nlohmann::detail::output_adapter<char>(entry.text), ' ', Json::error_handler_t::replace);
        encode_unit(json, entry.text, id, unit);
      }
      if (!first) out += ',';
      first = false;
      out += entry.text;
      ++kept;
    }
    units_.erase(kept, units_.end());
  });
}

std::optional<State> decode_sync_state(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  try {
    return read_state(parsed.value());
  } catch (const DecodeFailure&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

State read_sync_state(const std::filesystem::path& state_folder, const std::string& link_collection) {
  State fresh;
  fresh.collection = link_collection;
  auto bytes = read_file_bytes_no_link(state_folder / kZoteroFileName);
  if (!bytes) return fresh;
  auto state = decode_sync_state(*bytes);
  if (!state || state->collection != link_collection) return fresh;
  return std::move(*state);
}

namespace {

Result<vask::Unit, SyncFailure> write_state_bytes(const std::filesystem::path& state_folder, std::string_view bytes,
                                                  const WrittenFileCallback& written) {
  auto status = write_file_atomically(state_folder / kZoteroFileName, bytes, written);
  if (!status) return SyncFailure::save(status.error().message);
  return vask::Unit{};
}

}  // namespace

Result<vask::Unit, SyncFailure> write_sync_state(const std::filesystem::path& state_folder, const State& state,
                                                 const WrittenFileCallback& written) {
  return write_state_bytes(state_folder, encode_sync_state(state), written);
}

Result<vask::Unit, SyncFailure> write_sync_state(const std::filesystem::path& state_folder, const State& state,
                                                 const WrittenFileCallback& written, StateEncoder& encoder) {
  return write_state_bytes(state_folder, encoder.encode(state), written);
}

}  // namespace vask::zotero
