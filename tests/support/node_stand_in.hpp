// A test stand-in script under node, driven by JSON lines over its standard input; its first
// line of output names the port it listens on.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vask::testing {

// Runs the script as a child process with one pipe to its standard input and one from its standard
// output. The constructor blocks until the port line arrives; after that `command` works in
// lockstep, one JSON line out and one line back, so the script must answer each command with
// exactly one line.
class NodeStandIn {
 public:
  // `script` is a file in tests/support; `name` says which stand-in failed in errors.
  NodeStandIn(const std::string& script, const std::vector<std::string>& arguments, std::string name)
      : name_(std::move(name)) {
    // With VASK_FIXTURES as /t/fixtures this gives /t/support/ and the script's name.
    const std::string path = (std::filesystem::path(VASK_FIXTURES).parent_path() / "support" / script).string();
    std::vector<std::string> words = {"node", path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `words`, which must stay unchanged until the exec.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      ::execvp("node", argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    const std::string line = read_line();
    // An empty line means the output ended before a port was named, as when node can't be run.
    if (line.empty()) throw std::runtime_error(name_ + " did not start");
    port_ = nlohmann::json::parse(line).at("port").get<int>();
  }
  ~NodeStandIn() {
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  NodeStandIn(const NodeStandIn&) = delete;
  NodeStandIn& operator=(const NodeStandIn&) = delete;

  int port() const { return port_; }

  nlohmann::json command(const nlohmann::json& command) {
    // dump() escapes line breaks inside strings, so the newline added here is the only one.
    const std::string line = command.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error(name_ + " stopped listening");
    // If the script has ended, the line is empty and parse throws.
    return nlohmann::json::parse(read_line());
  }

 private:
  // Reads single bytes so that nothing after the newline is taken from the next answer.
  std::string read_line() {
    std::string line;
    char c;
    while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  std::string name_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int port_ = 0;
};

}  // namespace vask::testing
