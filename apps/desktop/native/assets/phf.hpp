// The perfect hash of the asset table, shared by the generator and the lookup: a key's hash
// picks a bucket, whose displacement pair places it in exactly one slot.
#pragma once

#include <cstdint>
#include <string_view>

namespace vask::app::phf {

struct Hashes {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

inline Hashes hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xCBF29CE484222325ULL ^ seed;  // FNV-1a over the key, seeded
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  const std::uint64_t a = mix(h), b = mix(a);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(b),
          static_cast<std::uint32_t>(b >> 32)};
}

inline std::uint32_t slot(const Hashes& h, std::uint32_t d1, std::uint32_t d2, std::uint32_t size) {
  return static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(d2) + static_cast<std::uint64_t>(h.f1) * d1 + h.f2) % size);
}

}  // namespace vask::app::phf
