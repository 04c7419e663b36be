// Where Pandoc comes from: the program's own downloaded copy of one pinned release, else a
// Pandoc 3 on the system; and the verified download and unpacking that install that copy.
// Everything here blocks; call it from worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/build/tex.hpp"
#include "core/convert/archive.hpp"
#include "core/convert/run.hpp"
#include "core/http/client.hpp"

namespace vask {

inline constexpr std::string_view kPinnedPandocVersion = "3.12.1";
// Named in the texts that send the user to install Pandoc by hand.
inline constexpr std::string_view kPandocSite = "pandoc.org";

struct ReleaseAsset {
  std::string address;
  std::string digest;  // SHA-256, 64 lowercase hexadecimal digits
  std::uint64_t size = 0;  // an upper bound while downloading
};

struct PandocRelease {
  std::string version;
  ReleaseAsset archive;
  ReleaseAsset licence;
};

// The base addresses in front of the version (settings; the defaults are the project's own).
struct PandocDownloadPlaces {
  std::string releases_base = "https://github.com/jgm/pandoc/releases/download/";
  std::string sources_base = "https://raw.githubusercontent.com/jgm/pandoc/";

  // VASK_PANDOC_RELEASES_URL and VASK_PANDOC_SOURCES_URL over the defaults.
  static PandocDownloadPlaces from_environment();
};

// The release of the platform this program was built for; none without a row, or while the
// row's published digests have not been entered.
std::optional<PandocRelease> pandoc_release(const PandocDownloadPlaces& places);

// A release record in JSON: {"archive": {"url", "sha256", "maxBytes"}, "licence": {...}}.
Result<PandocRelease> parse_pandoc_release(std::string_view text);

enum class PandocOrigin { system, vask };

struct PandocInstallation {
  std::filesystem::path path;
  std::string version;
  PandocOrigin origin = PandocOrigin::system;
};

struct PandocStatus {
  std::optional<PandocInstallation> installed;
  std::string version{kPinnedPandocVersion};
  std::optional<std::uint64_t> download_bytes;
};

// {installed: null or {path, version, origin}, version, downloadBytes}, in this order.
nlohmann::ordered_json pandoc_status_json(const PandocStatus& status);

// data folder/tools/pandoc; nullopt when the data folder is unknown (an empty path).
std::optional<std::filesystem::path> pandoc_tools_dir(const std::filesystem::path& data_dir);

// tools/3.12.1/pandoc when it is an executable regular file; not run.
std::optional<PandocInstallation> downloaded_pandoc(const std::filesystem::path& tools_dir);

// The version `--version` reports on its first line ("pandoc 3.1.11.1" → "3.1.11.1").
std::optional<std::string> parse_pandoc_version(std::string_view version_output);

// Runs `program --version` under `limit`: a program that hangs is stopped rather than holding
// every conversion that looks for Pandoc.
std::optional<std::string> pandoc_version(const std::filesystem::path& program,
                                          std::chrono::nanoseconds limit = std::chrono::seconds(10));

// The first Pandoc 3 in the candidate program folders.
std::optional<PandocInstallation> system_pandoc(const TexSearchPlaces& places);
std::optional<PandocInstallation> system_pandoc();

// The program every conversion runs: the downloaded copy, else the system's.
std::optional<std::filesystem::path> find_pandoc(const std::filesystem::path& data_dir, const TexSearchPlaces& places);
std::optional<std::filesystem::path> find_pandoc(const std::filesystem::path& data_dir);

PandocStatus read_pandoc_status(const std::filesystem::path& tools_dir, const std::optional<PandocRelease>& release,
                                const TexSearchPlaces& places);

enum class PandocInstallErrorKind {
  no_release,
  download_failed,
  checksum_mismatch,
  cancelled,
  damaged,
  no_program,
  does_not_start,
  file_system,
};

struct PandocInstallError {
  PandocInstallErrorKind kind = PandocInstallErrorKind::download_failed;
  std::string message;         // download_failed
  std::filesystem::path path;  // file_system
  int system_error = 0;        // file_system

  static PandocInstallError of(PandocInstallErrorKind kind) { return {kind, {}, {}, 0}; }
  static PandocInstallError download(std::string message) {
    return {PandocInstallErrorKind::download_failed, std::move(message), {}, 0};
  }
  static PandocInstallError io(const std::filesystem::path& path, int error_number) {
    return {PandocInstallErrorKind::file_system, {}, path, error_number};
  }
};

std::string pandoc_install_error_text(const PandocInstallError& error);

using DownloadProgress = std::function<void(std::uint64_t done)>;

// Streams one asset into `destination`, checking its size bound and digest; the cancel flag is
// read before every piece.
Result<Unit, PandocInstallError> download_checked(const HttpAgent& agent, const ReleaseAsset& asset,
                                                  const std::filesystem::path& destination, const CancelFlag& cancel,
                                                  const DownloadProgress& progress);

struct UnpackError {
  std::string archive_name;
  ArchiveError error;
};

// Writes the archive's Pandoc program entry to `program`; false when it has none.
Result<bool, UnpackError> unpack_pandoc(const std::filesystem::path& archive, const std::filesystem::path& program);

// .../bin/pandoc at any depth, or folder/pandoc.exe.
bool is_pandoc_program_entry(const std::filesystem::path& entry);

// The whole installation into `tools_dir`; answers the installed program. `progress` gets the
// archive's byte count (0 first); the licence download reports nothing.
Result<std::filesystem::path, PandocInstallError> install_pandoc(const HttpAgent& agent,
                                                                 const std::filesystem::path& tools_dir,
                                                                 const PandocRelease& release,
                                                                 const CancelFlag& cancel,
                                                                 const DownloadProgress& progress);

}  // namespace vask
