/*
 * Joins fetching, manifest reading, signature checking and unpacking into the steps of an update.
 * The steps share no state: the caller carries the offer from the check to the download, and the
 * package path from there to the install. Installing doesn't check the signature again, so it must
 * be given a package that download_update accepted.
 */
#include "core/update/updater.hpp"

#include <system_error>

#include "core/update/minisign.hpp"
#include "core/update/package.hpp"

namespace vask {
namespace fs = std::filesystem;

Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterConfig& config, std::string_view current_version,
                                                        std::chrono::milliseconds timeout) {
  using Answer = Result<std::optional<AvailableUpdate>>;
  FetchOptions options{config.insecure_transport, timeout};
  // At most 1048576 bytes of manifest are accepted.
  auto fetched = fetch_text(config.endpoint, options, 1 << 20);
  if (!fetched) return Answer(fetched.error());
  if (fetched->status == 204) return std::optional<AvailableUpdate>();
  if (fetched->status != 200) return Answer::failure("the update server answered " + std::to_string(fetched->status));
  return read_update_manifest(fetched->body, current_version);
}

Status download_update(const UpdaterConfig& config, const AvailableUpdate& update, const fs::path& package,
                       const DownloadEvents& events) {
  // The package may come over plain http only from this machine, and only when the manifest
  // itself may.
  const bool https = update.url.starts_with("https://");
  if (!https && !(config.insecure_transport && is_loopback_http(update.url)))
    return Status::failure("error sending request for url (" + update.url + "): the address isn't an encrypted one");
  // Key and signature are decoded before the transfer, so damaged text fails without downloading
  // anything.
  auto key = parse_minisign_key(config.pubkey);
  if (!key) return Status(key.error());
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return Status(signature.error());
  // Plain http is allowed just for an address that passed the test above. The zero timeout sets no
  // total limit. A failed transfer can leave a partial file, which is removed here; an error in
  // removing it doesn't hide the first failure.
  if (auto done = download_file(update.url, package, FetchOptions{!https, {}}, events); !done) {
    std::error_code ignored;
    fs::remove(package, ignored);
    return done;
  }
  if (auto checked = verify_minisign_file(package, *key, *signature); !checked) {
    std::error_code ignored;
    fs::remove(package, ignored);
    return checked;
  }
  return ok_status();
}

Status install_update(const fs::path& package, const fs::path& staging, const fs::path& install) {
  const fs::path unpacked = staging / "new";
  const fs::path aside = staging / "old";
  std::error_code error;
  // Both folders start empty because unpacking refuses to overwrite leftovers. `staging` must
  // already exist, and `package` must not lie inside "new" or "old", or it would be deleted here.
  for (const auto& folder : {unpacked, aside}) {
    fs::remove_all(folder, error);
    fs::create_directory(folder, error);
    if (error) return Status::failure(folder.string() + ": " + error.message());
  }
  auto files = unpack_package(package, unpacked);
  if (!files) return Status(files.error());
  return replace_installed_files(unpacked, install, *files, aside);
}

}  // namespace vask
