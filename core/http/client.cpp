#include "core/http/client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vask {
namespace {

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer tracks to enforce its phase limits.
struct Transfer {
  const HttpAgentOptions* options = nullptr;
  const HttpSink* sink = nullptr;
  const HttpKeepGoing* keep_going = nullptr;
  CURL* handle = nullptr;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point hop_started;  // reset at each redirect
  std::optional<std::chrono::steady_clock::time_point> head_at;
  bool phase_timed_out = false;
  bool stopped = false;
  bool body_started = false;
  long hop_status = 0;

  // When this hop's request went out: seen as a new pre-transfer time (curl adds the hops').
  std::optional<std::chrono::steady_clock::time_point> request_sent;
  curl_off_t last_pretransfer = 0;

  bool over_a_limit() {
    const auto now = std::chrono::steady_clock::now();
    const auto& limits = options->limits;
    if (head_at) return now - *head_at > limits.body;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer != last_pretransfer) {
      last_pretransfer = pretransfer;
      request_sent = now;
    }
    if (request_sent) return now - *request_sent > limits.response_head;
    curl_off_t resolved = 0;
    curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME_T, &resolved);
    if (resolved == 0) return now - hop_started > limits.resolve;
    return now - hop_started > limits.resolve + limits.connect;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    transfer.hop_status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    if (transfer.hop_status >= 300 && transfer.hop_status < 400) {
      transfer.hop_started = std::chrono::steady_clock::now();  // a redirect: the next hop's limits start
      transfer.request_sent.reset();
    }
    else if (transfer.hop_status >= 200)
      transfer.head_at = std::chrono::steady_clock::now();
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.body_started = true;
  if ((*transfer.keep_going && !(*transfer.keep_going)()) || !(*transfer.sink)(std::string_view(data, size * count))) {
    transfer.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (*transfer.keep_going && !(*transfer.keep_going)()) {
    transfer.stopped = true;
    return 1;
  }
  if (transfer.over_a_limit()) {
    transfer.phase_timed_out = true;
    return 1;
  }
  return 0;
}

}  // namespace

HttpAgent::HttpAgent(HttpAgentOptions options) : options_(std::move(options)) { init_curl_once(); }

std::string url_host(const std::string& url) {
  CURLU* parsed = curl_url();
  std::string out;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
      out = host;
      curl_free(host);
    }
  }
  curl_url_cleanup(parsed);
  return out;
}

Result<Unit, HttpError> HttpAgent::get(const std::string& url, const HttpSink& sink,
                                       const HttpKeepGoing& keep_going) const {
  std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
  HttpError error;
  error.host = url_host(url);
  if (!handle) {
    error.text = "the HTTP client could not start";
    return error;
  }
  Transfer transfer;
  transfer.options = &options_;
  transfer.sink = &sink;
  transfer.keep_going = &keep_going;
  transfer.handle = handle.get();
  transfer.started = transfer.hop_started = std::chrono::steady_clock::now();

  char message[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
  if (options_.https_only) {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  const auto connect_limit = options_.limits.resolve + options_.limits.connect;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  if (options_.extra_ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options_.extra_ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK) return Unit{};
  error.body_started = transfer.body_started;
  error.text = message[0] != '\0' ? message : curl_easy_strerror(code);
  if (transfer.stopped) {
    error.kind = HttpErrorKind::stopped;
  } else if (transfer.phase_timed_out || code == CURLE_OPERATION_TIMEDOUT) {
    error.kind = HttpErrorKind::timed_out;
  } else if (code == CURLE_HTTP_RETURNED_ERROR) {
    error.kind = HttpErrorKind::status;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &error.status);
  } else if (code == CURLE_COULDNT_RESOLVE_HOST) {
    error.kind = HttpErrorKind::resolve;
  } else if (code == CURLE_COULDNT_CONNECT) {
    error.kind = HttpErrorKind::connect;
  }
  return error;
}

}  // namespace vask
