// Absolute and relative web addresses over libcurl's URL parser: the parts the research code
// reads and the normal written form.
#pragma once

#include <optional>
#include <string>

namespace vask {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case for names; empty when the address has none
  std::string path;    // as written, starting with "/" for web addresses
  std::string text;    // the normal written form
};

// `text` parsed as an absolute address, or relative to `base` when one is given.
std::optional<ParsedUrl> parse_url(const std::string& text, const std::optional<std::string>& base = std::nullopt);

}  // namespace vask
