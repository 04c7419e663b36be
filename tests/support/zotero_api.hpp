// The Zotero web API of the tests: a CA made for the run and zotero_api.mjs under node,
// driven over its standard input (see the script for its commands).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/temp_folder.hpp"

namespace vask::testing {

class ZoteroApiServer {
 public:
  ZoteroApiServer() {
    const auto ca = folder_.path() / "ca";
    const auto make_ca = std::filesystem::path(VASK_FIXTURES).parent_path() / "pandoc" / "make-ca.sh";
    const std::string make = "'" + make_ca.string() + "' '" + ca.string() + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("make-ca.sh failed");
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      const std::string script = (std::filesystem::path(VASK_FIXTURES).parent_path() / "support" / "zotero_api.mjs").string();
      const std::string cert = (ca / "server.pem").string(), key = (ca / "server.key").string();
      ::execlp("node", "node", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    const std::string line = read_line();
    if (line.empty()) throw std::runtime_error("the Zotero API stand-in did not start");
    port_ = nlohmann::json::parse(line).at("port").get<int>();
  }
  ~ZoteroApiServer() {
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ZoteroApiServer(const ZoteroApiServer&) = delete;
  ZoteroApiServer& operator=(const ZoteroApiServer&) = delete;

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path ca_file() const { return folder_.path() / "ca" / "ca.pem"; }

  nlohmann::json command(nlohmann::json command) {
    const std::string line = command.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("the Zotero API stand-in stopped listening");
    return nlohmann::json::parse(read_line());
  }
  void library(nlohmann::json library) {
    library["op"] = "library";
    command(std::move(library));
  }
  // Canned answers, each {method, path, status, headers, body, size, hang, stall, times}.
  void script(nlohmann::json answers) { command({{"op", "script"}, {"answers", std::move(answers)}}); }
  void switches(nlohmann::json headers) { command({{"op", "switches"}, {"headers", std::move(headers)}}); }
  nlohmann::json log() { return command({{"op", "log"}}).at("log"); }
  void reset() { command({{"op", "reset"}}); }

 private:
  std::string read_line() {
    std::string line;
    char c;
    while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  TempFolder folder_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int port_ = 0;
};

}  // namespace vask::testing
