// The updater's two transfers over libcurl: the manifest into memory and the package into a
// file, http(s) only. Failures read like the transfer's stage: "error sending request ..."
// when the server couldn't be reached, "error decoding response body ..." when the answer
// broke off, "the update server answered {status}" for an HTTP error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/result.hpp"

namespace vask {

struct FetchOptions {
  bool allow_plain_http = false;  // only for an address that passed is_loopback_http
  std::chrono::milliseconds timeout{0};  // whole transfer; 0 = none
};

struct FetchedText {
  long status = 0;
  std::string body;
};

// The answer of a GET, at most `limit` bytes.
Result<FetchedText> fetch_text(const std::string& url, const FetchOptions& options, std::size_t limit);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;  // once, before any chunk
  std::function<void(std::size_t chunk)> chunk;
};

// Writes the answer of a GET to `file` (created, mode 0600). A status other than 200 fails.
Status download_file(const std::string& url, const std::filesystem::path& file, const FetchOptions& options,
                     const DownloadEvents& events);

}  // namespace vask
