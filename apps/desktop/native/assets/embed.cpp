// Build-time tool: packs a folder (the front end's build output) into the asset table —
// Brotli-compressed data in one blob linked with .incbin, a perfect-hash index, and the
// SHA-256 policy source of every script.
//
//   vask_embed <folder> <output folder> <function name>

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "apps/desktop/native/assets/phf.hpp"

namespace fs = std::filesystem;
using namespace vask::app;

namespace {

struct File {
  std::string key;
  std::string bytes;
  std::string compressed;
  std::uint64_t offset = 0;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string compress(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "vask_embed: compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

std::string c_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Layout {
  std::uint64_t seed = 0;
  std::vector<std::array<std::uint32_t, 2>> displacements;
  std::vector<std::size_t> slots;  // slot -> file index
};

bool try_layout(const std::vector<File>& files, std::uint64_t seed, Layout& layout) {
  const auto n = static_cast<std::uint32_t>(files.size());
  const std::size_t bucket_count = (files.size() + 4) / 5;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  std::vector<phf::Hashes> hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    hashes.push_back(phf::hash(files[i].key, seed));
    buckets[hashes.back().bucket % bucket_count].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });
  layout.seed = seed;
  layout.displacements.assign(bucket_count, {0, 0});
  std::vector<long> taken(n, -1);
  for (std::size_t bucket : order) {
    bool placed = buckets[bucket].empty();
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::uint32_t> chosen;
        bool fits = true;
        for (std::size_t file : buckets[bucket]) {
          const auto s = phf::slot(hashes[file], d1, d2, n);
          if (taken[s] >= 0 || std::find(chosen.begin(), chosen.end(), s) != chosen.end()) {
            fits = false;
            break;
          }
          chosen.push_back(s);
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < chosen.size(); ++k) taken[chosen[k]] = static_cast<long>(buckets[bucket][k]);
        layout.displacements[bucket] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  layout.slots.assign(taken.begin(), taken.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vask_embed <folder> <output folder> <function name>\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const fs::path root = argv[1], out = argv[2];
  const std::string function = argv[3];
  if (!fs::is_directory(root)) {
    std::cerr << "vask_embed: " << root << " is not a folder\n";
    return 1;
  }

  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    File file;
    file.key = "/" + fs::relative(entry.path(), root).generic_string();
    file.bytes = read_all(entry.path());
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  if (files.empty()) {
    std::cerr << "vask_embed: " << root << " is empty\n";
    return 1;
  }

  std::uint64_t offset = 0;
  std::ofstream blob(out / "assets.bin", std::ios::binary);
  std::vector<std::string> hashes;
  for (auto& file : files) {
    file.compressed = compress(file.bytes);
    file.offset = offset;
    blob.write(file.compressed.data(), static_cast<std::streamsize>(file.compressed.size()));
    offset += file.compressed.size();
    if (file.key.ends_with(".js") || file.key.ends_with(".mjs")) hashes.push_back(script_hash(file.bytes));
  }
  blob.close();

  Layout layout;
  bool found = false;
  for (std::uint64_t seed = 1; seed < 1000 && !found; ++seed) found = try_layout(files, seed * 0x9E3779B97F4A7C15ULL, layout);
  if (!found) {
    std::cerr << "vask_embed: no perfect hash found\n";
    return 1;
  }

  const std::string symbol = function + "_blob";
  {
    std::ofstream s(out / "assets_blob.S");
    s << "  .section .rodata\n  .balign 16\n  .global " << symbol << "\n" << symbol << ":\n  .incbin "
      << c_string(fs::absolute(out / "assets.bin").string()) << "\n  .byte 0\n"
      << "  .section .note.GNU-stack,\"\",@progbits\n";
  }
  std::ofstream c(out / "assets_table.cpp");
  c << "// Generated by vask_embed from the front end's build output. Do not edit.\n"
    << "#include \"apps/desktop/native/assets/asset_table.hpp\"\n\n"
    << "extern \"C\" const std::uint8_t " << symbol << "[];\n\nnamespace vask::app {\nnamespace {\n\n"
    << "const std::uint32_t kDisplacements[][2] = {\n";
  for (const auto& d : layout.displacements) c << "  {" << d[0] << "u, " << d[1] << "u},\n";
  c << "};\n\nconst AssetEntry kEntries[] = {\n";
  for (std::size_t slot = 0; slot < layout.slots.size(); ++slot) {
    const File& file = files[layout.slots[slot]];
    c << "  {" << c_string(file.key) << ", " << file.key.size() << "u, " << symbol << " + " << file.offset
      << "u, " << file.compressed.size() << "u},\n";
  }
  c << "};\n\nconst std::string_view kScriptHashes[] = {\n";
  for (const auto& hash : hashes) c << "  " << c_string(hash) << ",\n";
  if (hashes.empty()) c << "  \"\",\n";
  c << "};\n\n}  // namespace\n\nconst AssetTable& " << function << "() {\n"
    << "  static const AssetTable table{" << layout.seed << "ull, kDisplacements, " << layout.displacements.size()
    << "u, kEntries, " << files.size() << "u, kScriptHashes, " << hashes.size() << "u};\n  return table;\n}\n\n"
    << "}  // namespace vask::app\n";
  return 0;
}
