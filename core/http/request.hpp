// One GET whose answer the caller reads itself: statuses come back as answers, the head is
// seen before the body, and the body is read only up to the caller's cap (reaching it is no
// error). The research fetch and the reference lookups each build their own options.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace vask {

struct WebAgentOptions {
  std::string user_agent = "Vask/0.5.1";
  std::string schemes = "http,https";  // also the schemes redirects may go to
  long max_redirects = 8;
  std::chrono::milliseconds whole_call{20000};
  std::optional<std::chrono::milliseconds> connect;
  bool compressed = true;  // gzip and Brotli bodies
  // Trusted in addition to the system's store; only test runs set it.
  std::optional<std::filesystem::path> extra_ca_file;
};

struct WebHead {
  long status = 0;
  std::string final_url;
  std::string content_type;  // the whole header value, or "" when missing
  std::optional<std::uint64_t> content_length;
};

struct WebResponse {
  WebHead head;
  std::string body;  // at most the cap the caller chose
};

enum class WebErrorKind { io, connect, timed_out, resolve, redirects, other };

struct WebError {
  WebErrorKind kind = WebErrorKind::other;
  std::string text;  // the client's own description
};

// Given the final answer's head, how many body bytes to read (0: none).
using WebBodyCap = std::function<std::uint64_t(const WebHead&)>;

Result<WebResponse, WebError> web_get(const WebAgentOptions& options, const std::string& url,
                                      const std::vector<std::string>& headers, const WebBodyCap& cap);

}  // namespace vask
