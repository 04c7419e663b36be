/*
 * Decodes minisign keys and signatures and checks a downloaded file against them with libsodium.
 * Both parsers undo two layers of Base64: one around the whole file, one around the binary lines
 * inside it. Verification then needs three things in turn: matching key ids, a signature that fits
 * the file, and a global signature that fits the first signature plus the trusted comment. Success
 * means all three held.
 */
#include "core/update/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/whitespace.hpp"

namespace vask {
namespace {

// Strict decoding: no character is skipped and padding is required, so callers trim whitespace
// first. 56 characters get a buffer of 45 bytes and decode to 42. Libsodium stops quietly at a
// foreign character when given `end`, so comparing `end` with the text's end is what refuses
// trailing junk.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line, while empty lines in between are kept and count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  // sodium_init answers 1 when it was already initialised, so anything from 0 up is success. The
  // result is kept for the whole process, a failure too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  for (int i = 7; i >= 0; --i) {
    text += hex[key_id[i] >> 4];
    text += hex[key_id[i] & 15];
  }
  // The tool prints the number without leading zeros.
  const std::size_t first = text.find_first_not_of('0');
  // A key id starting with the bytes 01 02 followed by six zero bytes spells 0000000000000201 and
  // prints as 201.
  return first == std::string::npos ? "0" : text.substr(first);
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  const auto fail = [] { return Result<MinisignKey>::failure("The update public key couldn't be read."); };
  auto file = from_base64(trim_whitespace(text));
  if (!file) return fail();
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return fail();
  auto key = from_base64(trim_whitespace(lines[1]));
  // The key line holds 2 bytes of algorithm, 8 of key id and 32 of public key, 42 together. The
  // exact size check is what keeps the copies below inside the buffer.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return fail();
  MinisignKey out;
  std::memcpy(out.key_id.data(), key->data() + 2, 8);
  std::memcpy(out.public_key.data(), key->data() + 10, 32);
  return out;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const auto fail = [](const char* why) {
    return Result<MinisignSignature>::failure(std::string("The update's signature couldn't be read: ") + why + ".");
  };
  auto file = from_base64(trim_whitespace(text));
  if (!file) return fail("it isn't Base64");
  auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:")) return fail("it isn't a minisign signature file");
  auto signature = from_base64(trim_whitespace(lines[1]));
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!signature || signature->size() != 74) return fail("the signature line is damaged");
  MinisignSignature out;
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm == "ED") out.prehashed = true;
  else if (algorithm != "Ed") return fail("the signature algorithm is unknown");
  std::memcpy(out.key_id.data(), signature->data() + 2, 8);
  std::memcpy(out.signature.data(), signature->data() + 10, 64);
  constexpr std::string_view prefix = "trusted comment: ";
  if (!lines[2].starts_with(prefix)) return fail("the trusted comment is missing");
  // Taken without trimming, because the global signature covers these exact bytes; dropping a
  // trailing space would make a good signature fail.
  out.trusted_comment = std::string(lines[2].substr(prefix.size()));
  auto global = from_base64(trim_whitespace(lines[3]));
  if (!global || global->size() != 64) return fail("the global signature is damaged");
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Status verify_minisign_file(const std::filesystem::path& file, const MinisignKey& key, const MinisignSignature& signature) {
  if (!sodium_ready()) return Status::failure("The signature check couldn't start.");
  // Comparing ids first gives a wrong key its own message. Equal ids prove nothing yet; the checks
  // below decide.
  if (signature.key_id != key.key_id)
    return Status::failure("The update's signature was made with another key (key id " +
                           minisign_key_id_text(signature.key_id) + ", expected " + minisign_key_id_text(key.key_id) + ").");
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status::failure(os_error_message(file, errno));
  bool valid = false;
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // The file is hashed 1 MiB at a time, so memory use doesn't grow with the package. An
    // interrupted read is repeated, and a read of 0 bytes is the end of the file.
    std::vector<unsigned char> block(1 << 20);
    while (true) {
      const ssize_t got = ::read(fd.get(), block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Status::failure(os_error_message(file, errno));
      if (got == 0) break;
      crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    // For this kind the signed message is the 64-byte digest, not the file's contents.
    valid = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.public_key.data()) == 0;
  } else {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Status::failure(os_error_message(file, errno));
    const auto size = static_cast<std::size_t>(info.st_size);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>("");
    void* mapped = MAP_FAILED;
    // mmap refuses a length of 0, so an empty file skips the mapping and is checked with a valid
    // pointer and size 0. `mapped` then stays MAP_FAILED, which tells the cleanup that there is
    // nothing to unmap.
    if (size > 0) {
      mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
      if (mapped == MAP_FAILED) return Status::failure(os_error_message(file, errno));
      bytes = static_cast<const unsigned char*>(mapped);
    }
    valid = crypto_sign_verify_detached(signature.signature.data(), bytes, size, key.public_key.data()) == 0;
    if (mapped != MAP_FAILED) ::munmap(mapped, size);
  }
  if (!valid) return Status::failure("The update's signature doesn't match the downloaded file.");
  // The global signature covers the 64 signature bytes followed directly by the comment text
  // without its prefix: a comment of 20 bytes makes a message of 84.
  std::vector<unsigned char> covered(signature.signature.begin(), signature.signature.end());
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(), key.public_key.data()) != 0)
    return Status::failure("The update's signature doesn't cover its trusted comment.");
  return ok_status();
}

}  // namespace vask
