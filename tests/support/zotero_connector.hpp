// The local Zotero connector of the tests: zotero_connector.mjs under node, driven over its
// standard input (see the script for its commands).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/node_stand_in.hpp"

namespace vask::testing {

class ZoteroConnectorServer {
 public:
  ZoteroConnectorServer() : node_("zotero_connector.mjs", {}, "the connector stand-in") {}

  std::string address() const { return "127.0.0.1:" + std::to_string(node_.port()); }

  nlohmann::json command(nlohmann::json command) { return node_.command(command); }
  // {probe, pick, export}: each {status, body, delay, hang, close}.
  void answers(nlohmann::json answers) {
    answers["op"] = "answers";
    command(std::move(answers));
  }
  nlohmann::json log() { return command({{"op", "log"}}).at("log"); }

 private:
  NodeStandIn node_;
};

}  // namespace vask::testing
