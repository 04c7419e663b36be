// The protocol side of the language server: one incoming JSON-RPC message in, the messages
// to send back out. No I/O here; main.cpp moves the bytes.
//
//   uninitialised --initialize--> running --shutdown--> shut down --exit--> exited (code 0)
//   any state --exit--> exited (code 1 unless shut down)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/binaries/texlab/project.hpp"

namespace vask::texlab {

class Server {
 public:
  // Answers the texts to write back, in order (none for notifications).
  std::vector<std::string> handle(std::string_view message);

  bool exited() const { return exited_; }
  int exit_code() const { return shut_down_ ? 0 : 1; }

 private:
  nlohmann::json initialize(const nlohmann::json& params);
  void open_or_change(const nlohmann::json& params, bool open);
  nlohmann::json completion(const nlohmann::json& params);
  nlohmann::json definition(const nlohmann::json& params);
  // The document's path and the text of the line the position names.
  struct Place {
    std::filesystem::path path;
    std::string line;
    Position position;
  };
  std::optional<Place> place_of(const nlohmann::json& params);

  std::optional<Project> project_;
  bool link_support_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
};

}  // namespace vask::texlab
