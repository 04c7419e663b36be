/*
 * Talks to the Zotero web API over one HTTP session and turns its answers into values or a
 * RemoteError. Requests go through send_request, which adds the key, keeps to the pauses the
 * server asks for and sorts transport faults and statuses into error kinds. Single JSON reads and
 * paged listings build on it; a listing downloads ahead on a helper thread while the caller's
 * thread parses the pages and hands the elements over. The client has no lock of its own, so it
 * must not be used from two threads at once.
 */
#include "apps/desktop/native/zotero_sync/web_client.hpp"

#include <cstdlib>
#include <deque>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <iostream>
#include <limits>

#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/json/decode.hpp"

namespace vask::zotero {
namespace {

using Clock = std::chrono::steady_clock;

// Sent as the limit and also used to judge the answer: a page with fewer entries is the last one,
// and a page with more is refused.
constexpr std::size_t kPageSize = 100;
constexpr std::size_t kPagesAhead = 4;  // pages fetched ahead of the one being read

// The number of top-level elements when `text` is a JSON array, counted without reading the
// elements; nothing when it doesn't start like one (then it isn't one). Malformed text is caught by the parse.
std::optional<std::size_t> array_element_count(std::string_view text) {
  std::size_t at = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (text.starts_with("\xEF\xBB\xBF")) at = 3;  // a byte order mark, as the parser allows
  while (at < text.size() && blank(text[at])) ++at;
  if (at == text.size() || text[at] != '[') return std::nullopt;
  // Elements are the commas directly inside the outer array plus one. For [1,{"a":[2,3]},"x,y"]
  // the commas at depth 1 number two, which gives 3; those in the nested list and in the string
  // don't count.
  std::size_t depth = 0, commas = 0;
  // Tells an empty array from an array with one element, as neither has a comma.
  bool content = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      // Most of a page is string text: jump from quote to quote.
      for (;;) {
        const auto quote = text.find('"', at + 1);
        // Text that breaks off inside a string yields the count so far; the later parse reports
        // the fault.
        if (quote == std::string_view::npos) return content ? commas + 1 : 0;
        // A quote after an odd number of backslashes is escaped and the string goes on; after an
        // even number, as in \\", it ends the string. The walk back stops at the opening quote at
        // the latest.
        std::size_t backslashes = 0;
        while (text[quote - 1 - backslashes] == '\\') ++backslashes;
        at = quote;
        if (backslashes % 2 == 0) break;
      }
      content = true;
    } else if (c == '[' || c == '{') {
      // True only for a bracket opened directly inside the outer array, so [[]] counts one
      // element. The outer bracket itself starts from depth 0.
      if (depth++ == 1) content = true;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return content ? commas + 1 : 0;
    } else if (c == ',' && depth == 1) {
      ++commas;
    } else if (depth == 1 && !blank(c)) {
      content = true;
    }
  }
  return content ? commas + 1 : 0;
}

Clock::time_point later_by(Clock::time_point now, std::uint64_t seconds) {
  // A pause too long for the clock holds the rest of the command back for good.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
  // Compared before adding, because a huge number of seconds from a header would overflow the
  // clock's signed count.
  if (seconds >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
  return now + std::chrono::seconds(seconds);
}

// Characters of valid UTF-8 text, counted by their lead bytes.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0, seen = 0;
  while (at < text.size()) {
    // Bytes of the form 10xxxxxx continue a character and aren't counted, so a two-byte letter
    // counts once.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      // Checked at the next lead byte, after the last wanted character is complete, so the cut
      // never splits a character.
      if (seen == count) break;
      ++seen;
    }
    ++at;
  }
  return std::string(text.substr(0, at));
}

}  // namespace

ZoteroApiSettings ZoteroApiSettings::from_environment(bool automation) {
  ZoteroApiSettings settings;
  // An empty variable counts as unset. Trailing slashes are then dropped, because paths such as
  // /keys/current bring their own.
  if (const char* base = std::getenv("VASK_ZOTERO_API"); base && *base) settings.base = base;
  while (settings.base.ends_with('/')) settings.base.pop_back();
  if (const char* ca = std::getenv("VASK_CA_FILE"); ca && *ca) {
    // An extra certificate file changes which servers are accepted, so it needs the automation
    // flag; otherwise it is left out with a note on the error stream.
    if (automation)
      settings.extra_ca_file = std::filesystem::path(ca);
    else
      std::cerr << "VASK_CA_FILE is ignored: it is honoured only with --automation\n";
  }
  return settings;
}

const std::string* WebAnswer::header(std::string_view name) const { return find_header(headers, name); }

ZoteroWebClient::ZoteroWebClient(std::string api_key, const ZoteroApiSettings& settings)
    : base_(settings.base), api_key_(std::move(api_key)), clock_(settings.clock) {
  HttpSessionOptions options;
  options.user_agent = "Vask/0.5.1";
  options.whole_request = settings.whole_request;
  options.connect = settings.connect;
  // The key travels in a header of the API requests, so the session is asked for https only.
  options.https_only = true;
  options.extra_ca_file = settings.extra_ca_file;
  session_ = std::make_unique<HttpSession>(std::move(options));
}

ZoteroWebClient new_web_client(std::string api_key, const ZoteroApiSettings& settings) {
  return ZoteroWebClient(std::move(api_key), settings);
}

// Gives nothing unless the whole value is one decimal number that fits 64 bits, so callers treat a
// damaged header like an absent one.
std::optional<std::uint64_t> header_number(const WebAnswer& answer, std::string_view name) {
  const std::string* value = answer.header(name);
  if (!value) return std::nullopt;
  for (char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // One leading plus is allowed: "+5" reads as 5, while "++5" fails at the digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps around. At 1844674407370955161 a next digit of 5
    // still fits and gives the largest value, while 6 is refused.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// Each kind of transport fault becomes Offline; only the text differs.
RemoteError transport_error_detail(const ExchangeError& failure) {
  switch (failure.kind) {
    case ExchangeErrorKind::io:
    case ExchangeErrorKind::connect: return RemoteError::offline("the connection failed, you might be offline");
    case ExchangeErrorKind::timed_out:
      // Once the headers are in, a limit that runs out is a broken body read.
      if (failure.head_arrived) return RemoteError::offline("the connection failed, you might be offline");
      return RemoteError::offline("the connection timed out");
    case ExchangeErrorKind::resolve: return RemoteError::offline(failure.host + " couldn't be found, you might be offline");
    case ExchangeErrorKind::other: break;
  }
  return RemoteError::offline(failure.text);
}

// Sends one request unless a pause is running. Only faults of transport, size, key and load become
// errors here; other statuses, 404 among them, come back as answers for the caller to judge.
RemoteResult<WebAnswer> send_request(ZoteroWebClient& client, const std::string& method, const std::string& address,
                                     const HttpHeaders& headers, std::optional<std::string> body,
                                     std::uint64_t limit, bool api) {
  if (client.wait_until_) {
    const auto now = client.clock_();
    if (now < *client.wait_until_) {
      // The conversion cuts fractions off: 2.7 seconds left are reported as 2, and less than one
      // second as 1, so a caller is never told to wait zero seconds.
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(*client.wait_until_ - now).count();
      return RemoteError::rate_limited(left > 0 ? static_cast<std::uint64_t>(left) : 1);
    }
  }
  HttpExchange exchange;
  exchange.method = method;
  exchange.url = address;
  // Requests to addresses outside the API carry neither the version nor the key, so the key isn't
  // sent to them.
  if (api) {
    exchange.headers.emplace_back("Zotero-API-Version", "3");
    exchange.headers.emplace_back("Zotero-API-Key", client.api_key_);
  }
  exchange.headers.insert(exchange.headers.end(), headers.begin(), headers.end());
  exchange.body = std::move(body);
  exchange.limit = limit;

  auto sent = client.session_->send(exchange);
  if (!sent) return transport_error_detail(sent.error());
  if (sent->over_limit) return RemoteError::unexpected("the answer was larger than " + std::to_string(limit >> 20) + " MB");
  WebAnswer answer{static_cast<std::uint16_t>(sent->status), std::move(sent->headers), std::move(sent->body)};

  const auto now = client.clock_();
  // The server may ask for a pause even on a successful answer. That answer is still returned, and
  // the pause holds back the next request. It is noted before the key check, so a refused request
  // sets it too.
  if (api) {
    auto pause = header_number(answer, "Backoff");
    if (!pause) pause = header_number(answer, "Retry-After");
    if (pause) client.wait_until_ = later_by(now, *pause);
    if (answer.status == 401 || answer.status == 403) return RemoteError::auth();
  }
  // Here Retry-After comes before Backoff, the other way round than above, and replaces the pause
  // just set. A 503 with Backoff 10 and Retry-After 30 ends with 30 seconds; with neither header
  // it is 60.
  if (answer.status == 429 || answer.status == 503) {
    auto pause = header_number(answer, "Retry-After");
    if (!pause) pause = header_number(answer, "Backoff");
    const std::uint64_t seconds = pause.value_or(60);
    client.wait_until_ = later_by(now, seconds);
    return RemoteError::rate_limited(seconds);
  }
  return answer;
}

RemoteResult<WebAnswer> send_api_request(ZoteroWebClient& client, const std::string& method, const std::string& path,
                                         const HttpHeaders& headers, std::optional<std::string> body) {
  return send_request(client, method, client.base_address() + path, headers, std::move(body), kApiAnswerLimit, true);
}

RemoteResult<nlohmann::json> parse_json_answer(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return RemoteError::unexpected("the answer wasn't valid JSON (" + parsed.error().message + ")");
  return std::move(parsed.value());
}

// Accepts status 200 only and returns the answer beside the parsed value, so that callers can
// still read its headers.
RemoteResult<JsonAnswer> get_json(ZoteroWebClient& client, const std::string& path) {
  auto answer = send_api_request(client, "GET", path);
  if (!answer) return answer.error();
  if (answer->status != 200) return RemoteError::unexpected(status_error_text(*answer));
  auto value = parse_json_answer(answer->body);
  if (!value) return value.error();
  return JsonAnswer{std::move(value.value()), std::move(answer.value())};
}

// Calls take on the caller's thread, page by page in order. A later page may still fail, so take
// can have received elements of a listing that ends in an error. It must not send through the same
// client, which the helper thread may be using.
RemoteResult<std::optional<std::uint64_t>> get_all_pages(ZoteroWebClient& client, const std::string& prefix,
                                                         const std::string& path,
                                                         const std::function<void(nlohmann::json&&)>& take,
                                                         const ListingLimits& limits) {
  // A helper thread asks for each next page while this one reads the last, so a long listing
  // costs little more than its transfers. The values are built here, on the thread that uses
  // and frees them. Whether to ask for the next page is decided from a count of the page's
  // top-level elements.
  const char separator = path.find('?') == std::string::npos ? '?' : '&';
  struct Fetched {
    RemoteResult<WebAnswer> answer;
  };
  // Guards the queue and the flags shared with the helper thread. The thread refers to these
  // locals directly, so it must be joined before they go out of scope.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Fetched> ready;
  bool fetched_all = false, stop = false, bounded = true;
  const auto fetch = [&] {
    // The count collected so far is also the start of the next request: after two full pages it
    // asks from 200.
    std::uint64_t collected = 0, received = 0;
    for (bool last = false; !last;) {
      {
        std::unique_lock lock(mutex);
        // Holds back while enough pages are queued, so a slow reader doesn't let them pile up in
        // memory. Stopping wakes this wait as well.
        changed.wait(lock, [&] { return stop || !bounded || ready.size() < kPagesAhead; });
        if (stop) break;
      }
      // Sent without holding the lock, so the reader can take queued pages during the transfer.
      auto answer = send_api_request(client, "GET", prefix + path + separator + "limit=" + std::to_string(kPageSize) +
                                                        "&start=" + std::to_string(collected));
      // Assumed to be the last page until a good, full page says otherwise; an error or an
      // unusable body thus ends the fetching.
      last = true;
      if (answer && answer->status == 200)
        if (const auto count = array_element_count(answer->body)) {
          // With a total of 200, fetching stops after the second full page and saves a request for
          // an empty third one. Without the header, only a short page ends it.
          const auto total = header_number(*answer, "Total-Results");
          collected += *count;
          received += answer->body.size();
          // A padded page or a listing past its limits is refused by the reader; nothing more is asked.
          last = *count != kPageSize || (total && collected >= *total) || collected > limits.items ||
                 received > limits.bytes;
        }
      std::lock_guard lock(mutex);
      // Failed answers are queued too, so the reader meets the error in its place after the good
      // pages.
      ready.push_back({std::move(answer)});
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    // Set after the last page is queued: an empty queue with this flag set means that nothing more
    // will come.
    fetched_all = true;
    changed.notify_all();
  };
  std::thread fetcher;
  try {
    fetcher = std::thread(fetch);
  } catch (const std::system_error&) {
    // Has to be set before the call. No reader is running to empty the queue, so a bounded fetch
    // would wait forever once it was full.
    bounded = false;  // no thread to spare: every page first, then the reading
    fetch();
  }

  // An earlier page's fault comes first, as if the listing had stopped there.
  std::optional<std::uint64_t> version;
  std::uint64_t taken = 0, read = 0;
  const auto read_page = [&](RemoteResult<WebAnswer>& answer) -> std::optional<RemoteError> {
    if (!answer) return answer.error();
    if (answer->status != 200) return RemoteError::unexpected(status_error_text(*answer));
    // The last page that carries the header decides the version.
    if (auto told = header_number(*answer, "Last-Modified-Version")) version = told;
    // Counted before the page is parsed, so that a refused page costs no more than its text.
    const auto count = array_element_count(answer->body).value_or(0);
    if (count > kPageSize)
      return RemoteError::unexpected("a page held " + std::to_string(count) + " entries, more than the " +
                                     std::to_string(kPageSize) + " asked for");
    // The limits are totals over the pages, judged before this page's elements are handed over, so
    // take never sees more than the allowed number.
    taken += count;
    read += answer->body.size();
    if (taken > limits.items)
      return RemoteError::unexpected("the listing held more than " + std::to_string(limits.items) + " entries");
    if (read > limits.bytes)
      return RemoteError::unexpected("the listing was larger than " + std::to_string(limits.bytes >> 20) + " MB");
    auto value = parse_json_answer(answer->body);
    if (!value) return value.error();
    if (!value->is_array()) return RemoteError::unexpected("expected a list");
    // The elements are moved out one at a time, so the page's values aren't copied.
    for (auto& element : value->get_ref<nlohmann::json::array_t&>()) take(std::move(element));
    return std::nullopt;
  };
  // However the reading ends, the fetcher is told to stop and joined.
  struct StopFetcher {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    std::thread& fetcher;
    ~StopFetcher() {
      {
        std::lock_guard lock(mutex);
        // Set under the lock, so the helper can't miss it between testing its condition and going
        // to sleep.
        stop = true;
        changed.notify_all();
      }
      // Not joinable when no thread could be started. Otherwise a request under way is finished
      // first, so leaving can take as long as that request.
      if (fetcher.joinable()) fetcher.join();
    }
  };
  std::optional<RemoteError> failure;
  {
    // Lives in an inner scope so that the helper has ended before the result is returned, also
    // when take throws.
    const StopFetcher stopping{mutex, changed, stop, fetcher};
    for (;;) {
      std::optional<Fetched> page;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !ready.empty() || fetched_all; });
        if (ready.empty()) break;
        page = std::move(ready.front());
        ready.pop_front();
        // Tells the helper that there is room in the queue again.
        changed.notify_all();
      }
      // Read outside the lock, so parsing a large page doesn't hold up the fetching.
      if ((failure = read_page(page->answer))) break;
    }
  }
  if (failure) return *failure;
  return version;
}

// Gathers the whole listing in memory; if a page fails, the values gathered so far are dropped and
// only the error is returned.
RemoteResult<PagedListing> get_all_pages(ZoteroWebClient& client, const std::string& prefix, const std::string& path,
                                         const ListingLimits& limits) {
  PagedListing listing;
  auto version = get_all_pages(
      client, prefix, path, [&](nlohmann::json&& value) { listing.values.push_back(std::move(value)); }, limits);
  if (!version) return version.error();
  listing.version = *version;
  return listing;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const auto encode = [](const std::string& text, std::string& out) {
    // Read as unsigned char, since a negative char would index outside the hex digits. The text "a
    // b&é" in UTF-8 becomes "a+b%26%C3%A9".
    for (unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
          c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    encode(name, out);
    out += '=';
    encode(value, out);
  }
  return out;
}

RemoteResult<WebAnswer> post_form(ZoteroWebClient& client, const std::string& prefix, const std::string& item_key,
                                  const std::pair<std::string, std::string>& precondition,
                                  const std::vector<std::pair<std::string, std::string>>& fields) {
  // The precondition goes out as a request header, not as a form field.
  return send_api_request(client, "POST", prefix + "/items/" + item_key + "/file",
                          {{"Content-Type", "application/x-www-form-urlencoded"}, precondition},
                          form_urlencode(fields));
}

std::string status_error_text(const WebAnswer& answer) {
  // The body can be arbitrary bytes and is made valid UTF-8 first, which first_characters relies
  // on. The cut at 200 characters keeps a long error page out of the message.
  const std::string text = to_utf8_lossy(answer.body);
  const std::string_view trimmed = trim_whitespace(text);
  if (trimmed.empty()) return "status " + std::to_string(answer.status);
  return "status " + std::to_string(answer.status) + ", " + first_characters(trimmed, 200);
}

std::optional<RemoteItem> read_remote_item(const nlohmann::json& value) {
  // The overload below moves the data out of its argument, so a constant value is copied first.
  nlohmann::json copy = value;
  return read_remote_item(std::move(copy));
}

std::optional<RemoteItem> read_remote_item(nlohmann::json&& value) {
  if (!value.is_object()) return std::nullopt;
  const auto key = value.find("key");
  const auto version = value.find("version");
  if (key == value.end() || !key->is_string()) return std::nullopt;
  if (version == value.end()) return std::nullopt;
  // A negative version is refused, because reading it as unsigned would turn it into a huge
  // number.
  const bool counts = version->is_number_unsigned() || (version->is_number_integer() && version->get<std::int64_t>() >= 0);
  if (!counts) return std::nullopt;
  RemoteItem item;
  item.key = key->get<std::string>();
  item.version = version->get<std::uint64_t>();
  // Missing data doesn't refuse the item; only the key and the version are required. The data is
  // moved out, so the caller's value is used up.
  if (const auto data = value.find("data"); data != value.end()) item.data = std::move(*data);
  return item;
}

RemoteResult<std::string> read_upload_key(const nlohmann::json& value) {
  // An answer without a string uploadKey, or one that isn't an object, ends in the error below.
  if (value.is_object())
    if (const auto key = value.find("uploadKey"); key != value.end() && key->is_string()) return key->get<std::string>();
  return RemoteError::unexpected("the upload authorization had no uploadKey");
}

}  // namespace vask::zotero
