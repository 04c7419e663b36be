/*
 * Turns a question and candidate entries into a model prompt, then keeps only those parts of the
 * reply that pass its checks. The command handler validates the arguments and passes the model as
 * a callback to `cheatsheet_request`, which caps the input, builds the JSON and reads the reply
 * strictly. Returned ids must be among the candidates sent, and the note goes through
 * `clean_note`. A failed call or malformed reply becomes an answer with `error` set, so callers
 * handle one result shape.
 */
#include "apps/desktop/native/assistant/assistant.hpp"

#include <glib.h>

#include <cstdlib>
#include <set>

#include "apps/desktop/native/ipc/command.hpp"
#include "apps/desktop/native/research/research.hpp"
#include "core/base/whitespace.hpp"
#include "core/json/decode.hpp"

namespace vask {

namespace {

constexpr std::size_t kCandidates = 16;
// The question and note limits count UTF-8 characters, not bytes.
constexpr std::size_t kQuestion = 400;
constexpr std::size_t kEntryIds = 4;
constexpr std::size_t kNote = 320;

using Ordered = nlohmann::ordered_json;

// Invalid UTF-8 is replaced in the output; the library's default handler would throw.
std::string dump(const Ordered& value) { return value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains `from` cannot loop
  // forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The first `count` characters of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
  const char* at = text.data();
  const char* end = at + text.size();
  // GLib returns null once no further character starts before `end`; the fallback then takes the
  // rest of the text.
  for (std::size_t n = 0; n < count && at < end; ++n) at = g_utf8_find_next_char(at, end) ? g_utf8_find_next_char(at, end) : end;
  return std::string(text.data(), at);
}

std::size_t char_count(std::string_view text) { return g_utf8_strlen(text.data(), static_cast<gssize>(text.size())); }

bool space_at(std::string_view text, std::size_t at, std::size_t* width) {
  const gunichar c = g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
  // Malformed or cut-off bytes count as non-space and leave `width` untouched, so callers may use
  // it only after a true result.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
  *width = static_cast<std::size_t>(g_utf8_next_char(text.data() + at) - (text.data() + at));
  return g_unichar_isspace(c) || c == 0x85;
}

std::vector<std::string> sentences(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    current.push_back(c);
    ++at;
    if (c == '.' || c == '!' || c == '?') {
      std::size_t width = 0;
      // A mark ends a sentence only before white space or the end of the text, so "3.5" stays
      // whole and "Wait..." splits once, after its last dot.
      if (at == text.size() || space_at(text, at, &width)) {
        auto trimmed = std::string(trim_whitespace(current));
        if (!trimmed.empty()) out.push_back(std::move(trimmed));
        current.clear();
      }
    }
  }
  auto rest = std::string(trim_whitespace(current));
  if (!rest.empty()) out.push_back(std::move(rest));
  return out;
}

std::string collapse_spaces(const std::string& text) {
  std::string out;
  bool pending = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t width = 0;
    if (space_at(text, at, &width)) {
      // A run of spaces is only remembered, then written before the next visible character. That
      // drops leading and trailing runs: "  a \n b " becomes "a b".
      pending = !out.empty();
      at += width;
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.push_back(text[at++]);
  }
  return out;
}

// Looks at the top-level keys only; one marked key makes `read_reply` reject the whole reply.
bool has_duplicate_key(const Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key().rfind(kDuplicateKeyPrefix, 0) == 0) return true;
  return false;
}

// Absent fields keep their empty defaults, but a field of the wrong type rejects the whole reply.
// A null `error` counts as no error.
std::optional<CheatsheetAnswer> read_reply(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object() || has_duplicate_key(*parsed)) return std::nullopt;
  CheatsheetAnswer answer;
  if (auto it = parsed->find("entryIds"); it != parsed->end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& id : *it) {
      if (!id.is_string()) return std::nullopt;
      answer.entry_ids.push_back(id.get<std::string>());
    }
  }
  if (auto it = parsed->find("note"); it != parsed->end()) {
    if (!it->is_string()) return std::nullopt;
    answer.note = it->get<std::string>();
  }
  if (auto it = parsed->find("error"); it != parsed->end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    answer.error = it->get<std::string>();
  }
  return answer;
}

CheatsheetAnswer failed(std::string error) { return {{}, "", std::move(error)}; }

}  // namespace

std::string model_status_text(const char* status_variable) {
  Ordered out = Ordered::object();
  out["available"] = false;
  out["reason"] = status_variable ? std::string(status_variable) : std::string("platform");
  return dump(out);
}

std::string clean_note(std::string_view note, const std::vector<CheatsheetCandidate>& candidates) {
  std::string text(note);
  // Ids are swapped for titles before the markup is stripped, since an id containing "__" or "*"
  // would no longer match afterwards. The inserted titles go through the same stripping.
  for (const auto& candidate : candidates) replace_all(text, candidate.id, candidate.title);
  replace_all(text, "\u2014", ", ");
  replace_all(text, "\u2013", ", ");
  // Done before splitting, so that an ellipsis followed by a space can end a sentence.
  replace_all(text, "\u2026", "...");
  replace_all(text, ";", ",");
  replace_all(text, "`", "");
  replace_all(text, "*", "");
  replace_all(text, "__", "");
  std::vector<std::string> kept;
  for (auto& sentence : sentences(text)) {
    // A sentence with one of these characters is dropped whole, and does not count towards the two
    // that are kept.
    if (sentence.find_first_of("<>\\{}$") != std::string::npos) continue;
    if (kept.size() < 2) kept.push_back(std::move(sentence));
  }
  std::string joined;
  for (const auto& sentence : kept) joined += (joined.empty() ? "" : " ") + sentence;
  auto result = collapse_spaces(joined);
  // Tidies up after the dash replacement: "a — b" became "a ,  b", collapsed to "a , b", and now
  // reads "a, b".
  replace_all(result, " ,", ",");
  if (char_count(result) > kNote) {
    const auto head = first_chars(result, kNote);
    const auto space = head.rfind(' ');
    // Cuts at the last space so no word is split. The dots come on top of the limit, so a note can
    // reach 322 characters; one without any space in its head becomes empty.
    result = space == std::string::npos ? std::string() : head.substr(0, space) + "...";
  }
  return result;
}

CheatsheetAnswer cheatsheet_request(std::string_view question, std::vector<CheatsheetCandidate> candidates, const ModelCall& model) {
  // Trimmed before anything else uses the list, so an id past the sixteenth is neither sent nor
  // accepted back.
  if (candidates.size() > kCandidates) candidates.resize(kCandidates);
  Ordered request = Ordered::object();
  Ordered list = Ordered::array();
  for (const auto& candidate : candidates) {
    Ordered item = Ordered::object();
    item["id"] = candidate.id;
    item["summary"] = candidate.summary;
    item["title"] = candidate.title;
    list.push_back(std::move(item));
  }
  request["candidates"] = std::move(list);
  request["question"] = first_chars(question, kQuestion);
  std::optional<std::string> reply;
  try {
    reply = model(dump(request));
  } catch (...) {
    reply.reset();
  }
  if (!reply) return failed("unavailable");
  auto answer = read_reply(*reply);
  if (!answer) return failed("unavailable");
  // The model's own error wins over any ids or note in the same reply.
  if (answer->error) return failed(*answer->error);
  std::set<std::string> known;
  for (const auto& candidate : candidates) known.insert(candidate.id);
  CheatsheetAnswer out;
  std::set<std::string> used;
  for (const auto& id : answer->entry_ids) {
    if (out.entry_ids.size() == kEntryIds) break;
    // Unknown and repeated ids are skipped without using up the limit, and the model's order is
    // kept: with a and b known, [b, x, b, a] gives [b, a].
    if (known.count(id) && used.insert(id).second) out.entry_ids.push_back(id);
  }
  out.note = clean_note(answer->note, candidates);
  return out;
}

std::string cheatsheet_answer_text(const CheatsheetAnswer& answer) {
  Ordered out = Ordered::object();
  out["entryIds"] = answer.entry_ids;
  out["note"] = answer.note;
  if (answer.error) out["error"] = *answer.error;
  return dump(out);
}

namespace app {

void register_assistant_commands(CommandTable& table) {
  // The status is unavailable on every path; the variable changes only the reason, and an empty
  // value gives an empty reason.
  table.set_handler("cheatsheet_model_status", [](CommandContext&) {
    return Answer::json(Json::parse(model_status_text(std::getenv("VASK_MODEL_STATUS"))));
  });
  table.set_handler("cheatsheet_model_prewarm", [](CommandContext&) { return Answer::json(nullptr); });
  table.set_handler("cheatsheet_model_cancel", [](CommandContext&) { return Answer::json(nullptr); });
  table.set_handler("cheatsheet_ask", [](CommandContext& context) {
    const auto question = context.arg<std::string>("question");
    const auto list = context.arg<Json>("candidates");
    if (!list.is_array()) fail_invalid_type(list, "a sequence");
    std::vector<CheatsheetCandidate> candidates;
    for (const auto& item : list) {
      for (const char* key : {"id", "title", "summary"}) {
        // The object test sits inside the key loop, so an item that is not an object is reported
        // as missing `id`.
        if (!item.is_object() || !item.contains(key)) fail(std::string("missing field `") + key + "`");
        if (!item[key].is_string()) fail_invalid_type(item[key], "a string");
      }
      candidates.push_back({item["id"].get<std::string>(), item["title"].get<std::string>(), item["summary"].get<std::string>()});
    }
    const auto answer = cheatsheet_request(question, std::move(candidates), [](std::string_view prompt) { return ask_model(prompt).text; });
    return Answer::json_text(std::make_shared<const std::string>(cheatsheet_answer_text(answer)));
  });
}

}  // namespace app

}  // namespace vask
