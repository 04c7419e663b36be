// Checking a file against a minisign signature: the public key and signature files as the
// updater receives them (each as the Base64 text of the whole file), the key id, the two
// algorithms ("Ed" over the file, "ED" over its BLAKE2b-512 digest) and the global signature
// that covers the trusted comment. Every failure's text names the signature.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vask {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// `text`: Base64 of the public key file (a comment line, then the key line).
Result<MinisignKey> parse_minisign_key(std::string_view text);
// `text`: Base64 of the signature file (comment, signature, trusted comment, global signature).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Reads the file in blocks for prehashed signatures; maps it whole for the legacy kind.
Status verify_minisign_file(const std::filesystem::path& file, const MinisignKey& key, const MinisignSignature& signature);

// The key id as minisign prints it: upper-case hexadecimal, last byte first, no leading zeros.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace vask
