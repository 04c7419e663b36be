// The front end compiled into the executable: a perfect-hash table from URL path to
// Brotli-compressed bytes, the script hashes for the security policy, and how one request is
// served from it. GTK-free; the shell's scheme handler calls `serve_asset`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vask::app {

// 32 bytes: key address, key length, data address, data length.
struct AssetEntry {
  const char* key;
  std::uint64_t key_length;
  const std::uint8_t* data;
  std::uint64_t data_length;
};
static_assert(sizeof(AssetEntry) == 32);

struct AssetTable {
  std::uint64_t seed;
  const std::uint32_t (*displacements)[2];
  std::size_t displacement_count;
  const AssetEntry* entries;
  std::size_t entry_count;
  const std::string_view* script_hashes;  // "'sha256-…'" of every script, in table order
  std::size_t script_hash_count;
};

// The compressed bytes stored under `key`, or nothing.
std::optional<std::span<const std::uint8_t>> find_asset(const AssetTable& table, std::string_view key);

// Brotli stream in, file bytes out; nothing when the stream is damaged.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data);

// Content type from the file's extension.
std::string_view mime_type_for(std::string_view path);

// The base policy with the table's script hashes added to script-src.
std::string content_security_policy(const AssetTable& table);

struct ServedAsset {
  std::string path;  // the key that answered
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // HTML only
};

// The path itself, then path + ".html", path + "/index.html", then "/index.html".
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path);

// The table linked into the executable.
const AssetTable& embedded_assets();

}  // namespace vask::app
