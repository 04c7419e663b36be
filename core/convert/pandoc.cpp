/*
 * Finds a usable Pandoc 3 on the computer, or downloads, checks and installs the pinned release.
 * Lookup prefers the copy in the tools folder and falls back to the system's folders, where
 * candidates are run to learn their version. Installation works in a temporary folder:
 * download_checked fetches licence and archive, unpack_pandoc takes out the one program, that
 * program is run once, and only then is its folder renamed to the version. That folder is
 * therefore the sign of a finished installation, on which downloaded_pandoc relies. Failures
 * travel as values that pandoc_install_error_text turns into messages.
 */
#include "core/convert/pandoc.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "core/base/os_error.hpp"
#include "core/base/sha256.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/json/decode.hpp"

namespace vask {
namespace fs = std::filesystem;
namespace {

// One row per platform the release ships for. A digest is the published SHA-256 of the named
// release file and is entered by hand from the release's checksum list; a row whose digest is
// still empty offers no download, so nothing unverified is ever installed.
struct PlatformRow {
  std::string_view system;
  std::string_view processor;
  // The end of the file name; pandoc_release puts "pandoc-", the version and a dash in front.
  std::string_view asset_name;
  // The most bytes download_checked accepts for the archive, and the figure read_pandoc_status
  // reports.
  std::uint64_t size;
  std::string_view digest;
};

constexpr PlatformRow kPlatformRows[] = {
    {"macos", "aarch64", "arm64-macOS.zip", 42313957, ""},
    {"macos", "x86_64", "x86_64-macOS.zip", 26487481, ""},
    {"linux", "x86_64", "linux-amd64.tar.gz", 35363545, ""},
    {"linux", "aarch64", "linux-arm64.tar.gz", 37892300, ""},
    {"windows", "x86_64", "windows-x86_64.zip", 42154914, ""},
};
constexpr std::uint64_t kLicenceSize = 17763;
constexpr std::string_view kLicenceDigest = "";

#if defined(__linux__)
// These names have to be spelled as in kPlatformRows, because pandoc_release compares them as
// text. A system that is neither Linux nor Apple's counts as Windows.
constexpr std::string_view kBuildSystem = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kBuildSystem = "macos";
#else
constexpr std::string_view kBuildSystem = "windows";
#endif
#if defined(__x86_64__)
constexpr std::string_view kBuildProcessor = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kBuildProcessor = "aarch64";
#else
constexpr std::string_view kBuildProcessor = "";
#endif

// Lets a base address be given with or without its closing slash.
std::string with_slash(std::string base) {
  if (!base.empty() && base.back() != '/') base += '/';
  return base;
}

// Throws when a field is absent or has the wrong type; parse_pandoc_release catches that and makes
// it an Error.
ReleaseAsset decode_asset(const Json& value, const char* field) {
  const Json& asset = value.at(field);
  ReleaseAsset out;
  out.address = asset.at("url").get<std::string>();
  out.digest = asset.at("sha256").get<std::string>();
  out.size = asset.at("maxBytes").get<std::uint64_t>();
  // Lowercase is required because download_checked compares digests as text, without folding case.
  if (out.digest.size() != 64 || out.digest.find_first_not_of("0123456789abcdef") != std::string::npos)
    throw std::runtime_error(std::string(field) + ".sha256 must be 64 lowercase hexadecimal digits");
  return out;
}

// Gives a fragment without a final full stop, since pandoc_install_error_text sets it in the
// middle of a sentence.
std::string download_message(const HttpError& error) {
  switch (error.kind) {
    case HttpErrorKind::status:
      return "GitHub answered with status " + std::to_string(error.status);
    case HttpErrorKind::timed_out:
      return "the connection timed out";
    case HttpErrorKind::resolve:
      return error.host + " couldn't be reached";
    case HttpErrorKind::connect:
      return "the connection to GitHub failed";
    case HttpErrorKind::stopped:
    case HttpErrorKind::failed:
      return error.text;
  }
  return error.text;
}

bool is_regular_entry(struct archive_entry* entry) {
  // Hard links show as regular files with a link target; only real file bodies count.
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
}

// Lets unique_ptr free the reader on each of unpack_pandoc's many returns.
struct ReaderFree {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};

std::string archive_display_name(const fs::path& archive) {
  // A path that ends in a slash has an empty file name; then, as for "." and "..", the whole path
  // is shown.
  const fs::path name = archive.filename();
  if (!name.empty() && name != "." && name != "..") return to_utf8_lossy(name.native());
  return to_utf8_lossy(archive.native());
}

void remove_tree(const fs::path& path) {
  // Failure is ignored: this only cleans up, and the next install_pandoc sweeps what remains.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

// A variable that is unset or empty keeps the default. Only the addresses can be changed this way;
// sizes and digests still come from the constants above.
PandocDownloadPlaces PandocDownloadPlaces::from_environment() {
  PandocDownloadPlaces places;
  if (const char* value = std::getenv("VASK_PANDOC_RELEASES_URL"); value && *value) places.releases_base = value;
  if (const char* value = std::getenv("VASK_PANDOC_SOURCES_URL"); value && *value) places.sources_base = value;
  return places;
}

std::optional<PandocRelease> pandoc_release(const PandocDownloadPlaces& places) {
  const std::string version(kPinnedPandocVersion);
  for (const auto& row : kPlatformRows) {
    if (row.system != kBuildSystem || row.processor != kBuildProcessor) continue;
    // An installation fetches the licence too, so both digests are needed before a release is
    // offered.
    if (row.digest.empty() || kLicenceDigest.empty()) return std::nullopt;
    PandocRelease release;
    release.version = version;
    // For Linux on x86_64 the last part of the address is "pandoc-", the version and
    // "-linux-amd64.tar.gz".
    release.archive = {with_slash(places.releases_base) + version + "/pandoc-" + version + "-" + std::string(row.asset_name),
                       std::string(row.digest), row.size};
    release.licence = {with_slash(places.sources_base) + version + "/COPYING.md", std::string(kLicenceDigest),
                       kLicenceSize};
    return release;
  }
  return std::nullopt;
}

Result<PandocRelease> parse_pandoc_release(std::string_view text) {
  try {
    const Json value = Json::parse(text);
    PandocRelease release;
    // The version isn't read from the record: a record can change where the files come from, but
    // not which version the installed program must report.
    release.version = std::string(kPinnedPandocVersion);
    release.archive = decode_asset(value, "archive");
    release.licence = decode_asset(value, "licence");
    return release;
  } catch (const std::exception& error) {
    return Error{std::string("the Pandoc release record can't be read: ") + error.what()};
  }
}

// "installed" and "downloadBytes" are present in every answer, as null when there is nothing to
// report, and the keys keep the order in which they are set.
nlohmann::ordered_json pandoc_status_json(const PandocStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (status.installed) {
    nlohmann::ordered_json installed;
    installed["path"] = status.installed->path.string();
    installed["version"] = status.installed->version;
    installed["origin"] = status.installed->origin == PandocOrigin::vask ? "vask" : "system";
    out["installed"] = std::move(installed);
  } else {
    out["installed"] = nullptr;
  }
  out["version"] = status.version;
  if (status.download_bytes)
    out["downloadBytes"] = *status.download_bytes;
  else
    out["downloadBytes"] = nullptr;
  return out;
}

std::optional<fs::path> pandoc_tools_dir(const fs::path& data_dir) {
  // Joining onto an empty path would give a folder relative to the current one.
  if (data_dir.empty()) return std::nullopt;
  return data_dir / "tools" / "pandoc";
}

// Looks only in the folder of the pinned version, so a copy of another version is ignored. The
// program isn't run: install_pandoc puts the folder there only after the program has reported its
// version.
std::optional<PandocInstallation> downloaded_pandoc(const fs::path& tools_dir) {
  const fs::path program = tools_dir / std::string(kPinnedPandocVersion) / "pandoc";
  if (!is_executable_file(program)) return std::nullopt;
  return PandocInstallation{program, std::string(kPinnedPandocVersion), PandocOrigin::vask};
}

// Reads the first line only: "pandoc 3.1.2" gives "3.1.2". Anything but dot-separated digits is
// refused, so "pandoc 3.1-x" gives nothing.
std::optional<std::string> parse_pandoc_version(std::string_view output) {
  const std::string text = to_utf8_lossy(output);
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = trim_whitespace(line);
  if (!line.starts_with("pandoc")) return std::nullopt;
  const std::string_view rest = trim_whitespace(line.substr(6));
  if (rest.empty()) return std::nullopt;
  std::size_t start = 0;
  // The bound includes rest.size() so that a trailing dot is caught: for "3." the second round
  // starts at 2, finds an empty part and refuses it.
  while (start <= rest.size()) {
    std::size_t end = rest.find('.', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    if (part.empty()) return std::nullopt;
    for (const char c : part)
      if (c < '0' || c > '9') return std::nullopt;
    start = end + 1;
  }
  return std::string(rest);
}

std::optional<std::string> pandoc_version(const fs::path& program, std::chrono::nanoseconds limit) {
  PandocRun run{program, {"--version"}, {}, limit, nullptr};
  const auto outcome = run_pandoc(run);
  // A program that can't be run and one with unreadable output look the same to callers: no
  // version.
  if (!outcome.ok()) return std::nullopt;
  return parse_pandoc_version(outcome->stdout_bytes);
}

std::optional<PandocInstallation> system_pandoc(const TexSearchPlaces& places) {
  for (const auto& folder : tex_bin_candidates(places)) {
    const fs::path candidate = folder / "pandoc";
    if (!is_executable_file(candidate)) continue;
    const auto version = pandoc_version(candidate);
    // Compares the whole first number, so "3.1" passes and "30.1" doesn't. A program that fails
    // here doesn't end the search; the next folder is tried.
    if (!version || version->substr(0, version->find('.')) != "3") continue;
    return PandocInstallation{candidate, *version, PandocOrigin::system};
  }
  return std::nullopt;
}

std::optional<PandocInstallation> system_pandoc() { return system_pandoc(TexSearchPlaces::current()); }

// Without a data folder the answer is empty and the system isn't searched. Otherwise Vask's own
// copy wins, which also avoids running any candidate.
std::optional<fs::path> find_pandoc(const fs::path& data_dir, const TexSearchPlaces& places) {
  const auto tools = pandoc_tools_dir(data_dir);
  if (!tools) return std::nullopt;
  if (auto own = downloaded_pandoc(*tools)) return own->path;
  if (auto found = system_pandoc(places)) return found->path;
  return std::nullopt;
}

std::optional<fs::path> find_pandoc(const fs::path& data_dir) { return find_pandoc(data_dir, TexSearchPlaces::current()); }

PandocStatus read_pandoc_status(const fs::path& tools_dir, const std::optional<PandocRelease>& release,
                                const TexSearchPlaces& places) {
  PandocStatus status;
  status.installed = downloaded_pandoc(tools_dir);
  if (!status.installed) status.installed = system_pandoc(places);
  // Counts the archive alone; the small licence file isn't included.
  if (release) status.download_bytes = release->archive.size;
  return status;
}

std::string pandoc_install_error_text(const PandocInstallError& error) {
  const std::string site(kPandocSite);
  switch (error.kind) {
    case PandocInstallErrorKind::no_release:
      return "Vask has no Pandoc download for this computer. Install Pandoc 3 from " + site + " and Vask finds it.";
    case PandocInstallErrorKind::download_failed:
      return "Vask couldn't download Pandoc: " + error.message + ". Check your connection and try again.";
    case PandocInstallErrorKind::checksum_mismatch:
      return "Vask couldn't download Pandoc: the file doesn't match its published checksum. Check your connection "
             "and try again.";
    case PandocInstallErrorKind::cancelled:
      return "The Pandoc download was cancelled.";
    case PandocInstallErrorKind::damaged:
      return "Vask couldn't unpack Pandoc because the download is damaged. Try again.";
    case PandocInstallErrorKind::no_program:
      return "Vask couldn't unpack Pandoc because the download has no pandoc program in it. Try again later.";
    case PandocInstallErrorKind::does_not_start:
      return "Vask downloaded Pandoc, but it doesn't start on this computer. Install Pandoc 3 from " + site +
             " instead.";
    case PandocInstallErrorKind::file_system:
      return "Vask couldn't install Pandoc into " + error.path.string() + ": " + os_error_text(error.system_error);
  }
  return {};
}

// Streams the asset to `destination`, hashing and counting on the way. After a failure a partial
// file may remain; install_pandoc deletes it with its work folder.
Result<Unit, PandocInstallError> download_checked(const HttpAgent& agent, const ReleaseAsset& asset,
                                                  const fs::path& destination, const CancelFlag& cancel,
                                                  const DownloadProgress& progress) {
  // The file is made once the answer's body begins, so a refused request writes nothing.
  int fd = -1;
  // Set by the lambdas when they stop the transfer, so the real cause can be told apart from the
  // agent's own error.
  std::optional<PandocInstallError> failure;
  Sha256Stream digest;
  std::uint64_t count = 0;
  auto open_destination = [&]() -> bool {
    if (fd >= 0) return true;
    fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) failure = PandocInstallError::io(destination, errno);
    return fd >= 0;
  };
  // A null flag means the download can't be cancelled.
  auto cancelled = [&] { return cancel && cancel->load(); };
  auto sink = [&](std::string_view chunk) -> bool {
    if (!open_destination()) return false;
    if (cancelled()) {
      failure = PandocInstallError::of(PandocInstallErrorKind::cancelled);
      return false;
    }
    count += chunk.size();
    // Tested before writing, so the file never grows beyond asset.size. A shorter file passes here
    // and is left to the digest.
    if (count > asset.size) {
      failure = PandocInstallError::download("the file is larger than expected");
      return false;
    }
    digest.update(chunk);
    while (!chunk.empty()) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      // An interrupted write is simply repeated. A partial one shortens the chunk by n, and the
      // loop writes the rest.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = PandocInstallError::io(destination, errno);
        return false;
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    // Reports the running total, not the size of this chunk, and only once the chunk is written.
    if (progress) progress(count);
    return true;
  };
  // Records the cancellation itself, so it is reported as cancelled and not as a failed request.
  auto keep_going = [&] {
    if (!cancelled()) return true;
    failure = PandocInstallError::of(PandocInstallErrorKind::cancelled);
    return false;
  };
  const auto fetched = agent.get(asset.address, sink, keep_going);
  if (fetched.ok()) open_destination();  // an empty body still leaves its file
  if (fd >= 0) ::close(fd);
  // Comes before the agent's result, because a transfer stopped by the lambdas should be reported
  // with their reason, such as a full disk.
  if (failure) return *failure;
  if (!fetched.ok()) return PandocInstallError::download(download_message(fetched.error()));
  // The digest covers the bytes as received, so it can be checked only after the whole body has
  // arrived.
  if (sha256_hex(digest.finish()) != asset.digest) return PandocInstallError::of(PandocInstallErrorKind::checksum_mismatch);
  return Unit{};
}

bool is_pandoc_program_entry(const fs::path& entry) {
  std::vector<std::string> parts;
  for (const auto& part : entry) parts.push_back(part.string());
  // Matches "pandoc-3.1/bin/pandoc" by its last two parts, at any depth. A folder or file called
  // "pandoc" elsewhere, such as under "share", doesn't match.
  if (parts.size() >= 2 && parts[parts.size() - 2] == "bin" && parts.back() == "pandoc") return true;
  // The Windows program has to sit directly in the archive's single top folder.
  return parts.size() == 2 && parts.back() == "pandoc.exe";
}

// True means the program was written, false that the archive was read to its end without finding
// one. Only that entry is written, and to `program`; the name stored in the archive never decides
// the destination.
Result<bool, UnpackError> unpack_pandoc(const fs::path& archive, const fs::path& program) {
  const std::string name = archive_display_name(archive);
  auto fail = [&](ArchiveError error) { return UnpackError{name, std::move(error)}; };
  const auto kind = sniff_archive(archive);
  if (!kind.ok()) return fail(kind.error());
  // Gzip data that wasn't recognised as a packed tar holds no entries to look through.
  if (*kind == ArchiveKind::gzip) return fail(ArchiveError::of(ArchiveErrorKind::not_an_archive));

  std::unique_ptr<struct archive, ReaderFree> reader(archive_read_new());
  if (*kind == ArchiveKind::zip) {
    // The seekable zip reader uses the directory at the end of the file, which works because the
    // archive is a file on disk.
    archive_read_support_format_zip_seekable(reader.get());
  } else {
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
  }
  if (archive_read_open_filename(reader.get(), archive.c_str(), 32768) != ARCHIVE_OK)
    return fail(ArchiveError::of(ArchiveErrorKind::damaged));
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) return false;
    // In libarchive worse results are lower numbers: a warning still gives a usable entry, while
    // anything below it ends the reading.
    if (next < ARCHIVE_WARN) return fail(ArchiveError::of(ArchiveErrorKind::damaged));
    if (!is_regular_entry(entry)) continue;  // folders, symbolic and hard links, devices
    const char* entry_name = archive_entry_pathname_utf8(entry);
    // The UTF-8 form can be null when the stored name can't be converted; the raw bytes are then
    // used.
    if (entry_name == nullptr) entry_name = archive_entry_pathname(entry);
    if (entry_name == nullptr) return fail(ArchiveError::of(ArchiveErrorKind::damaged));
    const std::string stored(entry_name);
    const auto relative = safe_entry_path(stored);
    // A refused name fails the whole archive, even when the entry isn't the program.
    if (!relative.ok()) return fail(relative.error());
    if (!relative->has_value()) continue;
    if (stored.ends_with('/') || stored.ends_with('\\')) continue;
    if (!is_pandoc_program_entry(**relative)) continue;
    const auto written = write_archive_entry(reader.get(), program);
    if (!written.ok()) return fail(written.error());
    // Stops at the first match, so entries after it are neither read nor checked.
    return true;
  }
}

Result<fs::path, PandocInstallError> install_pandoc(const HttpAgent& agent, const fs::path& tools_dir,
                                                    const PandocRelease& release, const CancelFlag& cancel,
                                                    const DownloadProgress& progress) {
  std::error_code error;
  fs::create_directories(tools_dir, error);
  if (error) return PandocInstallError::io(tools_dir, error.value());

  // Leftovers of installations that ended without cleaning up.
  for (auto it = fs::directory_iterator(tools_dir, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A problem while sweeping only ends the sweep; it doesn't fail the installation.
    if (name.size() >= 10 && name.starts_with(".download-")) remove_tree(it->path());
  }

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long nanoseconds = now.tv_sec < 0 ? 0 : now.tv_nsec;
  // The work folder lies inside tools_dir so that the final rename stays on one file system, as
  // rename requires.
  const fs::path work = tools_dir / (".download-" + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds));
  // mkdir fails if the name exists, so a folder made by someone else is never shared.
  if (::mkdir(work.c_str(), 0777) != 0) return PandocInstallError::io(work, errno);

  // Wrapped in a lambda so that each early return still passes the clean-up after it.
  auto steps = [&]() -> Result<fs::path, PandocInstallError> {
    const fs::path stage = work / release.version;
    if (::mkdir(stage.c_str(), 0777) != 0) return PandocInstallError::io(stage, errno);
    // Gets no progress callback, so the caller's figures count archive bytes only and can be set
    // against release.archive.size.
    auto licence = download_checked(agent, release.licence, stage / "COPYING.md", cancel, {});
    if (!licence.ok()) return licence.error();
    if (progress) progress(0);
    const fs::path archive = work / "archive";
    auto downloaded = download_checked(agent, release.archive, archive, cancel, progress);
    if (!downloaded.ok()) return downloaded.error();
    if (cancel && cancel->load()) return PandocInstallError::of(PandocInstallErrorKind::cancelled);

    const fs::path program = stage / "pandoc";
    const auto unpacked = unpack_pandoc(archive, program);
    if (!unpacked.ok()) {
      const auto& cause = unpacked.error().error;
      // Trouble with the disk keeps its path and system error; other archive errors are all
      // reported as a damaged download.
      if (cause.kind == ArchiveErrorKind::file_system) return PandocInstallError::io(cause.path, cause.system_error);
      return PandocInstallError::of(PandocInstallErrorKind::damaged);
    }
    if (!*unpacked) return PandocInstallError::of(PandocInstallErrorKind::no_program);
    if (::unlink(archive.c_str()) != 0) return PandocInstallError::io(archive, errno);
    // The program must be executable before the test run below.
    if (::chmod(program.c_str(), 0755) != 0) return PandocInstallError::io(program, errno);
    // The version is optional, and an empty one is unequal too, so a program that doesn't run and
    // one of another version both end here.
    if (pandoc_version(program) != release.version)
      return PandocInstallError::of(PandocInstallErrorKind::does_not_start);
    if (cancel && cancel->load()) return PandocInstallError::of(PandocInstallErrorKind::cancelled);

    const fs::path target = tools_dir / release.version;
    std::error_code step_error;
    // rename can't replace a folder that has files in it, so an old installation goes first. This
    // waits until the checks have passed, so a failed download or test run leaves the old one in
    // place.
    if (fs::exists(target, step_error)) {
      fs::remove_all(target, step_error);
      if (step_error) return PandocInstallError::io(target, step_error.value());
    }
    if (::rename(stage.c_str(), target.c_str()) != 0) return PandocInstallError::io(target, errno);
    // The path downloaded_pandoc looks for when release.version is the pinned version.
    return target / "pandoc";
  };
  auto result = steps();
  // After success the stage has already been moved out, so this removes only what is left of the
  // work folder.
  remove_tree(work);
  return result;
}

}  // namespace vask
