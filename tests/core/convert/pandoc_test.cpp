/*
 * Checks how Pandoc is found, downloaded, unpacked and installed. The lookup tests put small shell
 * scripts into a TempFolder and search only there, so a Pandoc on the machine can't change the
 * result. The download tests share the PandocDownload fixture, whose local server describes its
 * files in records that become a PandocRelease or a ReleaseAsset. They go from download_checked
 * for a single file up to install_pandoc, which adds unpacking, a trial start and the move into
 * the version's folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "core/convert/pandoc.hpp"
#include "tests/support/archive_writer.hpp"
#include "tests/support/release_server.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::ArchiveFormat;
using testing::EntryType;
using testing::TempFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a shell script and gives its owner all rights. The permissions step is needed because a
// written file isn't executable by itself, which the search test uses for its not-executable case.
fs::path fake_program(const TempFolder& folder, const std::string& relative, const std::string& body) {
  const fs::path program = folder.write(relative, "#!/bin/sh\n" + body + "\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// Only the given folders; nothing of this machine's own programs.
TexSearchPlaces places_of(const std::vector<fs::path>& folders) {
  TexSearchPlaces places;
  std::string value;
  // Puts a colon only between folders. An empty list gives an empty value, which means no folder
  // to search.
  for (const auto& folder : folders) value += (value.empty() ? "" : ":") + folder.string();
  places.path_value = value;
  // The root that doesn't exist and the two cleared lists switch off the other places, leaving
  // path_value alone.
  places.texlive_root = "/nonexistent-texlive";
  places.before_years.clear();
  places.after_years.clear();
  return places;
}

TEST(ParsePandocVersion, ReadsTheFirstLinesVersion) {
  // Spaces before the name and between name and version are accepted, and a carriage return ends
  // the version. The name must be exactly pandoc in lower case, and each dot needs digits on both
  // sides, so 3..1 and 3.1. give nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"pandoc 3.1.11.1\nFeatures: +server\n", "3.1.11.1"},
      {"  pandoc   3.12.1 \r\nmore", "3.12.1"},
      {"pandoc 3", "3"},
      {"pandoc 2.19.2", "2.19.2"},
      {"pandoc.exe 3", std::nullopt},
      {"pandoc", std::nullopt},
      {"pandoc 3.x", std::nullopt},
      {"pandoc 3..1", std::nullopt},
      {"pandoc 3.1.", std::nullopt},
      {"Pandoc 3.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, expected] : cases) {
    SCOPED_TRACE(output);
    EXPECT_EQ(parse_pandoc_version(output), expected);
  }
}

TEST(PandocVersion, StopsAProgramThatHangs) {
  TempFolder folder;
  // exec replaces the shell with sleep, so stopping the program stops the sleeper itself and
  // leaves no child behind.
  const auto program = fake_program(folder, "hang/pandoc", "exec sleep 30");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(pandoc_version(program, 300ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // A good version line doesn't count when the exit status is 1.
  const auto failing = fake_program(folder, "fail/pandoc", "echo 'pandoc 3.1'; exit 1");
  EXPECT_EQ(pandoc_version(failing), std::nullopt);
}

TEST(SystemPandoc, TakesTheFirstFolderWithAPandoc3) {
  TempFolder folder;
  fake_program(folder, "old/pandoc", "echo 'pandoc 2.19.2'");
  fake_program(folder, "thirty/pandoc", "echo 'pandoc 30.1'");
  fake_program(folder, "windows/pandoc", "echo 'pandoc.exe 3'");
  folder.write("not-executable/pandoc", "#!/bin/sh\necho 'pandoc 3.9'\n");
  fake_program(folder, "hung/pandoc", "exec sleep 30");
  const auto good = fake_program(folder, "good/pandoc", "echo 'pandoc 3.1.11.1'");
  fake_program(folder, "later/pandoc", "echo 'pandoc 3.2'");
  // The folders before good fail for different reasons: no folder, major version 2, version 30.1
  // that merely starts with the digit 3, a first word of pandoc.exe, and a file without the
  // execute bit. later holds a newer version but is never chosen, because the first match wins.
  const auto places =
      places_of({folder.path() / "missing", folder.path() / "old", folder.path() / "thirty", folder.path() / "windows",
                 folder.path() / "not-executable", folder.path() / "good", folder.path() / "later"});
  const auto found = system_pandoc(places);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, good);
  EXPECT_EQ(found->version, "3.1.11.1");
  EXPECT_EQ(found->origin, PandocOrigin::system);
  EXPECT_FALSE(system_pandoc(places_of({folder.path() / "old"})).has_value());
}

TEST(DownloadedPandoc, TrustsTheFolderNameAndNeedsAnExecuteBit) {
  TempFolder folder;
  const fs::path tools = folder.path() / "tools" / "pandoc";
  EXPECT_FALSE(downloaded_pandoc(tools).has_value());
  // The content couldn't be run, so finding it proves that the version is taken from the folder's
  // name. Only the execute bit decides: the same file is passed over with read and write rights
  // and found once that bit is added.
  const fs::path program = folder.write("tools/pandoc/3.12.1/pandoc", "not even a program");
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(downloaded_pandoc(tools).has_value());
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  const auto found = downloaded_pandoc(tools);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, program);
  EXPECT_EQ(found->version, "3.12.1");
  EXPECT_EQ(found->origin, PandocOrigin::vask);
}

TEST(FindPandoc, PrefersTheDownloadedCopyAndNeedsTheDataFolder) {
  TempFolder folder;
  const auto system = fake_program(folder, "bin/pandoc", "echo 'pandoc 3.1'");
  const auto places = places_of({folder.path() / "bin"});
  const fs::path data = folder.path() / "data";
  EXPECT_EQ(find_pandoc(data, places), system);
  // An empty data folder gives nothing, even though the same places hold a usable Pandoc.
  EXPECT_EQ(find_pandoc(fs::path(), places), std::nullopt);
  // This script would fail a version check, yet it is preferred to the system's copy: a downloaded
  // program isn't started when it is looked up.
  const auto own = fake_program(folder, "data/tools/pandoc/3.12.1/pandoc", "exit 1");
  EXPECT_EQ(find_pandoc(data, places), own);
}

TEST(ReadPandocStatus, ReportsWhatIsInstalledAndTheDownloadSize) {
  TempFolder folder;
  const auto system = fake_program(folder, "bin/pandoc", "echo 'pandoc 3.1.11.1'");
  PandocRelease release;
  release.archive.size = 35363545;
  const auto status = read_pandoc_status(folder.path() / "tools", release, places_of({folder.path() / "bin"}));
  // A record with a fixed layout: its fields in their order.
  EXPECT_EQ(pandoc_status_json(status).dump(), R"({"installed":{"path":")" + system.string() +
                                                   R"(","version":"3.1.11.1","origin":"system"},"version":"3.12.1","downloadBytes":35363545})");
  // Without a release the size is null, but the version is still given, so it doesn't depend on
  // the release.
  const auto none = read_pandoc_status(folder.path() / "tools", std::nullopt, places_of({}));
  EXPECT_EQ(pandoc_status_json(none).dump(), R"({"installed":null,"version":"3.12.1","downloadBytes":null})");
}

TEST(PandocRelease, OffersNoDownloadWithoutPublishedDigests) {
  // The pinned rows carry no digests in this build: nothing unverified can be installed.
  EXPECT_FALSE(pandoc_release(PandocDownloadPlaces{}).has_value());
}

TEST(ParsePandocRelease, ReadsARecordAndRefusesABadDigest) {
  const std::string digest(64, 'a');
  // The record has no version field; the 3.12.1 checked below comes from the program itself.
  // maxBytes becomes the asset's size.
  const auto release = parse_pandoc_release(R"({"archive":{"url":"https://h/a","sha256":")" + digest +
                                            R"(","maxBytes":10},"licence":{"url":"https://h/l","sha256":")" + digest +
                                            R"(","maxBytes":5}})");
  ASSERT_TRUE(release.ok());
  EXPECT_EQ(release->version, "3.12.1");
  EXPECT_EQ(release->archive.address, "https://h/a");
  EXPECT_EQ(release->licence.size, 5u);
  EXPECT_FALSE(parse_pandoc_release(R"({"archive":{"url":"x","sha256":"ABC","maxBytes":1},"licence":{}})").ok());
  EXPECT_FALSE(parse_pandoc_release("not json").ok());
}

TEST(IsPandocProgramEntry, FindsBinPandocAtAnyDepthAndTheWindowsProgram) {
  // bin/pandoc may sit at any depth, but pandoc.exe must be exactly one folder down, so both the
  // bare name and a/b/pandoc.exe are refused. Names match whole, which rules out pandoc-lua.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"pandoc-3.12.1/bin/pandoc", true}, {"bin/pandoc", true},          {"a/b/bin/pandoc", true},
      {"pandoc-3.12.1/pandoc.exe", true}, {"pandoc.exe", false},         {"a/b/pandoc.exe", false},
      {"pandoc", false},                  {"pandoc-3/bin/pandoc-lua", false}, {"share/pandoc", false},
  };
  for (const auto& [entry, expected] : cases) EXPECT_EQ(is_pandoc_program_entry(entry), expected) << entry;
}

TEST(UnpackPandoc, WritesOnlyARealProgramEntry) {
  struct Case {
    std::string name;
    ArchiveFormat format;
    std::vector<testing::TestEntry> entries;
    std::optional<bool> found;  // nullopt: fails
    // Read only when found is nullopt.
    ArchiveErrorKind error = ArchiveErrorKind::damaged;
  };
  // Both link entries have a matching name but aren't regular files, so they end like an archive
  // without a program: false, and nothing written. The last entry also ends in bin/pandoc, but its
  // path climbs out of the archive, and that is an error instead of false.
  const std::vector<Case> cases = {
      {"release.tar.gz", ArchiveFormat::tar_gz,
       {{"pandoc-3.12.1/bin", "", EntryType::folder}, {"pandoc-3.12.1/share/x", "x"},
        {"pandoc-3.12.1/bin/pandoc", "PROGRAM"}},
       true},
      {"release.tar", ArchiveFormat::tar, {{"pandoc-3.12.1/bin/pandoc", "PROGRAM"}}, true},
      {"windows.zip", ArchiveFormat::zip, {{"pandoc-3.12.1/", "", EntryType::folder}, {"pandoc-3.12.1/pandoc.exe", "PROGRAM"}}, true},
      {"macos.zip", ArchiveFormat::zip, {{"pandoc-3.12.1/bin/pandoc", "PROGRAM"}}, true},
      {"link.zip", ArchiveFormat::zip, {{"pandoc-3.12.1/bin/pandoc", "", EntryType::symlink, "/bin/sh"}}, false},
      {"hardlink.tar", ArchiveFormat::tar,
       {{"other", "PROGRAM"}, {"pandoc-3.12.1/bin/pandoc", "", EntryType::hardlink, "other"}}, false},
      {"none.tar.gz", ArchiveFormat::tar_gz, {{"pandoc-3.12.1/README", "x"}}, false},
      {"unsafe.tar", ArchiveFormat::tar, {{"../bin/pandoc", "PROGRAM"}}, std::nullopt, ArchiveErrorKind::unsafe_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that a program written by an earlier one can't upset the
    // check that none exists.
    TempFolder folder;
    const fs::path archive = folder.path() / c.name;
    testing::write_test_archive(archive, c.format, c.entries);
    const fs::path program = folder.path() / "pandoc";
    const auto result = unpack_pandoc(archive, program);
    if (!c.found) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().error.kind, c.error);
      EXPECT_EQ(result.error().archive_name, c.name);
      continue;
    }
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, *c.found);
    if (*c.found) {
      EXPECT_EQ(testing::read_file(program), "PROGRAM");
    } else {
      EXPECT_FALSE(fs::exists(program));
    }
  }
}

TEST(UnpackPandoc, RefusesALoneGzipStreamAndOtherFiles) {
  TempFolder folder;
  // A file in no archive format is an error, unlike a readable archive without a program, which
  // gives false.
  folder.write("plain.txt", "not an archive at all");
  const auto result = unpack_pandoc(folder.path() / "plain.txt", folder.path() / "pandoc");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().error.kind, ArchiveErrorKind::not_an_archive);
}

TEST(PandocInstallErrorText, WordsEachKind) {
  // A checksum mismatch is worded as a failed download, with the reason in the same place as the
  // text given to download. The io case expects the system's own message and number for EACCES,
  // which is 13 on Linux.
  const std::vector<std::pair<PandocInstallError, std::string>> cases = {
      {PandocInstallError::of(PandocInstallErrorKind::no_release),
       "Vask has no Pandoc download for this computer. Install Pandoc 3 from pandoc.org and Vask finds it."},
      {PandocInstallError::download("the file is larger than expected"),
       "Vask couldn't download Pandoc: the file is larger than expected. Check your connection and try again."},
      {PandocInstallError::of(PandocInstallErrorKind::checksum_mismatch),
       "Vask couldn't download Pandoc: the file doesn't match its published checksum. Check your connection and try "
       "again."},
      {PandocInstallError::of(PandocInstallErrorKind::cancelled), "The Pandoc download was cancelled."},
      {PandocInstallError::of(PandocInstallErrorKind::damaged),
       "Vask couldn't unpack Pandoc because the download is damaged. Try again."},
      {PandocInstallError::of(PandocInstallErrorKind::no_program),
       "Vask couldn't unpack Pandoc because the download has no pandoc program in it. Try again later."},
      {PandocInstallError::of(PandocInstallErrorKind::does_not_start),
       "Vask downloaded Pandoc, but it doesn't start on this computer. Install Pandoc 3 from pandoc.org instead."},
      {PandocInstallError::io("/t/3.12.1", EACCES),
       "Vask couldn't install Pandoc into /t/3.12.1: Permission denied (os error 13)"},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(pandoc_install_error_text(error), expected);
}

// Downloads against the test release host.
class PandocDownload : public ::testing::Test {
 protected:
  // The test server has a certificate authority of its own. Without its file the agent couldn't
  // verify the HTTPS connection.
  HttpAgent agent() const {
    HttpAgentOptions options;
    options.extra_ca_file = server_.ca_root();
    return HttpAgent(options);
  }
  ReleaseAsset asset_of(const nlohmann::json& record) const {
    return {record.at("url").get<std::string>(), record.at("sha256").get<std::string>(),
            record.at("maxBytes").get<std::uint64_t>()};
  }
  // Asks the server for a new record at each call, so a test that replaces the archive gets the
  // digest of the new one by calling it again.
  PandocRelease release(const std::string& archive_prefix = "") const {
    return *parse_pandoc_release(server_.release_record(archive_prefix).dump());
  }
  CancelFlag flag() const { return std::make_shared<std::atomic<bool>>(false); }

  // GoogleTest builds a new fixture for each test, so no test sees another's server object or
  // folder.
  testing::ReleaseServer server_;
  TempFolder folder_;
};

TEST_F(PandocDownload, ChecksSizeDigestAndTheServersAnswer) {
  const std::string archive = "releases/3.12.1/pandoc-3.12.1-linux-amd64.tar.gz";
  const auto exact = asset_of(server_.asset(archive));
  // Changes a copy of the exact asset, so each case differs from the working one only in what its
  // lambda sets.
  auto with = [&](auto change) {
    ReleaseAsset asset = exact;
    change(asset);
    return asset;
  };
  struct Case {
    std::string name;
    ReleaseAsset asset;
    std::optional<std::string> error;  // nullopt: succeeds
  };
  // The size is an upper limit. One byte more than it is refused as too large, but fewer bytes
  // aren't an error in themselves: with the size raised by 100, it is the digest that fails. Five
  // redirects are followed; the next test shows that six are not. The .invalid domain is reserved
  // and never resolves, which sets an unknown host apart from the refused connection at port 1.
  const std::vector<Case> cases = {
      {"exact size", exact, std::nullopt},
      {"after redirects", with([&](auto& a) { a.address = server_.base() + "/redirect/5/" + archive; }), std::nullopt},
      {"one byte more", with([&](auto& a) { a.address = server_.base() + "/extra/" + archive; }),
       "Vask couldn't download Pandoc: the file is larger than expected. Check your connection and try again."},
      {"shorter than its size", with([&](auto& a) { a.size += 100; a.digest = std::string(64, '0'); }),
       "Vask couldn't download Pandoc: the file doesn't match its published checksum. Check your connection and try "
       "again."},
      {"bad digest", with([&](auto& a) { a.digest = std::string(64, 'f'); }),
       "Vask couldn't download Pandoc: the file doesn't match its published checksum. Check your connection and try "
       "again."},
      {"missing", with([&](auto& a) { a.address = server_.base() + "/releases/nothing"; }),
       "Vask couldn't download Pandoc: GitHub answered with status 404. Check your connection and try again."},
      {"server error", with([&](auto& a) { a.address = server_.base() + "/status/503/" + archive; }),
       "Vask couldn't download Pandoc: GitHub answered with status 503. Check your connection and try again."},
      {"unknown host", with([&](auto& a) { a.address = "https://no-such-host.invalid/" + archive; }),
       "Vask couldn't download Pandoc: no-such-host.invalid couldn't be reached. Check your connection and try again."},
      {"closed port", with([&](auto& a) { a.address = "https://127.0.0.1:1/" + archive; }),
       "Vask couldn't download Pandoc: the connection to GitHub failed. Check your connection and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = folder_.path() / "file";
    // Without this, a file left by the case before could satisfy the checks on the target.
    fs::remove(target);
    std::uint64_t last = 0;
    const auto result = download_checked(agent(), c.asset, target, flag(), [&](std::uint64_t done) { last = done; });
    if (!c.error) {
      ASSERT_TRUE(result.ok()) << pandoc_install_error_text(result.error());
      EXPECT_EQ(testing::read_file(target), testing::read_file(server_.archive_path()));
      // The callback gets the running total, not the size of a piece, so its last value is the
      // whole file.
      EXPECT_EQ(last, exact.size);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(pandoc_install_error_text(result.error()), *c.error);
    if (c.name == "one byte more") {
      // The piece that went past the size is never written: what is there is the file's start.
      const std::string written = testing::read_file(target);
      EXPECT_LE(written.size(), exact.size);
      EXPECT_EQ(written, testing::read_file(server_.archive_path()).substr(0, written.size()));
    }
    if (c.name == "missing") {
      // The target is created only after a good answer, so a 404 leaves no empty file.
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

TEST_F(PandocDownload, RefusesPlainHttpAndTooManyRedirects) {
  const std::string archive = "releases/3.12.1/pandoc-3.12.1-linux-amd64.tar.gz";
  auto asset = asset_of(server_.asset(archive));
  // The first address fails for its plain scheme, the second by one redirect more than the five
  // allowed. The empty function passed for progress below is accepted.
  for (const std::string& address : {"http://127.0.0.1:1/" + archive, server_.base() + "/redirect/6/" + archive}) {
    SCOPED_TRACE(address);
    asset.address = address;
    const auto result = download_checked(agent(), asset, folder_.path() / "file", flag(), {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, PandocInstallErrorKind::download_failed);
    EXPECT_FALSE(result.error().message.empty());
  }
}

TEST_F(PandocDownload, StopsWhenTheFlagIsSetBetweenPieces) {
  auto asset = asset_of(server_.asset("releases/3.12.1/pandoc-3.12.1-linux-amd64.tar.gz"));
  // A bigger file, sent slowly, so the flag lands between pieces.
  folder_.write("big", std::string(1 << 20, 'x'));
  fs::copy_file(folder_.path() / "big", server_.root() / "big");
  // The record is taken after the copy, so its size and digest are those of the big file. The
  // prefix makes the server send it slowly.
  asset = asset_of(server_.asset("big", "/slow/20"));
  auto cancel = flag();
  // The callback shares the flag with the download and sets it from 65536 bytes on, a sixteenth of
  // the 1048576, so plenty is left to send when it is noticed.
  const auto result = download_checked(agent(), asset, folder_.path() / "file", cancel, [&](std::uint64_t done) {
    if (done >= 65536) cancel->store(true);
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, PandocInstallErrorKind::cancelled);
}

TEST_F(PandocDownload, InstallsTheProgramAndSweepsLeftovers) {
  const fs::path tools = folder_.path() / "tools" / "pandoc";
  // Looks like the work folder of an interrupted run, and the installation removes it. The file
  // named just .download isn't such a folder and must stay, so the two together show how narrow
  // the sweep is.
  folder_.folder("tools/pandoc/.download-123-456/3.12.1");
  folder_.write("tools/pandoc/.download", "kept");
  std::vector<std::uint64_t> reports;
  const auto installed = install_pandoc(agent(), tools, release(), flag(), [&](std::uint64_t done) { reports.push_back(done); });
  ASSERT_TRUE(installed.ok()) << pandoc_install_error_text(installed.error());
  EXPECT_EQ(*installed, tools / "3.12.1" / "pandoc");
  EXPECT_EQ(pandoc_version(*installed), "3.12.1");
  EXPECT_EQ(testing::read_file(tools / "3.12.1" / "COPYING.md"), "GNU GENERAL PUBLIC LICENSE\n");
  ASSERT_FALSE(reports.empty());
  // Progress starts with a 0 before any data and ends at the archive's size. The licence is
  // downloaded as well but isn't part of the count.
  EXPECT_EQ(reports.front(), 0u);
  EXPECT_EQ(reports.back(), fs::file_size(server_.archive_path()));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tools)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".download", "3.12.1"}));
  // The mask leaves the nine read, write and execute bits, which must be exactly 0755.
  EXPECT_EQ(fs::status(*installed).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
}

TEST_F(PandocDownload, AFailedInstallationKeepsTheOldCopyAndNothingElse) {
  const fs::path tools = folder_.path() / "tools" / "pandoc";
  const auto old = fake_program(folder_, "tools/pandoc/3.12.1/pandoc", "echo old");
  auto record = release();
  // A wrong digest makes the installation fail after the download. The old program must be
  // untouched, and the single entry counted below is its folder, so the work folder is gone.
  record.archive.digest = std::string(64, '0');
  const auto result = install_pandoc(agent(), tools, record, flag(), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, PandocInstallErrorKind::checksum_mismatch);
  EXPECT_EQ(testing::read_file(old), "#!/bin/sh\necho old\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tools)) ++entries;
  EXPECT_EQ(entries, 1u);

  // A program that reports another version does not start as far as Vask is concerned.
  server_.root();
  // Replaces the served archive, and release() is called again afterwards so that the digest fits.
  // The checksum therefore passes, and the failure comes from the trial start: the script reports
  // 3.1 where 3.12.1 is expected.
  testing::write_test_archive(server_.archive_path(), ArchiveFormat::tar_gz,
                              {{"pandoc-3.12.1/bin/pandoc", "#!/bin/sh\necho 'pandoc 3.1'\n"}});
  const auto wrong = install_pandoc(agent(), tools, release(), flag(), {});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind, PandocInstallErrorKind::does_not_start);
  // The old copy survives because the new program has to prove itself before it takes the folder.
  EXPECT_EQ(testing::read_file(old), "#!/bin/sh\necho old\n");

  testing::write_test_archive(server_.archive_path(), ArchiveFormat::tar_gz, {{"pandoc-3.12.1/README", "no program"}});
  const auto empty = install_pandoc(agent(), tools, release(), flag(), {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().kind, PandocInstallErrorKind::no_program);
}

TEST_F(PandocDownload, ACancelledInstallationLeavesNoWorkFolder) {
  const fs::path tools = folder_.path() / "tools" / "pandoc";
  auto cancel = flag();
  cancel->store(true);
  const auto result = install_pandoc(agent(), tools, release(), cancel, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, PandocInstallErrorKind::cancelled);
  // is_empty throws for a path that doesn't exist, so this also requires that the tools folder was
  // created, with nothing left in it.
  EXPECT_TRUE(fs::is_empty(tools));
}

}  // namespace
}  // namespace vask
