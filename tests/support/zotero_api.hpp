// The Zotero web API of the tests: a CA made for the run and zotero_api.mjs under node,
// driven over its standard input (see the script for its commands).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/node_stand_in.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::testing {

class ZoteroApiServer {
 public:
  ZoteroApiServer() : node_("zotero_api.mjs", tls_arguments(folder_.path() / "ca"), "the Zotero API stand-in") {}

  std::string base() const { return "https://127.0.0.1:" + std::to_string(node_.port()); }
  std::filesystem::path ca_file() const { return folder_.path() / "ca" / "ca.pem"; }

  nlohmann::json command(nlohmann::json command) { return node_.command(command); }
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
  // Makes the run's CA in `ca` and names its server certificate and key for the script.
  static std::vector<std::string> tls_arguments(const std::filesystem::path& ca) {
    const auto make_ca = std::filesystem::path(VASK_FIXTURES).parent_path() / "pandoc" / "make-ca.sh";
    const std::string make = "'" + make_ca.string() + "' '" + ca.string() + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("make-ca.sh failed");
    return {"--cert", (ca / "server.pem").string(), "--key", (ca / "server.key").string()};
  }

  TempFolder folder_;  // before node_: the CA is made first and outlives the script
  NodeStandIn node_;
};

}  // namespace vask::testing
