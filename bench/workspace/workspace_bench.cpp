// Opens a generated project of 5,000 files in 200 folders, scans its tree, and watches it
// through 1,000 outside edits; prints the times and the watcher's memory along the way.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/workspace/project_files.hpp"
#include "core/workspace/project_folder.hpp"
#include "core/workspace/project_watcher.hpp"
#include "core/workspace/watch.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a synthetic project in a new temporary folder, takes the best of five timings for opening
// it and for scanning it, then leaves a watcher running while files are rewritten and prints
// resident memory every 250 edits. The watcher's callback does nothing but raise an atomic
// counter, so the editing loop can read it even if events arrive on another thread.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Skips the six characters of "VmRSS:" and lets atol read the number; -1 means that no such line
// was found.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Folder 60 becomes part3/section60, since 60 / 20 is 3. Each folder gets 25 files whose endings
// repeat every five, so file0 and file1 are .tex and file2 is .bib. With main.tex the tree holds
// 5,001 files.
void generate(const fs::path& root) {
  const char* kinds[] = {".tex", ".tex", ".bib", ".png", ".sty"};
  for (int folder = 0; folder < 200; ++folder) {
    const fs::path dir = root / ("part" + std::to_string(folder / 20)) / ("section" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < 25; ++file) {
      std::ofstream out(dir / ("file" + std::to_string(file) + kinds[file % 5]));
      for (int line = 0; line < 40; ++line) out << "Some text of line " << line << " with words.\n";
    }
  }
  std::ofstream(root / "main.tex") << "\\documentclass{book}\n\\begin{document}\n\\end{document}\n";
}

// Keeps the fastest run, as other load on the machine can only add time. With no runs the result
// stays at 1e9.
template <class F>
double best_of(int runs, F run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, ms_since(start));
  }
  return best;
}

int main() {
  std::string pattern = (fs::temp_directory_path() / "vask-workspace-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = fs::canonical(pattern);
  generate(root);

  std::size_t listed = 0;
  const double open_ms = best_of(5, [&] {
    auto folder = vask::resolve_project_folder(root.string());
    vask::ProjectInfo info;
    // A truthy result counts as a failure and aborts, so a failed listing never becomes a timing.
    if (vask::list_project_files(*folder, *folder, 0, info.files)) std::abort();
    info.root = vask::find_main_file(*folder, info.files);
    info.dir = folder->string();
    listed = info.files.size();
    (void)vask::to_json(info).dump();
  });
  std::size_t scanned = 0;
  const double scan_ms = best_of(5, [&] {
    vask::watch::ProjectTree tree{root, {}};
    vask::watch::scan_project_tree(root, "", 0, tree.entries);
    scanned = tree.entries.size();
  });
  std::printf("open_project: %.1f ms for %zu files (target: under 50 ms)\n", open_ms, listed);
  std::printf("full tree scan: %.1f ms for %zu entries (target: under 100 ms)\n", scan_ms, scanned);

  std::atomic<int> events{0};
  auto watch = vask::watch::start_project_watch(root, root.string(), [&](const vask::Json&) { ++events; });
  if (!watch) {
    std::fprintf(stderr, "watch failed: %s\n", watch.error().message.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first scan
  std::printf("watcher memory (resident KiB) over outside edits:\n  0 edits: %ld\n", resident_kib());
  for (int edit = 1; edit <= 1000; ++edit) {
    // The edits cycle through file0.tex to file24.tex. Ten of these come from generate, such as
    // file5.tex; the other fifteen, such as file2.tex, are created by their first edit and
    // rewritten after that.
    const fs::path file = root / "part3" / "section60" / ("file" + std::to_string(edit % 25) + ".tex");
    std::ofstream(file) << "Edit " << edit << " from another program.\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (edit % 250 == 0) {
      // A pause for the watcher to catch up before its memory and event count are read.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      std::printf("  %d edits: %ld (%d events so far)\n", edit, resident_kib(), events.load());
    }
  }
  std::printf("target: flat over 1,000 outside edits\n");
  // The watch ends before the tree is deleted, so it does not have to follow the removal of the
  // whole project.
  watch->watch.reset();
  fs::remove_all(root);
  return 0;
}
