/*
 * Prepares research cards for a language model, checks what the model returns, and serves both
 * through page commands. A request shortens the card texts, sends them as JSON through a
 * `ModelCall`, parses the reply strictly and then cleans the names or reasons in it. A reply that
 * can't be used becomes an error word or no value, never an exception from the model call. Lengths
 * are counted in code points, so text passes through `decode` and `encode` around each cut.
 */
#include "apps/desktop/native/topics/topics.hpp"

#include <glib.h>

#include <cstdlib>
#include <set>

#include "apps/desktop/native/ipc/command.hpp"
#include "apps/desktop/native/research/research.hpp"
#include "core/base/whitespace.hpp"
#include "core/json/decode.hpp"

namespace vask {

namespace {

// The first three limits count code points, not bytes; the last counts groups.
constexpr std::size_t kCardText = 240;
constexpr std::size_t kGroupName = 60;
constexpr std::size_t kReason = 120;
constexpr std::size_t kMaxGroups = 8;

// Code points of valid UTF-8 (the JSON layer hands only valid text here).
std::vector<gunichar> decode(std::string_view text) {
  std::vector<gunichar> out;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    // The remaining length bounds the read, because a string_view need not end in a zero byte.
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // A bad or cut-off sequence costs one byte and yields one replacement character, so the loop
      // always advances and the rest of the text is still read.
      out.push_back(0xFFFD);
      ++at;
      continue;
    }
    out.push_back(c);
    at = g_utf8_next_char(at);
  }
  return out;
}

std::string encode(const std::vector<gunichar>& chars, std::size_t from = 0, std::size_t to = std::string::npos) {
  std::string out;
  // GLib requires room for six bytes here, although a valid code point takes at most four.
  char buffer[6];
  for (std::size_t i = from; i < std::min(to, chars.size()); ++i) out.append(buffer, g_unichar_to_utf8(chars[i], buffer));
  return out;
}

// U+0085 (next line) is a control character that GLib's test doesn't count as a space.
bool is_space(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

std::string collapse(std::string_view text) {
  const auto chars = decode(text);
  std::vector<gunichar> out;
  for (const auto c : chars) {
    if (is_space(c)) {
      // A space is added only after a character that isn't one, which drops leading space and
      // shortens runs: "  a   b " becomes "a b " here, and the last space goes after the loop.
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return encode(out);
}

// Dashes, ellipsis and the marks a model uses for formatting; `keep_colon` for reasons.
std::string clean_marks(std::string_view text, bool keep_colon) {
  std::vector<gunichar> out;
  for (const auto c : decode(text)) {
    if (c == 0x2014 || c == 0x2013) {
      // A dash becomes a comma and a space, so "maps—charts" turns into "maps, charts". The final
      // `collapse` removes any doubled spaces this makes.
      out.push_back(',');
      out.push_back(' ');
    } else if (c == 0x2026) {
      out.insert(out.end(), {'.', '.', '.'});
    } else if (c == '"' || c == '\\' || c == '`' || c == '#' || c == '$' || c == '*' || c == ';' || c == '<' ||
               c == '>' || c == '_' || c == '{' || c == '}' || c == 0x201C || c == 0x201D || c <= 0x1F ||
               (c >= 0x7F && c <= 0x9F) || (c == ':' && !keep_colon)) {
      continue;
    } else {
      out.push_back(c);
    }
  }
  return collapse(encode(out));
}

// Works on bytes, so `marks` must be ASCII. A byte of a longer UTF-8 character then can't match
// and be cut off.
std::string strip_trailing(std::string text, std::string_view marks) {
  while (!text.empty() && marks.find(text.back()) != std::string_view::npos) text.pop_back();
  return std::string(trim_whitespace(text));
}

// One key that starts with `kDuplicateKeyPrefix` is enough to make `readable` refuse the object.
bool has_duplicate_key(const Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key().rfind(kDuplicateKeyPrefix, 0) == 0) return true;
  return false;
}

// A record as an object or as its fields in order in an array; nothing when it can't be read.
std::optional<Json> field(const Json& record, std::string_view key, std::size_t position) {
  // An array that is too short counts as a missing field, just like an absent key.
  if (record.is_array()) return position < record.size() ? std::optional<Json>(record[position]) : std::nullopt;
  const auto it = record.find(std::string(key));
  if (it == record.end()) return std::nullopt;
  return *it;
}

bool readable(const Json& record) { return record.is_array() || (record.is_object() && !has_duplicate_key(record)); }

// Accepts the named form and the positional one, for example [[["Methods",["c1","c2"]]],null],
// where the groups come first and the error second. Missing fields stay empty, but a field of the
// wrong type rejects the whole answer rather than one group.
std::optional<TopicAnswer> read_topic_answer(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !readable(*parsed)) return std::nullopt;
  TopicAnswer answer;
  if (auto groups = field(*parsed, "groups", 0)) {
    if (!groups->is_array()) return std::nullopt;
    for (const auto& g : *groups) {
      if (!readable(g)) return std::nullopt;
      TopicGroup group;
      if (auto name = field(g, "name", 0)) {
        if (!name->is_string()) return std::nullopt;
        group.name = name->get<std::string>();
      }
      if (auto cards = field(g, "cards", 1)) {
        if (!cards->is_array()) return std::nullopt;
        for (const auto& c : *cards) {
          if (!c.is_string()) return std::nullopt;
          group.cards.push_back(c.get<std::string>());
        }
      }
      answer.groups.push_back(std::move(group));
    }
  }
  if (auto error = field(*parsed, "error", 1)) {
    // A null error means the same as none; other values that aren't strings reject the answer.
    if (error->is_string()) answer.error = error->get<std::string>();
    else if (!error->is_null()) return std::nullopt;
  }
  return answer;
}

// "c" and a decimal number (a leading "+" allowed) between 1 and `count`.
std::optional<std::size_t> card_number(const std::string& ref, std::size_t count) {
  if (ref.size() < 2 || ref[0] != 'c') return std::nullopt;
  std::size_t at = ref[1] == '+' ? 2 : 1;
  if (at >= ref.size()) return std::nullopt;
  std::size_t value = 0;
  for (; at < ref.size(); ++at) {
    if (ref[at] < '0' || ref[at] > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(ref[at] - '0');
    // Stopping as soon as the value passes `count` also keeps a long run of digits from
    // overflowing. With 12 cards, "c12" and "c+12" give 12, "c13" stops here and "c0" is refused
    // below.
    if (value > count) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

// A throwing call looks the same to callers as a missing model. An empty `ModelCall` throws when
// called, so it is covered too.
std::optional<std::string> ask(const ModelCall& model, const std::string& prompt) {
  try {
    return model(prompt);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string trim_text(std::string_view text, std::size_t max) {
  const auto collapsed = decode(collapse(text));
  if (collapsed.size() <= max) return encode(collapsed);
  std::size_t cut = max;
  // Searches back from the limit for a space. For "alpha beta gamma" and a limit of 12, the space
  // at index 10 is found and the result is "alpha beta". A single long word has no space and is
  // cut at the limit itself.
  for (std::size_t i = max; i > 0; --i) {
    if (collapsed[i - 1] == ' ') {
      cut = i - 1;
      break;
    }
  }
  return encode(collapsed, 0, cut);
}

// May return an empty string, for instance for "***"; `topics_request` drops such a group.
std::string clean_group_name(std::string_view name) {
  auto cleaned = strip_trailing(clean_marks(name, false), ",.!?");
  if (decode(cleaned).size() > kGroupName) cleaned = trim_text(cleaned, kGroupName);
  return cleaned;
}

std::optional<std::string> clean_link_reason(std::string_view reason) {
  // A colon at the end is removed here, so only one inside the sentence leads to the refusal
  // further down.
  auto cleaned = strip_trailing(std::string(trim_whitespace(clean_marks(reason, true))), ",.!:");
  auto chars = decode(cleaned);
  if (chars.size() < 8) return std::nullopt;
  // The lowered copy belongs to this function and must be compared before it is freed, since the
  // string_view doesn't own it.
  gchar* lower = g_utf8_strdown(cleaned.c_str(), -1);
  const bool none = std::string_view(lower).rfind("none", 0) == 0;
  g_free(lower);
  if (none || cleaned.find(':') != std::string::npos) return std::nullopt;
  if (chars.size() > kReason) {
    cleaned = trim_text(cleaned, kReason);
    chars = decode(cleaned);
  }
  // The first character exists, because at least 8 were required and a cut never falls before the
  // first word. Its upper case may be longer than one character (ß becomes SS), so the result is
  // joined from two strings.
  const std::string head = encode(chars, 0, 1);
  gchar* upper = g_utf8_strup(head.c_str(), -1);
  std::string out = std::string(upper) + encode(chars, 1);
  g_free(upper);
  return out;
}

TopicAnswer topics_request(const std::vector<TopicCard>& cards, const ModelCall& model) {
  // Too few or too many cards are answered without calling the model.
  if (cards.size() < 2 || cards.size() > 40) return {{}, "size"};
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  auto list = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    nlohmann::ordered_json card = nlohmann::ordered_json::object();
    // The model sees short numbered ids instead of the real ones. They start at 1, and
    // `card_number` maps them back.
    card["id"] = "c" + std::to_string(i + 1);
    card["text"] = trim_text(cards[i].text, kCardText);
    list.push_back(std::move(card));
  }
  request["cards"] = std::move(list);
  request["maxGroups"] = kMaxGroups;
  const auto text = ask(model, request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!text) return {{}, "unavailable"};
  auto answer = read_topic_answer(*text);
  if (!answer) return {{}, "unavailable"};
  // A reported error wins over any groups sent along with it.
  if (answer->error) return {{}, answer->error};
  TopicAnswer out;
  std::set<std::size_t> used;
  for (const auto& group : answer->groups) {
    TopicGroup kept;
    for (const auto& ref : group.cards) {
      const auto number = card_number(ref, cards.size());
      // Unknown references and cards already used are skipped. With 3 cards, the references c1,
      // c3, c3, c9 keep the first and third card. A card stays used even when its group is dropped
      // below, so a later group can't claim it.
      if (!number || !used.insert(*number).second) continue;
      kept.cards.push_back(cards[*number - 1].id);
    }
    kept.name = clean_group_name(group.name);
    // A topic needs a name and at least two cards that survived the checks.
    if (kept.cards.size() < 2 || kept.name.empty()) continue;
    out.groups.push_back(std::move(kept));
    if (out.groups.size() == kMaxGroups) break;
  }
  return out;
}

std::optional<std::string> link_reason_request(std::string_view first, std::string_view second, const ModelCall& model) {
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["first"] = trim_text(first, kCardText);
  request["second"] = trim_text(second, kCardText);
  const auto text = ask(model, request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed || !readable(*parsed)) return std::nullopt;
  std::string reason;
  // A missing reason stays empty, which `clean_link_reason` refuses as too short.
  if (auto value = field(*parsed, "reason", 0)) {
    if (!value->is_string()) return std::nullopt;
    reason = value->get<std::string>();
  }
  // Any error value except null discards the reason, whatever its type.
  if (auto error = field(*parsed, "error", 1); error && !error->is_null()) return std::nullopt;
  return clean_link_reason(reason);
}

std::string topic_answer_text(const TopicAnswer& answer) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto groups = nlohmann::ordered_json::array();
  for (const auto& group : answer.groups) {
    nlohmann::ordered_json g = nlohmann::ordered_json::object();
    g["name"] = group.name;
    g["cards"] = group.cards;
    groups.push_back(std::move(g));
  }
  out["groups"] = std::move(groups);
  if (answer.error) out["error"] = *answer.error;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace app {

namespace {
std::optional<std::string> platform_model(std::string_view prompt) { return ask_model(prompt).text; }
}  // namespace

void register_topics_commands(CommandTable& table) {
  table.set_handler("research_texts", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto paths = context.arg<std::vector<std::string>>("paths");
    auto texts = research_page_texts(project, paths);
    if (!texts) fail(texts.error());
    Json out = Json::array();
    // A missing text becomes null instead of being left out, so later entries keep their
    // positions.
    for (auto& text : *texts) out.push_back(text ? Json(std::move(*text)) : Json(nullptr));
    return Answer::json(std::move(out));
  });

  table.set_handler("research_topics", [](CommandContext& context) {
    const auto list = context.arg<Json>("cards");
    // One malformed card fails the whole request; nothing is sent to the model in that case.
    if (!list.is_array()) fail_invalid_type(list, "a sequence");
    std::vector<TopicCard> cards;
    for (const auto& item : list) {
      if (!item.is_object() || !item.contains("id") || !item.contains("text") || !item["id"].is_string() ||
          !item["text"].is_string())
        fail("invalid value: " + describe_json_value(item) + ", expected a card with an id and a text");
      cards.push_back({item["id"].get<std::string>(), item["text"].get<std::string>()});
    }
    return Answer::json_text(std::make_shared<const std::string>(topic_answer_text(topics_request(cards, platform_model))));
  });

  table.set_handler("research_link_reason", [](CommandContext& context) {
    const auto first = context.arg<std::string>("first");
    const auto second = context.arg<std::string>("second");
    auto reason = link_reason_request(first, second, platform_model);
    return Answer::json(reason ? Json(std::move(*reason)) : Json(nullptr));
  });
}

}  // namespace app

}  // namespace vask
