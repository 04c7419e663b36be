// The Zotero API key in the desktop's Secret Service keyring: one item found by the attributes
// service "Vask" and account "zotero-api-key". The key never goes anywhere else.
#pragma once

#include <optional>
#include <string>

#include "core/base/result.hpp"

namespace vask::zotero {

// The keyring client's own failure text, with "no such item" told apart.
struct KeyringError {
  bool no_entry = false;
  std::string text;
};

// The keyring reached for the one entry; reading, setting and deleting go through it.
class KeyEntry {
 public:
  Result<std::string, KeyringError> get_secret() const;
  Result<vask::Unit, KeyringError> set_secret(const std::string& secret) const;
  Result<vask::Unit, KeyringError> delete_credential() const;
};

// Opens the entry: fails when the Secret Service can't be reached.
Result<KeyEntry, KeyringError> zotero_key_entry();

// The stored key, nothing when there is none, or the user's message for a keyring failure.
Result<std::optional<std::string>, std::string> read_api_key();

}  // namespace vask::zotero
