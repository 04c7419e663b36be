// One HTTP exchange of any method whose answer the caller reads whole: redirects are not
// followed, every status comes back as an answer with its headers, and the body is read up to
// one byte past the caller's limit so that an answer over it is told apart. A session keeps
// one connection cache for the requests of one caller on one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace vask {

struct HttpSessionOptions {
  std::string user_agent = "Vask/0.5.1";
  std::chrono::milliseconds whole_request{120000};  // name resolution to the last body byte
  std::chrono::milliseconds connect{10000};
  bool https_only = true;
  // Trusted in addition to the system's store; only test runs set it.
  std::optional<std::filesystem::path> extra_ca_file;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first header of that name, compared without regard to case.
const std::string* find_header(const HttpHeaders& headers, std::string_view name);

struct HttpExchange {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
  std::uint64_t limit = 0;  // body bytes the caller accepts
};

struct HttpAnswer {
  long status = 0;
  HttpHeaders headers;  // values without surrounding blanks
  std::string body;     // at most limit + 1 bytes
  bool over_limit = false;

  // The first header of that name, compared without regard to case.
  const std::string* header(std::string_view name) const;
};

enum class ExchangeErrorKind {
  io,         // sending or receiving broke off
  connect,    // no connection could be made
  timed_out,  // a time limit ran out
  resolve,    // the host's name did not resolve
  other,      // anything else, with the client's own description
};

struct ExchangeError {
  ExchangeErrorKind kind = ExchangeErrorKind::other;
  std::string text;           // the client's description
  std::string host;           // the requested address's host
  bool head_arrived = false;  // the answer's headers had all arrived
};

class HttpSession {
 public:
  explicit HttpSession(HttpSessionOptions options = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  Result<HttpAnswer, ExchangeError> send(const HttpExchange& exchange);

  const HttpSessionOptions& options() const { return options_; }

 private:
  HttpSessionOptions options_;
  void* handle_ = nullptr;  // CURL, reused so connections stay open between requests
};

}  // namespace vask
