// The blocking HTTPS client that the program's web requests share, over libcurl. One agent
// holds the settings of one caller; a request streams its body to a sink on the caller's
// thread. Any thread may use its own agent.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vask {

// Time limits per phase of a request; no limit covers the call as a whole.
struct HttpPhaseLimits {
  std::chrono::milliseconds resolve{15000};
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds response_head{30000};
  std::chrono::milliseconds body{1800000};
};

struct HttpAgentOptions {
  std::string user_agent = "Vask/0.5.1";
  bool https_only = true;
  long max_redirects = 5;
  HttpPhaseLimits limits;
  // Trusted in addition to the system's store; only test runs set it.
  std::optional<std::filesystem::path> extra_ca_file;
};

enum class HttpErrorKind {
  status,     // the server answered 400 to 599
  timed_out,  // any phase limit
  resolve,    // the host's name did not resolve
  connect,    // no connection could be made
  stopped,    // the sink or the keep-going check asked to stop
  failed,     // anything else, with the client's own description
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::failed;
  long status = 0;
  std::string host;  // the requested address's host
  std::string text;  // the client's description
  bool body_started = false;  // whether any body byte had arrived
};

// Receives each piece of the body (at most 64 KiB); false stops the transfer.
using HttpSink = std::function<bool(std::string_view chunk)>;
// Asked about once a second while waiting and before each piece; false stops the transfer.
using HttpKeepGoing = std::function<bool()>;

class HttpAgent {
 public:
  explicit HttpAgent(HttpAgentOptions options = {});

  // GET with redirects followed; the sink sees only the final answer's body.
  Result<Unit, HttpError> get(const std::string& url, const HttpSink& sink, const HttpKeepGoing& keep_going = {}) const;

  const HttpAgentOptions& options() const { return options_; }

 private:
  HttpAgentOptions options_;
};

// The host part of an address, or "" when it has none.
std::string url_host(const std::string& url);

}  // namespace vask
