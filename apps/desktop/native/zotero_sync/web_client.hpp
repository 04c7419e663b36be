// The single HTTP path to the Zotero web API: adds its version and key headers, obeys the
// server's requests to back off, caps every answer and words failures as RemoteError. Each
// command builds its own client and drops it at its end, back-off state included; a client is
// used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/exchange.hpp"
#include "core/zotero/remote.hpp"

namespace vask::zotero {

inline constexpr std::string_view kDefaultZoteroApi = "https://api.zotero.org";
inline constexpr std::uint64_t kApiAnswerLimit = 64ull << 20;
inline constexpr std::uint64_t kFileAnswerLimit = 200ull << 20;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Where and how the client reaches the API; the defaults are the program's.
struct ZoteroApiSettings {
  std::string base{kDefaultZoteroApi};  // an HTTPS origin, no trailing slash
  std::optional<std::filesystem::path> extra_ca_file;
  std::chrono::milliseconds whole_request{120000};
  std::chrono::milliseconds connect{10000};
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };

  // VASK_ZOTERO_API; VASK_CA_FILE only under automation.
  static ZoteroApiSettings from_environment(bool automation);
};

struct WebAnswer {
  std::uint16_t status = 0;
  HttpHeaders headers;
  std::string body;
  const std::string* header(std::string_view name) const;
};

class ZoteroWebClient {
 public:
  ZoteroWebClient(std::string api_key, const ZoteroApiSettings& settings);

  const std::string& base_address() const { return base_; }
  std::uint64_t file_answer_limit() const { return file_limit_; }

 private:
  friend RemoteResult<WebAnswer> send_request(ZoteroWebClient&, const std::string&, const std::string&,
                                              const HttpHeaders&, std::optional<std::string>, std::uint64_t,
                                              bool);
  std::string base_;
  std::string api_key_;  // goes only into the Zotero-API-Key header
  std::optional<std::chrono::steady_clock::time_point> wait_until_;
  MonotonicClock clock_;
  std::unique_ptr<HttpSession> session_;
  std::uint64_t file_limit_ = kFileAnswerLimit;
};

ZoteroWebClient new_web_client(std::string api_key, const ZoteroApiSettings& settings = {});

// One exchange; `api` marks requests to the web API itself (its headers, back-off and key rules).
RemoteResult<WebAnswer> send_request(ZoteroWebClient& client, const std::string& method, const std::string& address,
                                     const HttpHeaders& headers, std::optional<std::string> body,
                                     std::uint64_t limit, bool api);
RemoteResult<WebAnswer> send_api_request(ZoteroWebClient& client, const std::string& method, const std::string& path,
                                         const HttpHeaders& headers = {},
                                         std::optional<std::string> body = std::nullopt);

struct JsonAnswer {
  nlohmann::json value;
  WebAnswer answer;
};
// GET of an API path; any status but 200 is Unexpected.
RemoteResult<JsonAnswer> get_json(ZoteroWebClient& client, const std::string& path);
RemoteResult<nlohmann::json> parse_json_answer(std::string_view body);

// The most one listing takes in: a server that never says the listing ended, or pads its
// pages, would otherwise fill the machine's memory. Far above the largest real libraries.
struct ListingLimits {
  std::uint64_t items = 500'000;
  std::uint64_t bytes = std::uint64_t{512} << 20;
};

struct PagedListing {
  std::vector<nlohmann::json> values;
  std::optional<std::uint64_t> version;  // the last Last-Modified-Version seen
};
// A listing of the library under `prefix`, 100 entries a request.
// A page longer than asked for, or a listing past `limits`, is Unexpected.
RemoteResult<PagedListing> get_all_pages(ZoteroWebClient& client, const std::string& prefix, const std::string& path,
                                         const ListingLimits& limits = {});
// The same, handing each entry to `take`, in order, as soon as its page is read; answers the
// last Last-Modified-Version seen. After a failure no later entry is taken.
RemoteResult<std::optional<std::uint64_t>> get_all_pages(ZoteroWebClient& client, const std::string& prefix,
                                                         const std::string& path,
                                                         const std::function<void(nlohmann::json&&)>& take,
                                                         const ListingLimits& limits = {});

// The file authorization and registration form of an attachment.
RemoteResult<WebAnswer> post_form(ZoteroWebClient& client, const std::string& prefix, const std::string& item_key,
                                  const std::pair<std::string, std::string>& precondition,
                                  const std::vector<std::pair<std::string, std::string>>& fields);
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);

// "status {}, {}" with the trimmed body cut to 200 characters, or "status {}".
std::string status_error_text(const WebAnswer& answer);
RemoteError transport_error_detail(const ExchangeError& failure);

// A header that is a plain unsigned decimal number (an optional "+", blanks around it).
std::optional<std::uint64_t> header_number(const WebAnswer& answer, std::string_view name);

std::optional<RemoteItem> read_remote_item(const nlohmann::json& value);
// The same, taking the data out of `value`.
std::optional<RemoteItem> read_remote_item(nlohmann::json&& value);
RemoteResult<std::string> read_upload_key(const nlohmann::json& value);

}  // namespace vask::zotero
