/*
 * Talks HTTP to Better BibTeX inside a Zotero on this computer and turns the replies into command
 * answers. Probe and export send their request within the handler, while a pick sends it from a
 * detached thread and the handler waits for a PickChannel to close or a cancel flag to rise. Picks
 * and exports pass the reply through judged, which sorts transport failures, statuses and
 * unreadable bodies into ConnectorError kinds before the body is parsed. The shared Zotero state
 * holds the newest pick's flag, which is how a later pick or zotero_cancel reaches a waiting one.
 */
#include "apps/desktop/native/zotero/connector.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "apps/desktop/native/app/state_types.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/http/exchange.hpp"
#include "core/json/decode.hpp"

namespace vask::app {
namespace {

// 8 MiB. The refusal text in read_answer_text spells this size out, so the two change together.
constexpr std::uint64_t kAnswerLimit = 8388608;
constexpr std::string_view kUnusableKeys = "Zotero sent citation keys Vask can't use.";

// judged fills exactly one of the two. Callers test `error` and then dereference `body` without a
// further check, so a new return path must keep that.
struct Outcome {
  std::optional<std::string> body;  // status 200 and a readable body
  std::optional<ConnectorError> error;
};

// A timeout becomes PickerTimedOut, whose message speaks of the picker; zotero_export therefore
// handles its own timeout before it calls judged.
ConnectorError classify(const ExchangeError& failure) {
  switch (failure.kind) {
    case ExchangeErrorKind::resolve:
    case ExchangeErrorKind::connect:
      return {ConnectorError::Kind::NotRunning, {}};
    case ExchangeErrorKind::timed_out:
      return {ConnectorError::Kind::PickerTimedOut, {}};
    case ExchangeErrorKind::io:
      // The io kind covers many failures, so the text decides: a reset or refused connection
      // counts as Zotero not running, and other texts are shown as they are.
      if (failure.text.find("reset") != std::string::npos || failure.text.find("refused") != std::string::npos)
        return {ConnectorError::Kind::NotRunning, {}};
      break;
    case ExchangeErrorKind::other:
      break;
  }
  return {ConnectorError::Kind::Unexpected, failure.text};
}

// Builds a session per call, so the picker thread and the handlers share none. `limit` bounds the
// whole request and `settings.connect` the connecting. local_connector_base throws for an address
// that isn't local, before anything is sent.
Result<HttpAnswer, ExchangeError> send(const ConnectorSettings& settings, std::chrono::milliseconds limit,
                                       const std::string& method, const std::string& path,
                                       std::optional<std::string> body) {
  HttpSessionOptions options;
  options.whole_request = limit;
  options.connect = settings.connect;
  options.https_only = false;
  HttpSession session(options);
  HttpExchange exchange;
  exchange.method = method;
  exchange.url = local_connector_base(settings) + path;
  if (body) exchange.headers.emplace_back("Content-Type", "application/json");
  exchange.body = std::move(body);
  exchange.limit = kAnswerLimit;
  return session.send(exchange);
}

std::optional<std::string> read_answer_text(const HttpAnswer& answer, std::string& why) {
  if (answer.over_limit) {
    why = "the answer was larger than 8 MiB";
    return std::nullopt;
  }
  if (!is_valid_utf8(answer.body)) {
    why = "the answer wasn't UTF-8 text";
    return std::nullopt;
  }
  return answer.body;
}

// A request with an answer judged by its status: only 200 with readable text succeeds.
Outcome judged(const Result<HttpAnswer, ExchangeError>& sent) {
  if (!sent) return {std::nullopt, classify(sent.error())};
  // Something answered but doesn't know the Better BibTeX path, so the add-on is taken to be
  // missing.
  if (sent->status == 404) return {std::nullopt, ConnectorError{ConnectorError::Kind::NoBetterBibtex, {}}};
  if (sent->status != 200)
    return {std::nullopt, ConnectorError{ConnectorError::Kind::Unexpected, "status " + std::to_string(sent->status)}};
  std::string why;
  auto text = read_answer_text(*sent, why);
  if (!text) return {std::nullopt, ConnectorError{ConnectorError::Kind::Unexpected, why}};
  return {std::move(text), std::nullopt};
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The one result of a pick, handed from the picker thread to the waiting worker.
struct PickChannel {
  std::mutex lock;
  std::condition_variable arrived;
  // Still empty once `closed` is true means that the request ended in an exception.
  std::optional<std::variant<std::vector<std::string>, ConnectorError>> result;
  bool closed = false;
};

void run_cite_picker(const ConnectorSettings& settings, const std::shared_ptr<PickChannel>& channel) {
  std::optional<std::variant<std::vector<std::string>, ConnectorError>> result;
  // An exception leaving a thread's function would end the whole program. Here it becomes an empty
  // result, which pick reports as a request that stopped.
  try {
    auto outcome = judged(send(settings, settings.picker, "GET", "/better-bibtex/cayw?format=latex&command=cite", std::nullopt));
    if (outcome.error)
      result = *outcome.error;
    else
      result = citation_keys(*outcome.body);
  } catch (...) {
    result.reset();
  }
  {
    std::lock_guard lock(channel->lock);
    // Result and `closed` change under one lock, so a waiter that sees `closed` also sees the
    // final result.
    channel->result = std::move(result);
    channel->closed = true;
  }
  channel->arrived.notify_all();
}

Answer pick(CommandContext& context, const std::shared_ptr<const ConnectorSettings>& settings) {
  auto& state = context.states().zotero();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(state.lock);
    // Raising the previous flag makes an older pick that still waits answer null; the newest one
    // takes its place in the state.
    if (state.cancel) state.cancel->store(true);
    state.cancel = flag;
  }
  auto channel = std::make_shared<PickChannel>();
  try {
    // The thread holds its own shares of the settings and channel because it can outlive this
    // call: after a cancel the request runs on until it is answered or times out, and its result
    // is dropped with the channel.
    std::thread([settings, channel] { run_cite_picker(*settings, channel); }).detach();
  } catch (const std::system_error& error) {
    flag->store(true);
    fail(ConnectorError{ConnectorError::Kind::Unexpected, std::string("the picker couldn't start: ") + error.what()}.message());
  }
  std::optional<std::variant<std::vector<std::string>, ConnectorError>> result;
  bool cancelled = false;
  {
    std::unique_lock lock(channel->lock);
    while (true) {
      // Raising the cancel flag doesn't notify `arrived`, so the wait wakes every 100 ms to look
      // at it. The channel is looked at first: a result that is already there wins over a cancel.
      if (channel->arrived.wait_for(lock, std::chrono::milliseconds(100), [&] { return channel->closed; })) {
        result = channel->result;
        // From here a pick that wasn't cancelled has a result, which the dereferences below rely
        // on.
        if (!result) result = ConnectorError{ConnectorError::Kind::Unexpected, "the request stopped unexpectedly"};
        break;
      }
      if (flag->load()) {
        cancelled = true;
        break;
      }
    }
  }
  flag->store(true);
  // Null tells the page that the pick was cancelled; an answer without citations gives an empty
  // array instead.
  if (cancelled) return Answer::json(nullptr);
  if (auto* error = std::get_if<ConnectorError>(&*result)) fail(error->message());
  return Answer::json(std::get<std::vector<std::string>>(*result));
}

}  // namespace

ConnectorSettings ConnectorSettings::from_environment() {
  ConnectorSettings settings;
  if (const char* address = std::getenv("VASK_ZOTERO_CONNECTOR"); address && *address) {
    if (is_local_connector_address(address))
      settings.address = address;
    else
      std::cerr << "VASK_ZOTERO_CONNECTOR is ignored: the Zotero connector is reached on this computer only\n";
  }
  return settings;
}

bool is_local_connector_address(std::string_view address) {
  // The last colon splits host from port, since the IPv6 form has colons of its own: "[::1]:23119"
  // gives "[::1]" and "23119".
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  if (port.starts_with('+')) port.remove_prefix(1);
  // Five digits at most keep `value` at 99999 or below, so it can't overflow; "70000" gets through
  // the loop and is refused by the final comparison.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

std::string local_connector_base(const ConnectorSettings& settings) {
  // `address` is a plain field that can be set without from_environment, so it is checked again
  // where the URL is built.
  if (!is_local_connector_address(settings.address)) throw std::logic_error("the Zotero address is local");
  return "http://" + settings.address;
}

std::string ConnectorError::message() const {
  switch (kind) {
    case Kind::NotRunning:
      return "Zotero isn't running. Open Zotero and try again.";
    case Kind::NoBetterBibtex:
      return "Zotero is running, but Better BibTeX isn't installed.";
    case Kind::PickerTimedOut:
      // Five minutes is the default `picker` limit, 300000 ms; a new default needs new words here.
      return "Zotero's citation picker stayed open for five minutes, so Vask stopped waiting. Try again when you're ready.";
    case Kind::Unexpected:
      break;
  }
  return "Zotero answered in a way Vask didn't expect: " + detail;
}

// Scans for commands with "cite" in their name, skips their [..] options and splits the {..} list
// at commas. `\cite[see][p. 3]{a, b}\citep{a}` gives a and b: the second command adds nothing new.
// An unclosed bracket or brace ends the scan with the keys found so far.
std::vector<std::string> citation_keys(std::string_view text) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (true) {
    const auto slash = text.find('\\', at);
    if (slash == std::string_view::npos) break;
    std::size_t i = slash + 1;
    while (i < text.size() && is_letter(text[i])) ++i;
    if (text.substr(slash + 1, i - slash - 1).find("cite") == std::string_view::npos) {
      // Going on right after this backslash lets the second one of a doubled pair start a command
      // itself.
      at = slash + 1;
      continue;
    }
    bool stop = false;
    while (i < text.size() && text[i] == '[') {
      const auto close = text.find(']', i);
      if (close == std::string_view::npos) {
        stop = true;
        break;
      }
      i = close + 1;
    }
    if (stop) break;
    if (i >= text.size() || text[i] != '{') {
      at = i;
      continue;
    }
    const auto close = text.find('}', i);
    if (close == std::string_view::npos) break;
    std::string_view inside = text.substr(i + 1, close - i - 1);
    while (true) {
      const auto comma = inside.find(',');
      // Without a comma the count is npos, so the last or sole piece takes the same path as the
      // others.
      const std::string_view piece = trim_whitespace(inside.substr(0, comma));
      if (!piece.empty() && std::find(keys.begin(), keys.end(), piece) == keys.end()) keys.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      inside.remove_prefix(comma + 1);
    }
    at = close + 1;
  }
  return keys;
}

bool usable_citation_keys(const std::vector<std::string>& keys) {
  if (keys.empty()) return false;
  for (const auto& key : keys) {
    if (key.empty() || key.size() > 200) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const auto c = static_cast<unsigned char>(key[i]);
      if (c < 0x20 || c == 0x7F) return false;
      // The control characters U+0080 to U+009F are two bytes in UTF-8, C2 80 to C2 9F, so the
      // byte test above misses them.
      if (c == 0xC2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) <= 0x9F) return false;
    }
    // Unicode white space anywhere splits the key into more than itself.
    const auto pieces = split_whitespace(key);
    // The size comparison catches white space at the ends: " ab" splits into one piece, but of 2
    // bytes instead of 3.
    if (pieces.size() != 1 || pieces[0].size() != key.size()) return false;
  }
  return true;
}

std::string export_request_body(const std::vector<std::string>& keys, bool biblatex) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["id"] = 1;
  body["jsonrpc"] = "2.0";
  body["method"] = "item.export";
  body["params"] = nlohmann::ordered_json::array({keys, biblatex ? "Better BibLaTeX" : "Better BibTeX"});
  return body.dump();
}

// An `error` member refuses the answer even beside a `result`. A string result is returned
// unexamined, while one taken from an array must contain '@'.
Result<std::string, ConnectorError> export_answer_text(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return ConnectorError{ConnectorError::Kind::Unexpected, parsed.error().message};
  const Json& answer = *parsed;
  if (answer.is_object() && answer.contains("error")) {
    const Json& error = answer.at("error");
    const bool text = error.is_object() && error.contains("message") && error.at("message").is_string();
    return ConnectorError{ConnectorError::Kind::Unexpected, text ? error.at("message").get<std::string>() : "unknown error"};
  }
  if (answer.is_object() && answer.contains("result")) {
    const Json& result = answer.at("result");
    if (result.is_string()) return result.get<std::string>();
    if (result.is_array()) {
      // Looks from the end for the last string and judges that one alone: ["@book{a}", 0] gives
      // "@book{a}", but ["@book{a}", "done"] stops at "done" and fails.
      for (auto it = result.rbegin(); it != result.rend(); ++it) {
        if (!it->is_string()) continue;
        const auto text = it->get<std::string>();
        if (text.find('@') != std::string::npos) return text;
        break;
      }
    }
  }
  return ConnectorError{ConnectorError::Kind::Unexpected, "the export had no BibTeX in it"};
}

void register_zotero_connector_commands(CommandTable& table, ConnectorSettings settings) {
  // The handlers and any picker thread share these settings; being const, they are read without a
  // lock.
  auto shared = std::make_shared<const ConnectorSettings>(std::move(settings));

  table.set_handler("zotero_probe", [shared](CommandContext&) {
    auto sent = send(*shared, shared->probe, "GET", "/better-bibtex/cayw?probe=true", std::nullopt);
    // Any transport failure counts here, a timeout included, so a Zotero too slow for the probe
    // limit also reads as not running.
    if (!sent) return Answer::json("notRunning");
    if (sent->status != 200) return Answer::json("noBetterBibtex");
    std::string why;
    auto text = read_answer_text(*sent, why);
    return Answer::json(text && trim_whitespace(*text) == "ready" ? "ready" : "noBetterBibtex");
  });

  table.set_handler("zotero_pick", [shared](CommandContext& context) { return pick(context, shared); });

  table.set_handler("zotero_cancel", [](CommandContext& context) {
    auto& state = context.states().zotero();
    std::lock_guard lock(state.lock);
    // The flag is null until the first pick. Raising that of a finished pick does nothing, as no
    // one waits on it.
    if (state.cancel) state.cancel->store(true);
    return Answer::json(nullptr);
  });

  table.set_handler("zotero_export", [shared](CommandContext& context) {
    const auto keys = context.arg<std::vector<std::string>>("keys");
    const bool biblatex = context.arg<bool>("biblatex");
    if (!usable_citation_keys(keys)) fail(std::string(kUnusableKeys));
    auto sent = send(*shared, shared->exporting, "POST", "/better-bibtex/json-rpc", export_request_body(keys, biblatex));
    // Past its time limit the export isn't the picker: say what ran out.
    if (!sent && sent.error().kind == ExchangeErrorKind::timed_out)
      fail(ConnectorError{ConnectorError::Kind::Unexpected,
                          "the export took longer than " + std::to_string(shared->exporting.count() / 1000) + " seconds"}
               .message());
    auto outcome = judged(sent);
    if (outcome.error) fail(outcome.error->message());
    auto text = export_answer_text(*outcome.body);
    if (!text) fail(text.error().message());
    return Answer::json(*text);
  });
}

}  // namespace vask::app
