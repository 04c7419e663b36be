#include "core/http/exchange.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/http/client.hpp"

namespace vask {
namespace {

struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Reading {
  const HttpExchange* exchange = nullptr;
  HttpAnswer answer;
  bool head_arrived = false;
  long hop_status = 0;
};

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& reading = *static_cast<Reading*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // An interim answer (100 Continue) is followed by the real one: start over.
    const auto space = line.find(' ');
    reading.hop_status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    reading.answer.headers.clear();
  } else if (line == "\r\n" || line == "\n") {
    if (reading.hop_status >= 200) reading.head_arrived = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    reading.answer.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                        std::string(trim_blanks(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& reading = *static_cast<Reading*>(user);
  const std::size_t n = size * count;
  auto& body = reading.answer.body;
  const std::uint64_t room = reading.exchange->limit + 1 - body.size();
  if (n >= room) {
    body.append(data, static_cast<std::size_t>(room));
    reading.answer.over_limit = body.size() > reading.exchange->limit;
    if (reading.answer.over_limit) return CURL_WRITEFUNC_ERROR;
    return n;
  }
  body.append(data, n);
  return n;
}

ExchangeErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ExchangeErrorKind::resolve;
    case CURLE_COULDNT_CONNECT: return ExchangeErrorKind::connect;
    case CURLE_OPERATION_TIMEDOUT: return ExchangeErrorKind::timed_out;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_READ_ERROR:
    case CURLE_BAD_CONTENT_ENCODING: return ExchangeErrorKind::io;
    default: return ExchangeErrorKind::other;
  }
}

}  // namespace

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return &value;
  return nullptr;
}

const std::string* HttpAnswer::header(std::string_view name) const { return find_header(headers, name); }

HttpSession::HttpSession(HttpSessionOptions options) : options_(std::move(options)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  handle_ = curl_easy_init();
}

HttpSession::~HttpSession() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

Result<HttpAnswer, ExchangeError> HttpSession::send(const HttpExchange& exchange) {
  ExchangeError error;
  error.host = url_host(exchange.url);
  CURL* h = static_cast<CURL*>(handle_);
  if (!h) {
    error.text = "the HTTP client could not start";
    return error;
  }
  curl_easy_reset(h);  // keeps the connection cache
  Reading reading;
  reading.exchange = &exchange;

  std::unique_ptr<curl_slist, ListFree> list;
  for (const auto& [name, value] : exchange.headers)
    list.reset(curl_slist_append(list.release(), (name + ": " + value).c_str()));
  // No waiting for "100 Continue" before a body goes out.
  list.reset(curl_slist_append(list.release(), "Expect:"));

  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  if (options_.https_only) curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.whole_request.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect.count()));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (options_.extra_ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options_.extra_ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  if (exchange.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (exchange.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
    const std::size_t size = exchange.body ? exchange.body->size() : 0;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, exchange.body ? exchange.body->data() : "");
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reading);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reading);

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && reading.answer.over_limit)) {
    error.kind = kind_of(code);
    error.text = message[0] != '\0' ? message : curl_easy_strerror(code);
    error.head_arrived = reading.head_arrived;
    return error;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reading.answer.status);
  return std::move(reading.answer);
}

}  // namespace vask
