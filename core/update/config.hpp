// The updater's configuration: the public key that checks update signatures and the one
// address of the update manifest. Without a usable pair there is none and updates are off.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/decode.hpp"

namespace vask {

struct UpdaterConfig {
  std::string pubkey;    // trimmed
  std::string endpoint;  // trimmed
  bool insecure_transport = false;  // plain http, allowed only to this machine's loopback host

  Json to_json() const;  // {pubkey, endpoints: [endpoint], dangerousInsecureTransportProtocol}
};

// True when `url` is plain http to exactly "localhost" or "127.0.0.1" with no user part,
// followed by a port or a path: the only unencrypted address the updater may use.
bool is_loopback_http(std::string_view url);

std::optional<UpdaterConfig> build_updater_config(std::string_view pubkey, std::string_view endpoint);

}  // namespace vask
