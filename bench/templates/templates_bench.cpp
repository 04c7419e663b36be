// Template store figures against their floors, measured in the same run:
//   saving a project as a template vs. cp -r of the same folder;
//   a project from a zip vs. unzip -q of it, and the peak memory of that import;
//   listing a store of 200 templates.
// Usage: templates_bench save <store> <project> <cp seconds>
//        templates_bench archive <zip> <parent> <unzip seconds>
//        templates_bench list <store>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/templates/operations.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vask;

// Runs one of three measurements per process, picked by the first argument, and prints a median
// beside its target. The floors for saving and importing arrive as seconds on the command line, so
// the caller has to time cp and unzip beforehand. Missing a target doesn't change the exit code; a
// failed operation gives 1 and wrong arguments give 2.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Finds the line that starts with `field` and reads the number after it; std::stol skips the
// blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120. No matching line gives 0.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

int save(const fs::path& store, const fs::path& project, double cp_seconds) {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    // Whatever the store held is deleted before each run, outside the timed part.
    fs::remove_all(store);
    const auto start = Clock::now();
    auto saved = save_project_as_template(store, project, "Bench", "");
    times.push_back(seconds_since(start));
    if (!saved) {
      std::cerr << template_error_text(saved.error()) << "\n";
      return 1;
    }
  }
  const double ours = median(times);
  std::printf("save 2000 files / 150 MB: %.3f s vs cp -r %.3f s, ratio %.2f (target <= 1.5)\n", ours, cp_seconds,
              ours / cp_seconds);
  return 0;
}

int from_archive(const fs::path& zip, const fs::path& parent, double unzip_seconds) {
  const long before = status_kib("VmRSS:");
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    // Clears the project made by the previous run, so each import creates "Bench" afresh.
    fs::remove_all(parent / "Bench");
    const auto start = Clock::now();
    auto made = create_project_from_archive(zip, parent, "Bench");
    times.push_back(seconds_since(start));
    if (!made) {
      std::cerr << made.error().message << "\n";
      return 1;
    }
  }
  const double ours = median(times);
  std::printf("project from a 150 MB zip: %.3f s vs unzip -q %.3f s, ratio %.2f (target <= 1.3)\n", ours,
              unzip_seconds, ours / unzip_seconds);
  // VmHWM is the highest resident size the process has reached, so one reading after the loop
  // covers all three imports.
  std::printf("peak RSS of the import process: %.1f MiB (before the imports %.1f MiB; target <= 64 MiB)\n",
              status_kib("VmHWM:") / 1024.0, before / 1024.0);
  return 0;
}

int list(const fs::path& store) {
  for (int i = 0; i < 200; ++i) {
    TemplateInfo info;
    // 7919 shares no factor with 200, so the names are all different but out of order: 0, 119, 38
    // and so on.
    info.name = "Template " + std::to_string(i * 7919 % 200);
    info.kind = TemplateKind::class_kit;
    info.class_options = {"review", "twocolumn"};
    auto made = make_template(store, info.name, info, [](const fs::path& files) -> TemplateStatus {
      std::ofstream(files / "a.cls") << "x";
      return Unit{};
    });
    if (!made) return 1;
  }
  std::vector<double> times;
  for (int i = 0; i < 9; ++i) {
    const auto start = Clock::now();
    auto listed = list_templates(store);
    times.push_back(seconds_since(start));
    // The store must start empty, because any count other than 200 fails the run.
    if (!listed || listed->size() != 200) return 1;
  }
  std::printf("templates_list of 200 templates: %.1f ms median of 9 (target <= 50 ms)\n", median(times) * 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "save" && argc == 5) return save(argv[2], argv[3], std::stod(argv[4]));
  if (mode == "archive" && argc == 5) return from_archive(argv[2], argv[3], std::stod(argv[4]));
  if (mode == "list" && argc == 3) return list(argv[2]);
  std::cerr << "usage: templates_bench save|archive|list ...\n";
  return 2;
}
