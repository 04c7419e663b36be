/*
 * Turns what a sync remembers into compact JSON and back, and keeps it on disk as one whole-state
 * file with an append-only journal beside it. Loading decodes the whole file first and then lays
 * the journal's records over it, oldest to newest. Whole saves and journal records share one
 * writer, so a record is itself a small state that the same decoder reads. The journal may be
 * removed only after a whole save has succeeded, since until then it can hold units the older file
 * lacks.
 */
#include "core/zotero/sync_state.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/base/atomic_file.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/json/decode.hpp"
#include "core/json/compact.hpp"

namespace vask::zotero {
namespace {

// A key that begins with kDuplicateKeyPrefix counts as a repeated name, and the rest of the key
// goes into the message. Only the object's own keys are looked at, so each nested object needs its
// own call.
void reject_duplicate_members(const Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key().starts_with(kDuplicateKeyPrefix))
      throw DecodeFailure{"duplicate field `" + it.key().substr(kDuplicateKeyPrefix.size()) + "`"};
}

// Hands back the same object it was given, not a copy, so that read_unit can move a snapshot out
// of it.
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
  // An absent snapshot leaves the empty object that Unit starts with.
  if (record.has("local")) unit.local = std::move(object_member(value.at("local")));
  if (record.has("remote")) unit.remote = std::move(object_member(value.at("remote")));
  // A null "file" means the same as an absent one. Otherwise it must be an array of exactly two
  // unsigned numbers: [1200,5000] gives size 1200 and modification time 5000.
  if (record.has("file") && !value.at("file").is_null()) {
    const Json& file = value.at("file");
    if (!file.is_array()) fail_invalid_type(file, "a tuple of size 2");
    if (file.size() != 2) throw DecodeFailure{"invalid length " + std::to_string(file.size()) + ", expected a tuple of size 2"};
    unit.file = std::make_pair(decode_value<std::uint64_t>(file[0]), decode_value<std::uint64_t>(file[1]));
  }
  record.optional("md5", unit.md5);
  return unit;
}

// Each member here may be absent, so `{}` decodes to a default state with an empty collection.
// Callers compare the collection themselves before using the result.
State read_state(Json& value) {
  if (!value.is_object()) fail_invalid_type(value, "struct State");
  reject_duplicate_members(value);
  RecordReader record(value, "State");
  State state;
  if (record.has("collection")) state.collection = decode_value<std::string>(value.at("collection"));
  if (record.has("version")) state.version = decode_value<std::uint64_t>(value.at("version"));
  if (record.has("units")) {
    Json& units = object_member(value.at("units"));
    // The object's members come in key order, so each new unit belongs at the end of the map and
    // the hint spares a search.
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

// The id must be longer than the suffix: "/note" alone is not a note's id, so unit_card_id never
// strips an id down to nothing.
bool is_note_unit_id(std::string_view unit_id) {
  return unit_id.size() > kNoteSuffix.size() && unit_id.ends_with(kNoteSuffix);
}

// The result points into `unit_id`'s characters and lives no longer than they do.
std::string_view unit_card_id(std::string_view unit_id) {
  return is_note_unit_id(unit_id) ? unit_id.substr(0, unit_id.size() - kNoteSuffix.size()) : unit_id;
}

namespace {

using Serializer = nlohmann::detail::serializer<Json>;

// The compact text nlohmann's dump gives (invalid UTF-8 replaced), written directly for the
// strings, integers and containers a state holds: the state is saved after every batch of a
// push, whole, and this is several times faster. Floating-point numbers and strings that
// aren't valid UTF-8 go through nlohmann's own writer.
class StateWriter {
 public:
  // Both members append to the same string, so what the fallback writes lands in its place between
  // the pieces written by hand.
  explicit StateWriter(std::string& out)
      : out_(out), fallback_(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace) {}

  void text(const std::string& value) {
    if (!is_valid_utf8(value)) {
      fallback_.dump(Json(value), false, false, 0);
      return;
    }
    append_json_string(out_, value);
  }

  void value(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null: out_ += "null"; return;
      case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
      case Json::value_t::string: text(value.get_ref<const std::string&>()); return;
      // Signed and unsigned numbers are kept apart because 18446744073709551615 read as a signed
      // value would come out as -1.
      case Json::value_t::number_integer: out_ += std::to_string(value.get<std::int64_t>()); return;
      case Json::value_t::number_unsigned: out_ += std::to_string(value.get<std::uint64_t>()); return;
      case Json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const auto& element : value.get_ref<const Json::array_t&>()) {
          if (!first) out_ += ',';
          first = false;
          this->value(element);
        }
        out_ += ']';
        return;
      }
      case Json::value_t::object: {
        out_ += '{';
        bool first = true;
        for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
          if (!first) out_ += ',';
          first = false;
          text(name);
          out_ += ':';
          this->value(member);
        }
        out_ += '}';
        return;
      }
      default: fallback_.dump(value, false, false, 0);
    }
  }

  void number(std::uint64_t value) { out_ += std::to_string(value); }
  // For punctuation and fixed member names only, as nothing is escaped here.
  void raw(std::string_view bytes) { out_ += bytes; }

 private:
  std::string& out_;
  Serializer fallback_;
};

// Writes one `"id":{...}` member without a comma; the caller puts commas between members. An unset
// file or md5 is left out, which read_unit turns back into an unset one.
void write_unit(StateWriter& json, const std::string& id, const Unit& unit) {
  json.text(id);
  json.raw(":{\"key\":");
  json.text(unit.key);
  json.raw(",\"version\":");
  json.number(unit.version);
  json.raw(",\"local\":");
  json.value(unit.local);
  json.raw(",\"remote\":");
  json.value(unit.remote);
  if (unit.file) {
    json.raw(",\"file\":[");
    json.number(unit.file->first);
    json.raw(",");
    json.number(unit.file->second);
    json.raw("]");
  }
  if (unit.md5) {
    json.raw(",\"md5\":");
    json.text(*unit.md5);
  }
  json.raw("}");
}

// The whole state with `units` writing the members of "units".
template <class Units>
std::string encode_state_with(const State& state, Units&& units) {
  // Written by hand so member order is fixed; the snapshots are nlohmann objects, whose
  // members already come in byte order of their names. Everything goes into one buffer.
  std::string out;
  StateWriter json(out);
  json.raw("{\"collection\":");
  json.text(state.collection);
  json.raw(",\"version\":");
  json.number(state.version);
  json.raw(",\"units\":{");
  // The callback writes only the members and the commas between them, as the braces are already
  // written around it. With no units the result is `"units":{}`.
  units(json, out);
  json.raw("},\"told\":[");
  bool first = true;
  for (const auto& id : state.told) {
    if (!first) json.raw(",");
    first = false;
    json.text(id);
  }
  json.raw("],\"quota\":{");
  first = true;
  for (const auto& [id, seconds] : state.quota) {
    if (!first) json.raw(",");
    first = false;
    json.text(id);
    json.raw(":");
    json.number(seconds);
  }
  json.raw("}}");
  return out;
}

}  // namespace

std::string encode_sync_state(const State& state) {
  return encode_state_with(state, [&](StateWriter& json, std::string&) {
    bool first = true;
    for (const auto& [id, unit] : state.units) {
      if (!first) json.raw(",");
      first = false;
      write_unit(json, id, unit);
    }
  });
}

// Naming a unit twice, or one that isn't in the state, does no harm: encode looks names up only
// for units it meets and then forgets them all.
void StateEncoder::changed(const std::string& unit_id) { changed_.insert(unit_id); }

// Walks the kept texts and the state's units side by side, both sorted by id. With texts for a, b,
// d and units b, c: a is erased, b is reused, c is inserted before d and written, and d is erased
// after the loop.
std::string StateEncoder::encode(const State& state) {
  std::string text = encode_state_with(state, [&](StateWriter&, std::string& out) {
    auto kept = texts_.begin();
    bool first = true;
    for (const auto& [id, unit] : state.units) {
      while (kept != texts_.end() && kept->first < id) kept = texts_.erase(kept);
      const bool known = kept != texts_.end() && kept->first == id;
      // `kept` stands at the first text whose id is greater, which is just where the new one
      // belongs.
      if (!known) kept = texts_.emplace_hint(kept, id, std::string());
      if (!known || changed_.contains(id)) {
        kept->second.clear();
        StateWriter unit_json(kept->second);
        write_unit(unit_json, id, unit);
      }
      if (!first) out += ',';
      first = false;
      out += kept->second;
      ++kept;
    }
    // Texts left past the last unit belong to units the state no longer has.
    texts_.erase(kept, texts_.end());
  });
  changed_.clear();
  return text;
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
  State state;
  state.collection = link_collection;
  // A file of another collection is passed over, so its units can't be taken for this
  // collection's.
  if (auto bytes = read_file_bytes_no_link(state_folder / kZoteroFileName))
    if (auto read = decode_sync_state(*bytes); read && read->collection == link_collection) state = std::move(*read);
  // Comes after the file, because the records replace units read from it. It also runs when the
  // file gave nothing.
  apply_sync_journal(state_folder, state);
  return state;
}

Result<vask::Unit, SyncFailure> append_sync_journal(const std::filesystem::path& state_folder, const State& state,
                                                    const std::vector<std::string>& unit_ids,
                                                    const WrittenFileCallback& written, RecordAppender* appender) {
  // The batch's units written straight from the state, each once and in byte order, as a
  // state of their own would hold them.
  std::vector<const std::pair<const std::string, Unit>*> units;
  units.reserve(unit_ids.size());
  // Ids that the state doesn't hold are skipped without an error.
  for (const auto& id : unit_ids)
    if (const auto unit = state.units.find(id); unit != state.units.end()) units.push_back(&*unit);
  // Sorting by id brings repeats together, and a repeated id gives the same pointer, so unique can
  // drop it: b, a, b becomes a, b.
  std::sort(units.begin(), units.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  units.erase(std::unique(units.begin(), units.end()), units.end());
  // Told ids and quota times stay empty in a record, so changes to them reach the disk only with a
  // whole save.
  State batch;
  batch.collection = state.collection;
  batch.version = state.version;
  std::string record = encode_state_with(batch, [&](StateWriter& json, std::string&) {
    bool first = true;
    for (const auto* unit : units) {
      if (!first) json.raw(",");
      first = false;
      write_unit(json, unit->first, unit->second);
    }
  });
  record += '\n';
  const std::filesystem::path path = state_folder / kJournalFileName;
  // Called before the append, with the journal's path and only this record's bytes.
  if (written) written(path, record);
  auto appended = appender ? appender->append(record) : append_file_durably(path, record);
  if (!appended) return SyncFailure::save(path.native() + ": " + os_error_text(appended.error()));
  return vask::Unit{};
}

bool apply_sync_journal(const std::filesystem::path& state_folder, State& state) {
  auto bytes = read_file_bytes_no_link(state_folder / kJournalFileName);
  if (!bytes) return false;
  std::string_view rest = *bytes;
  // Only records ended by their line feed are whole; the first one that isn't ends the journal.
  for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    auto record = decode_sync_state(rest.substr(0, end));
    // Records before a broken one stay applied; those after it are not read.
    if (!record) break;
    // Must come before the collection check, or `continue` would meet the same record forever.
    rest.remove_prefix(end + 1);
    if (record->collection != state.collection) continue;
    state.version = record->version;
    // Each unit replaces the stored one whole, so the newest record wins. Nothing here can remove
    // a unit.
    for (auto& [id, unit] : record->units) state.units.insert_or_assign(id, std::move(unit));
  }
  return true;
}

Result<vask::Unit, SyncFailure> remove_sync_journal(const std::filesystem::path& state_folder) {
  const std::filesystem::path path = state_folder / kJournalFileName;
  // A journal that doesn't exist counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return SyncFailure::save(path.native() + ": " + os_error_text(errno));
  return vask::Unit{};
}

// Leaves the journal alone: the caller removes it after this succeeds. If the write fails, the
// encoder's texts still match the state and serve the next try.
Result<vask::Unit, SyncFailure> write_sync_state(const std::filesystem::path& state_folder, const State& state,
                                                 const WrittenFileCallback& written, StateEncoder* encoder) {
  const std::string text = encoder ? encoder->encode(state) : encode_sync_state(state);
  auto status = write_file_atomically(state_folder / kZoteroFileName, text, written);
  if (!status) return SyncFailure::save(status.error().message);
  return vask::Unit{};
}

}  // namespace vask::zotero
