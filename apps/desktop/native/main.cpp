// start_app: the program's start. Runs once on the main thread and ends in the GTK loop.
#include <gtk/gtk.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/assets/asset_table.hpp"
#include "apps/desktop/native/app/command_line.hpp"
#include "apps/desktop/native/app/context.hpp"
#include "apps/desktop/native/ipc/dispatch.hpp"
#include "apps/desktop/native/research/capture.hpp"
#include "apps/desktop/native/build/compile.hpp"
#include "apps/desktop/native/app/quit.hpp"
#include "apps/desktop/native/app/register_commands.hpp"
#include "core/base/child_groups.hpp"
#include "core/build/tex.hpp"
#include "apps/desktop/native/shell/shell.hpp"
#include "apps/desktop/native/app/state_types.hpp"
#include "apps/desktop/native/update/updater.hpp"

namespace vask::app {
namespace {

// What the context thread hands back: the fixed description of the application.
struct AppContext {
  const AssetTable* assets = nullptr;
  WindowConfig main_window{};
};

// The webview on NVIDIA drivers draws nothing with the DMA-BUF renderer. Runs while this is
// the only thread, so setting the environment races with nobody.
void apply_nvidia_workaround() {
  std::error_code error;
  if (std::filesystem::exists("/proc/driver/nvidia/version", error) &&
      std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") == nullptr) {
    if (setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0) != 0) std::abort();
  }
}

// glibc raises its mmap threshold each time a mapped block is freed, so after the first large
// block is released every later one comes from the heap, which keeps what a day of builds
// freed. A fixed threshold maps and unmaps every large block. The web process is our child:
// it takes the same threshold from the environment, unless the user set one.
constexpr int kMmapThreshold = 256 * 1024;

void fix_mmap_threshold() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr ||
      (tunables != nullptr && std::string_view(tunables).find("glibc.malloc.mmap_threshold=") != std::string_view::npos))
    return;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  if (setenv("MALLOC_MMAP_THRESHOLD_", std::to_string(kMmapThreshold).c_str(), 0) != 0) std::abort();
}

AppContext build_context_on_large_stack() {
  AppContext context;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  auto build = +[](void* out) -> void* {
    try {
      auto* context = static_cast<AppContext*>(out);
      context->assets = &embedded_assets();
      context->main_window = kMainWindow;
    } catch (...) {
      std::fputs("the generated application context panicked during creation\n", stderr);
      std::_Exit(101);
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, build, &context) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return context;
}

bool has_flag(const std::vector<std::string>& arguments, std::string_view flag) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i] == flag) return true;
  return false;
}

int start_app(int argc, char** argv) {
  // Each thread of the blocking pool would otherwise keep a malloc arena of its own, holding
  // the freed memory of the build it last served.
  mallopt(M_ARENA_MAX, 2);
  fix_mmap_threshold();
  apply_nvidia_workaround();
  const AppContext context = build_context_on_large_stack();

  const std::vector<std::string> arguments(argv, argv + argc);
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "failed to start the application: cannot open the display\n";
    return 1;
  }

  ShellOptions options;
  options.assets = context.assets;
  options.automation = has_flag(arguments, "--automation");
  // Where TeX is looked for changes what the program runs: a test seam, honoured only under
  // automation.
  if (const char* search = std::getenv("VASK_TEX_SEARCH"); search != nullptr) {
    if (options.automation)
      replace_tex_search_places(search);
    else
      std::cerr << "VASK_TEX_SEARCH is ignored without --automation\n";
  }
  set_updater_config(updater_config_at_start(std::getenv("VASK_UPDATE_URL"), std::getenv("VASK_UPDATE_PUBLIC_KEY"),
                                             options.automation, std::cerr));
  if (const char* dev = std::getenv("VASK_DEV_SERVER"); dev && *dev) options.dev_server = dev;
  options.report_ready = std::getenv("VASK_REPORT_READY") != nullptr;
  Shell shell(options);
  // A second start hands over to the running program and ends here.
  if (auto handed_over = shell.start()) return *handed_over;
  std::unique_ptr<UpdaterService> updater;
  if (const auto& config = updater_config()) {
    updater = std::make_unique<UpdaterService>(*config, shell, shell.executable_path().parent_path(), std::string(kVersion));
    shell.register_updater(updater.get());
  }

  SharedStates states(startup_project_from(arguments), benchmark_path_from(arguments));

  CommandTable table;
  register_commands(table, options.automation);
  Dispatcher dispatcher(table, shell, states);
  shell.set_dispatcher(&dispatcher);
  shell.set_main_focus_handler([&shell, &states](bool focused) {
    (void)set_capture_shortcut(shell, states.capture_shortcut(), focused);
  });
  shell.set_quit_hooks([&states] { return states.quit().confirmed.load(); },
                       [&states, &updater] {
                         take_and_cancel_build(states.app());
                         if (updater) updater->discard();
                       });

  if (!shell.open_window(context.main_window)) {
    std::cerr << "failed to start the application: the main window could not be opened\n";
    return 1;
  }
  const int code = shell.run();
  // Children lead groups of their own (a looping picture's engine among them) and would go on
  // running after the program.
  end_child_groups();
  // Unanswered calls and detached worker threads end with the process: nothing waits for a
  // task that is still running, and no thread outlives the states it uses.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace
}  // namespace vask::app

int main(int argc, char** argv) { return vask::app::start_app(argc, argv); }
