#include "core/update/config.hpp"

#include "core/base/whitespace.hpp"

namespace vask {

Json UpdaterConfig::to_json() const {
  return Json{{"pubkey", pubkey}, {"endpoints", Json::array({endpoint})}, {"dangerousInsecureTransportProtocol", insecure_transport}};
}

// The address is parsed, not matched by prefix: "http://localhost:80@example.org/" names the
// host example.org (with a user part) and must never pass.
bool is_loopback_http(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.substr(0, scheme.size()) != scheme) return false;
  const std::string_view rest = url.substr(scheme.size());
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    for (char c : authority.substr(colon + 1))
      if (c < '0' || c > '9') return false;
  } else if (authority_end == std::string_view::npos || rest[authority_end] != '/') {
    return false;  // the host must be followed by a port or a path
  }
  return host == "localhost" || host == "127.0.0.1";
}

std::optional<UpdaterConfig> build_updater_config(std::string_view pubkey, std::string_view endpoint) {
  const std::string_view key = trim_whitespace(pubkey);
  if (key.empty()) return std::nullopt;
  const std::string_view address = trim_whitespace(endpoint);
  if (address.size() < 8) return std::nullopt;
  const bool loopback = address.size() >= 17 && is_loopback_http(address);
  if (address.substr(0, 8) != "https://" && !loopback) return std::nullopt;
  return UpdaterConfig{std::string(key), std::string(address), loopback};
}

}  // namespace vask
