// A stand-in for the running application in command tests: folders in a temporary place,
// events recorded, main-thread work run at once, and a helper that calls one command.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/ipc/dispatch.hpp"
#include "apps/desktop/native/app/states.hpp"

namespace vask::testing {

class FakeApp : public app::AppHandle {
 public:
  explicit FakeApp(std::filesystem::path root) : root_(std::move(root)) {}

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(lock_);
    events.emplace_back(std::string(event), payload);
  }
  void emit_to(std::string_view, std::string_view event, const Json& payload) override {
    emit(event, payload);
  }
  void run_on_main(std::function<void()> work) override { work(); }
  std::filesystem::path data_dir() const override { return root_ / "data" / "io.vask.app"; }
  std::filesystem::path cache_dir() const override { return root_ / "cache" / "io.vask.app"; }
  std::filesystem::path config_dir() const override { return root_ / "config" / "io.vask.app"; }
  std::filesystem::path executable_dir() const override { return root_ / "bin"; }
  void exit(int) override {}

  std::vector<std::pair<std::string, Json>> events;
  // A copy taken under the lock, for tests that read while another thread emits.
  std::vector<std::pair<std::string, Json>> events_now() {
    std::lock_guard lock(lock_);
    return events;
  }

 private:
  std::filesystem::path root_;
  std::mutex lock_;
};

// Runs one command of `table` the way dispatch does and returns its answer.
inline app::Answer call_command(const app::CommandTable& table, app::AppHandle& app,
                                app::SharedStates& states, std::string_view name, Json args,
                                app::Headers headers = {}) {
  app::CommandCall call;
  call.name = std::string(name);
  call.body = std::move(args);
  call.headers = std::move(headers);
  call.window = "main";
  app::Answer answer = app::run_command(*table.find(name), call, app, states);
  if (answer.encoded) answer.value = Json::parse(*answer.encoded);
  return answer;
}

inline app::Answer call_raw_command(const app::CommandTable& table, app::AppHandle& app,
                                    app::SharedStates& states, std::string_view name,
                                    app::Bytes body, app::Headers headers) {
  app::CommandCall call;
  call.name = std::string(name);
  call.body = std::move(body);
  call.headers = std::move(headers);
  call.window = "main";
  return app::run_command(*table.find(name), call, app, states);
}

}  // namespace vask::testing
