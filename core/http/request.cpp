#include "core/http/request.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vask {
namespace {

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Reading {
  CURL* handle = nullptr;
  const WebBodyCap* cap = nullptr;
  std::optional<std::uint64_t> limit;  // decided at the first body byte
  WebResponse response;
  bool capped = false;  // the transfer was ended on purpose
};

void read_head(CURL* handle, WebHead& head) {
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
  char* url = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.final_url = url;
  char* type = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) head.content_type = type;
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    head.content_length = static_cast<std::uint64_t>(length);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& reading = *static_cast<Reading*>(user);
  const std::size_t n = size * count;
  if (!reading.limit) {
    read_head(reading.handle, reading.response.head);
    reading.limit = (*reading.cap)(reading.response.head);
  }
  auto& body = reading.response.body;
  const std::uint64_t room = *reading.limit - body.size();
  if (n >= room) {
    body.append(data, static_cast<std::size_t>(room));
    reading.capped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  body.append(data, n);
  return n;
}

WebErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return WebErrorKind::resolve;
    case CURLE_COULDNT_CONNECT: return WebErrorKind::connect;
    case CURLE_OPERATION_TIMEDOUT: return WebErrorKind::timed_out;
    case CURLE_TOO_MANY_REDIRECTS: return WebErrorKind::redirects;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_READ_ERROR:
    case CURLE_BAD_CONTENT_ENCODING: return WebErrorKind::io;
    default: return WebErrorKind::other;
  }
}

}  // namespace

Result<WebResponse, WebError> web_get(const WebAgentOptions& options, const std::string& url,
                                      const std::vector<std::string>& headers, const WebBodyCap& cap) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
  if (!handle) return WebError{WebErrorKind::other, "the HTTP client could not start"};
  CURL* h = handle.get();
  Reading reading;
  reading.handle = h;
  reading.cap = &cap;
  std::unique_ptr<curl_slist, ListFree> list;
  for (const auto& header : headers) list.reset(curl_slist_append(list.release(), header.c_str()));

  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.schemes.c_str());
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.schemes.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.whole_call.count()));
  if (options.connect) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect->count()));
  if (options.compressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (options.extra_ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options.extra_ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reading);

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && reading.capped))
    return WebError{kind_of(code), message[0] != '\0' ? message : curl_easy_strerror(code)};
  if (!reading.limit) read_head(h, reading.response.head);
  return std::move(reading.response);
}

}  // namespace vask
