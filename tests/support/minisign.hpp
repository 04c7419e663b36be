// Keys and signatures made by the minisign program in the test's own folder, passed around as
// the updater receives them: the Base64 text of the whole key or signature file.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/temp_folder.hpp"

namespace vask::testing {

inline std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

inline void run_or_throw(const std::string& command) {
  if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

struct MinisignKeyPair {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string setting() const { return to_base64(read_file(public_file)); }
};

inline MinisignKeyPair make_minisign_key(const std::filesystem::path& folder, const std::string& name) {
  MinisignKeyPair pair{folder / (name + ".pub"), folder / (name + ".key")};
  run_or_throw("minisign -G -W -f -p '" + pair.public_file.string() + "' -s '" + pair.secret_file.string() + "'");
  return pair;
}

// Base64 of the signature file of `file`; `legacy` signs the file itself ("Ed"), else its digest.
inline std::string minisign_signature(const MinisignKeyPair& key, const std::filesystem::path& file, bool legacy = false,
                                      const std::string& trusted_comment = "vask test") {
  const std::string out = file.string() + ".minisig";
  run_or_throw(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + key.secret_file.string() + "' -m '" +
               file.string() + "' -x '" + out + "' -t '" + trusted_comment + "'");
  return to_base64(read_file(out));
}

}  // namespace vask::testing
