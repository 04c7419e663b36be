/*
 * Serves one request from the embedded table in a fixed path: try candidate keys, look each up by
 * perfect hash, decompress the first hit, then attach its content type. HTML answers also get a
 * policy carrying the table's script hashes. The table is only read, and lookups return views into
 * its data, so bytes are copied only when they are decompressed.
 */
#include "apps/desktop/native/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstring>

#include "apps/desktop/native/assets/phf.hpp"
#include "apps/desktop/native/app/context.hpp"

namespace vask::app {

std::optional<std::span<const std::uint8_t>> find_asset(const AssetTable& table, std::string_view key) {
  // Both counts are used as divisors below, so an empty table has to leave here.
  if (table.entry_count == 0 || table.displacement_count == 0) return std::nullopt;
  const auto h = phf::hash(key, table.seed);
  // The seed, bucket modulus and slot formula must match those the generator used, or stored keys
  // would no longer be found.
  const auto& d = table.displacements[h.bucket % table.displacement_count];
  const AssetEntry& entry = table.entries[phf::slot(h, d[0], d[1], static_cast<std::uint32_t>(table.entry_count))];
  // A perfect hash sends unknown keys to some occupied slot too, so only this full comparison
  // tells a hit from a miss.
  if (entry.key_length != key.size() || std::memcmp(entry.key, key.data(), key.size()) != 0)
    return std::nullopt;
  return std::span<const std::uint8_t>(entry.data, entry.data_length);
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 1 << 16> buffer;
  const std::uint8_t* next_in = data.data();
  std::size_t available_in = data.size();
  BrotliDecoderResult result;
  do {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // `next_out` now points just past the bytes written in this round, so a partly filled buffer
    // adds only its used part.
    out.insert(out.end(), buffer.data(), next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // The whole input was supplied at the start, so a request for more input means a truncated
  // stream and fails like a corrupt one.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  struct Row {
    std::string_view extension, type;
  };
  static constexpr Row kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
      {".woff", "font/woff"},       {".woff2", "font/woff2"},     {".ttf", "font/ttf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},      {".dic", "text/plain"},
      {".aff", "text/plain"},       {".ico", "image/x-icon"},     {".gif", "image/gif"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  const auto extension = path.substr(dot);
  for (const auto& row : kTypes) {
    if (row.extension.size() != extension.size()) continue;
    bool same = true;
    // Only the path's side is lowered, so the extensions in `kTypes` must be lower case.
    for (std::size_t i = 0; i < extension.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(extension[i])) == row.extension[i];
    if (same) return row.type;
  }
  return "application/octet-stream";
}

std::string content_security_policy(const AssetTable& table) {
  std::string policy(kContentSecurityPolicy);
  const std::string_view anchor = "'wasm-unsafe-eval'";
  auto at = policy.find(anchor);
  std::string hashes;
  for (std::size_t i = 0; i < table.script_hash_count; ++i) {
    hashes += ' ';
    hashes += table.script_hashes[i];
  }
  // Each hash brings its own leading space, so the list joins the anchor's directive as further
  // sources.
  policy.insert(at + anchor.size(), hashes);
  return policy;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path) {
  std::string request(path.empty() ? "/" : path);
  if (request.front() != '/') request.insert(request.begin(), '/');
  // "/docs/" gives "/docs/", "/docs/.html", "/docs/index.html" and "/index.html"; dropping the
  // trailing slash avoids a double one. The last candidate lets an unknown path receive the front
  // page.
  const std::string candidates[] = {request, request + ".html",
                                    (request.back() == '/' ? request.substr(0, request.size() - 1) : request) + "/index.html",
                                    "/index.html"};
  for (const auto& candidate : candidates) {
    auto compressed = find_asset(table, candidate);
    if (!compressed) continue;
    auto body = brotli_decompress(*compressed);
    // A damaged entry ends the request instead of falling through to another page.
    if (!body) return std::nullopt;
    // The type comes from the key that answered, so "/about" found as "/about.html" is sent as
    // HTML.
    ServedAsset served{candidate, std::move(*body), std::string(mime_type_for(candidate)), std::nullopt};
    if (served.content_type == "text/html") served.content_security_policy = content_security_policy(table);
    return served;
  }
  return std::nullopt;
}

}  // namespace vask::app
