// The Pandoc download and runner against their floors, measured in the same run:
//   install of the release archive from the local host vs. curl -o of the same file;
//   memory growth of an installation; how soon a cancel is answered;
//   run_pandoc vs. a bare spawn of the same conversion; how soon a kill follows the flag.
// Usage: pandoc_bench <release record> <ca file> <curl seconds> <launcher> <work folder>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include "apps/desktop/native/app/state_types.hpp"
#include "apps/desktop/native/convert/pandoc.hpp"
#include "core/convert/pandoc.hpp"
#include "tests/support/fake_app.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vask;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// Spawns the conversion with both pipes drained and waits: the floor of run_pandoc.
double bare_spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder) {
  const auto start = Clock::now();
  std::vector<std::string> text = {program.string()};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  (void)::pipe(out);
  (void)::pipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The same environment as run_pandoc gives its child.
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry; ++entry)
    if (!std::string_view(*entry).starts_with("LANG=")) env_text.emplace_back(*entry);
  env_text.emplace_back("LANG=C.UTF-8");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  auto drain = [](int fd) {
    char buffer[65536];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
  };
  std::thread reader(drain, err[0]);
  drain(out[0]);
  reader.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: pandoc_bench <release record> <ca file> <curl seconds> <launcher> <work folder>\n";
    return 2;
  }
  std::ifstream record_in(argv[1]);
  std::stringstream record_text;
  record_text << record_in.rdbuf();
  const PandocRelease release = parse_pandoc_release(record_text.str()).value();
  const fs::path ca = argv[2];
  const double curl_seconds = std::stod(argv[3]);
  const fs::path launcher = argv[4];
  const fs::path work = argv[5];

  HttpAgentOptions options;
  options.extra_ca_file = ca;
  const HttpAgent agent(options);
  const long rss_before = status_kib("VmRSS:");
  std::vector<double> installs;
  for (int i = 0; i < 5; ++i) {
    const fs::path tools = work / ("tools-" + std::to_string(i));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const auto start = Clock::now();
    const auto installed = install_pandoc(agent, tools, release, cancel, [](std::uint64_t) {});
    installs.push_back(seconds_since(start));
    if (!installed.ok()) {
      std::cerr << pandoc_install_error_text(installed.error()) << "\n";
      return 1;
    }
    fs::remove_all(tools);
  }
  const long growth_kib = status_kib("VmHWM:") - rss_before;
  const double install = median(installs);
  std::printf("curl -o of the %ju-byte archive:      %.3f s\n", static_cast<std::uintmax_t>(release.archive.size), curl_seconds);
  std::printf("install_pandoc of it (median of 5):    %.3f s\n", install);
  std::printf("ratio (target 1.3 at most):            %.2f\n", install / curl_seconds);
  std::printf("memory growth (target 8 MiB at most):  %.1f MiB\n", growth_kib / 1024.0);

  // Cancel through the commands, against a host that sends slowly.
  PandocRelease slow = release;
  const auto at = slow.archive.address.find("/releases/");
  slow.archive.address.insert(at, "/slow/50");
  double worst_cancel = 0;
  for (int i = 0; i < 5; ++i) {
    testing::FakeApp app(work / ("app-" + std::to_string(i)));
    app::SharedStates states(std::nullopt, std::nullopt);
    app::CommandTable table;
    app::PandocSettings settings;
    settings.release_override = slow;
    settings.extra_ca_file = ca;
    register_pandoc_commands(table, settings);
    auto running = std::async(std::launch::async, [&] {
      return testing::call_command(table, app, states, "pandoc_install", Json::object());
    });
    for (;;) {
      bool moving = false;
      for (const auto& [name, payload] : app.events_now()) moving = moving || payload.value("done", 0) > 0;
      if (moving) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto start = Clock::now();
    testing::call_command(table, app, states, "pandoc_cancel", Json::object());
    running.get();
    worst_cancel = std::max(worst_cancel, seconds_since(start));
    // The download thread ends at its next piece; give it that before the app goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("cancel answered, worst of 5 (target 150 ms at most): %.0f ms\n", worst_cancel * 1000);

  // run_pandoc against a bare spawn of the same child: a conversion by the test Pandoc (whose
  // own time varies from run to run, so the fastest of each is compared) and a child of fixed
  // length (the runner's own cost: its 15 ms polls and the reader threads).
  const fs::path doc = work / "doc";
  fs::create_directories(doc);
  std::ofstream(doc / "main.tex") << "\\documentclass{article}\\begin{document}\\section{A}Text $x^2$.\\end{document}\n";
  struct Child {
    const char* name;
    fs::path program;
    std::vector<std::string> args;
  };
  const std::vector<Child> children = {
      {"a conversion", launcher, {"-f", "latex", "-t", "json", "main.tex"}},
      {"a 300 ms child", "/bin/sleep", {"0.3"}},
  };
  for (const auto& child : children) {
    std::vector<double> ours, bare;
    // Alternating which goes first, so neither always meets a warmer cache.
    for (int i = 0; i < 9; ++i) {
      if (i % 2 == 0) bare.push_back(bare_spawn(child.program, child.args, doc));
      const auto start = Clock::now();
      const auto outcome = run_pandoc(PandocRun{child.program, child.args, doc, std::chrono::seconds(60), nullptr});
      ours.push_back(seconds_since(start));
      if (!outcome.ok()) {
        std::cerr << conversion_error_text(outcome.error()) << "\n";
        return 1;
      }
      if (i % 2 == 1) bare.push_back(bare_spawn(child.program, child.args, doc));
    }
    const bool fastest = child.program == launcher;
    const double b = fastest ? *std::min_element(bare.begin(), bare.end()) : median(bare);
    const double o = fastest ? *std::min_element(ours.begin(), ours.end()) : median(ours);
    const char* how = fastest ? "fastest" : "median";
    std::printf("bare spawn of %s (%s of 9): %.3f s\n", child.name, how, b);
    std::printf("run_pandoc of it (%s of 9):   %.3f s\n", how, o);
    std::printf("ratio (target 1.05 at most):       %.3f\n", o / b);
  }

  // Kill: time from setting the flag to run_pandoc's return.
  double worst_kill = 0;
  for (int i = 0; i < 10; ++i) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    Clock::time_point flagged;
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + 7 * i));
      flagged = Clock::now();
      cancel->store(true);
    });
    (void)run_pandoc(PandocRun{"/bin/sleep", {"30"}, work, std::chrono::seconds(60), cancel});
    const double after = seconds_since(flagged);
    setter.join();
    worst_kill = std::max(worst_kill, after);
  }
  std::printf("kill after the flag, worst of 10 (target 40 ms at most): %.1f ms\n", worst_kill * 1000);
  return 0;
}
