#include "apps/desktop/native/research/capture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vask::app;

// Records what the desktop is asked to grab; refuses the accelerators it is told to.
class DesktopFake : public AppHandle {
 public:
  std::vector<std::string> log;
  std::string refuse;

  void emit(std::string_view, const vask::Json&) override {}
  void emit_to(std::string_view, std::string_view, const vask::Json&) override {}
  void run_on_main(std::function<void()> work) override { work(); }
  std::filesystem::path data_dir() const override { return "/tmp"; }
  std::filesystem::path config_dir() const override { return "/tmp"; }
  std::filesystem::path executable_dir() const override { return "/tmp"; }
  void exit(int) override {}
  vask::Status register_global_shortcut(std::string_view accelerator) override {
    if (accelerator == refuse) return vask::Error{"taken"};
    log.push_back("+" + std::string(accelerator));
    return vask::ok_status();
  }
  vask::Status unregister_global_shortcut(std::string_view accelerator) override {
    log.push_back("-" + std::string(accelerator));
    return vask::ok_status();
  }
};

TEST(CaptureShortcut, IsWithdrawnWhileTheMainWindowHasTheFocus) {
  DesktopFake desktop;
  CaptureShortcutState state;
  state.chosen = "Ctrl+Shift+K";
  struct Step {
    bool main_focused;
    std::vector<std::string> log_after;
  };
  const Step steps[] = {
      {false, {"+Ctrl+Shift+K"}},
      {false, {"+Ctrl+Shift+K"}},  // nothing changes, nothing asked
      {true, {"+Ctrl+Shift+K", "-Ctrl+Shift+K"}},
      {true, {"+Ctrl+Shift+K", "-Ctrl+Shift+K"}},
      {false, {"+Ctrl+Shift+K", "-Ctrl+Shift+K", "+Ctrl+Shift+K"}},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(set_capture_shortcut(desktop, state, step.main_focused), std::nullopt);
    EXPECT_EQ(desktop.log, step.log_after);
  }
}

TEST(CaptureShortcut, ARefusalIsReportedAndNothingIsRecorded) {
  DesktopFake desktop;
  desktop.refuse = "Alt+F1";
  CaptureShortcutState state;
  state.chosen = "Alt+F1";
  EXPECT_EQ(set_capture_shortcut(desktop, state, false), "taken");
  EXPECT_FALSE(state.registered.has_value());
  state.chosen.reset();
  EXPECT_EQ(set_capture_shortcut(desktop, state, false), std::nullopt);
  EXPECT_TRUE(desktop.log.empty());
}

}  // namespace
