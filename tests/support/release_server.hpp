// The Pandoc release host of the tests: a CA made for the run, a node HTTPS server on
// 127.0.0.1 over a folder with the licence and a release archive whose bin/pandoc answers
// "pandoc 3.12.1" to --version and hands everything else to the test Pandoc.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/sha256.hpp"
#include "tests/support/archive_writer.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::testing {

inline std::filesystem::path test_pandoc_folder() {
  return std::filesystem::path(VASK_FIXTURES).parent_path() / "pandoc";
}

inline std::string release_program_script() {
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'pandoc 3.12.1'; exit 0; fi\nexec '" +
         (test_pandoc_folder() / "bin" / "pandoc").string() + "' \"$@\"\n";
}

// Bytes that gzip cannot shrink, so the archive takes many pieces to send.
inline std::string filler(std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (auto& c : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
  return out;
}

class ReleaseServer {
 public:
  // Files are served from `root()`; put more there before asking for their records.
  ReleaseServer() {
    const auto ca = folder_.path() / "ca";
    const std::string make = "'" + (test_pandoc_folder() / "make-ca.sh").string() + "' '" + ca.string() + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("make-ca.sh failed");
    root_ = folder_.folder("root");
    std::filesystem::create_directories(root_ / "releases" / "3.12.1");
    folder_.write("root/sources/3.12.1/COPYING.md", "GNU GENERAL PUBLIC LICENSE\n");
    write_test_archive(root_ / "releases" / "3.12.1" / "pandoc-3.12.1-linux-amd64.tar.gz", ArchiveFormat::tar_gz,
                       {{"pandoc-3.12.1", "", EntryType::folder},
                        {"pandoc-3.12.1/bin/pandoc", release_program_script()},
                        {"pandoc-3.12.1/share/filler", filler(1 << 20)}});

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = (test_pandoc_folder() / "release-server.mjs").string();
      const std::string cert = (ca / "server.pem").string(), key = (ca / "server.key").string();
      const std::string root = root_.string();
      ::execlp("node", "node", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), "--root", root.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the release server did not start");
    port_ = nlohmann::json::parse(line).at("port").get<int>();
  }
  ~ReleaseServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path ca_root() const { return folder_.path() / "ca" / "ca.pem"; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The archive served, as a path under root().
  std::filesystem::path archive_path() const {
    return root_ / "releases" / "3.12.1" / "pandoc-3.12.1-linux-amd64.tar.gz";
  }

  // {"url", "sha256", "maxBytes"} of a served file; `prefix` picks the way it is sent.
  nlohmann::json asset(const std::string& relative, const std::string& prefix = "") const {
    const std::string bytes = read_file(root_ / relative);
    return {{"url", base() + prefix + "/" + relative},
            {"sha256", sha256_hex(sha256(bytes))},
            {"maxBytes", bytes.size()}};
  }
  nlohmann::json release_record(const std::string& archive_prefix = "") const {
    return {{"archive", asset("releases/3.12.1/pandoc-3.12.1-linux-amd64.tar.gz", archive_prefix)},
            {"licence", asset("sources/3.12.1/COPYING.md")}};
  }

 private:
  TempFolder folder_;
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vask::testing
