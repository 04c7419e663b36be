// The preamble of a main file and its fingerprint: what a precompiled format is made from and
// what tells whether an existing one still fits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vask {

// 64-bit FNV-1a, the hash of every digest that names or checks build files.
class Fnv1a {
 public:
  void mix(std::string_view bytes);
  void mix_separator() { mix(std::string_view("\xFF", 1)); }
  std::uint64_t value() const { return state_; }
  // 16 lowercase hexadecimal digits, zero-padded.
  std::string hex() const;

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ull;
};

// Byte offset of the first "\begin{document}" outside a comment, or nullopt.
std::optional<std::size_t> find_document_start(std::string_view text);

// Mixes the files that `text` reaches through \input{...} and \include{...} (names and
// contents, four levels deep at most, each file once) into `hash`.
void collect_preamble_inputs(Fnv1a& hash, std::string_view text, const std::vector<std::filesystem::path>& roots,
                             int depth, std::set<std::string>& visited);

// Names a preamble together with the engine that would load it, the files it inputs and the
// .sty and .cls files lying directly in the roots.
std::string preamble_fingerprint(std::string_view engine_identity, std::string_view preamble,
                                 const std::vector<std::filesystem::path>& roots);

// "<canonical path of pdflatex>:<size>:<modification time in ns>", the path alone when its
// metadata can't be read.
std::string resolve_engine_binary(const std::filesystem::path& bin_dir);

// The same identity of any file: "<canonical path>:<size>:<modification time in ns>".
std::string file_identity(const std::filesystem::path& path);

}  // namespace vask
