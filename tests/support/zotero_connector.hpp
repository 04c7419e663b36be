// The local Zotero connector of the tests: zotero_connector.mjs under node, driven over its
// standard input (see the script for its commands).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace vask::testing {

class ZoteroConnectorServer {
 public:
  ZoteroConnectorServer() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      const std::string script = (std::filesystem::path(VASK_FIXTURES).parent_path() / "support" / "zotero_connector.mjs").string();
      ::execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    const std::string line = read_line();
    if (line.empty()) throw std::runtime_error("the connector stand-in did not start");
    port_ = nlohmann::json::parse(line).at("port").get<int>();
  }
  ~ZoteroConnectorServer() {
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ZoteroConnectorServer(const ZoteroConnectorServer&) = delete;
  ZoteroConnectorServer& operator=(const ZoteroConnectorServer&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  nlohmann::json command(nlohmann::json command) {
    const std::string line = command.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("the connector stand-in stopped listening");
    return nlohmann::json::parse(read_line());
  }
  // {probe, pick, export}: each {status, body, delay, hang, close}.
  void answers(nlohmann::json answers) {
    answers["op"] = "answers";
    command(std::move(answers));
  }
  nlohmann::json log() { return command({{"op", "log"}}).at("log"); }

 private:
  std::string read_line() {
    std::string line;
    char c;
    while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int port_ = 0;
};

}  // namespace vask::testing
