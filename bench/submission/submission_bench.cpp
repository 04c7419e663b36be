// Packaging a generated project of 300 .tex files and 60 figures (45 MB): the plan and the
// archive against `zip -6 -X -q` of the same files in the same run, and the peak memory of
// the packaging process against the package's size.
// Targets: plan and write within 1.5 times zip's time; peak memory within 2.5 times the package.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/submission/submission.hpp"
#include "core/submission/submission_archive.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChapters = 300;
constexpr int kFigures = 60;
constexpr std::size_t kFigureBytes = 725 * 1024;

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Figures are compressed already, as PDF and PNG figures are: random bytes.
std::string figure_bytes(std::mt19937_64& random) {
  std::string bytes(kFigureBytes, '\0');
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  return bytes;
}

std::string chapter_text(int n) {
  std::string text = "\\section{Chapter " + std::to_string(n) + "}\n";
  while (text.size() < 10'000)
    text += "Text of chapter " + std::to_string(n) +
            " that runs over a few lines, as a paper's prose does. % a note for the authors\n"
            "\\begin{equation} a_{" + std::to_string(n) + "} = b^2 + c^2 \\end{equation}\n";
  if (n <= kFigures) text += "\\includegraphics[width=\\linewidth]{fig" + std::to_string(n) + "}\n";
  return text;
}

fs::path make_project(const fs::path& root) {
  const fs::path project = root / "paper";
  std::mt19937_64 random(41);
  std::string main = "\\documentclass{article}\n\\usepackage{graphicx}\n\\graphicspath{{figures/}}\n\\begin{document}\n";
  for (int n = 1; n <= kChapters; ++n) {
    put(project / "chapters" / ("ch" + std::to_string(n) + ".tex"), chapter_text(n));
    main += "\\input{chapters/ch" + std::to_string(n) + "}\n";
  }
  main += "\\end{document}\n";
  put(project / "main.tex", main);
  for (int n = 1; n <= kFigures; ++n) put(project / "figures" / ("fig" + std::to_string(n) + ".pdf"), figure_bytes(random));
  // A recorder file as a build leaves it, so the plan reads what the build read.
  std::string record = "PWD " + (project / ".vask/shadow").native() + "\n";
  record += "INPUT " + (project / ".vask/shadow/main.tex").native() + "\n";
  for (int n = 1; n <= kChapters; ++n)
    record += "INPUT " + (project / ".vask/shadow/chapters").native() + "/ch" + std::to_string(n) + ".tex\n";
  for (int n = 1; n <= kFigures; ++n)
    record += "INPUT " + (project / "figures").native() + "/fig" + std::to_string(n) + ".pdf\n";
  put(project / ".vask/build/main.fls", record);
  return project;
}

struct Run {
  double ms = 0;
  long peak_kib = 0;
  int status = 0;
};

// Runs `work` in a child process, timing it and taking its peak resident size.
template <class Work>
Run in_child(Work work) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(work());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  return run;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/vask-submission-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path project = make_project(root);
  const vask::SubmissionOptions options{.flatten = false, .include_bbl = false, .strip_comments = true};

  std::uint64_t package = 0;
  std::size_t files = 0;
  {
    auto plan = vask::plan_submission(project, "main.tex", options);
    if (!plan) {
      std::fprintf(stderr, "%s\n", vask::archive_error_text(plan.error()).c_str());
      return 1;
    }
    package = plan->total_size;
    files = plan->files.size();
  }

  // The reference: zip at the same level over the same files, without extra attributes.
  std::string list;
  {
    auto plan = vask::plan_submission(project, "main.tex", {});
    for (const auto& file : plan->files) list += file.path + "\n";
  }
  put(root / "list.txt", list);
  const std::string zip_command =
      "cd '" + project.native() + "' && zip -6 -X -q '" + (root / "reference.zip").native() + "' -@ < '" +
      (root / "list.txt").native() + "'";

  double best_ours = 1e18, best_zip = 1e18;
  long peak = 0;
  for (int round = 0; round < 3; ++round) {
    fs::remove(root / "reference.zip");
    const Run reference = in_child([&] { return std::system(zip_command.c_str()) == 0 ? 0 : 1; });
    const Run ours = in_child([&] {
      auto plan = vask::plan_submission(project, "main.tex", options);
      if (!plan) return 1;
      return vask::write_submission_archive(*plan, root / "paper-arxiv.zip").ok() ? 0 : 1;
    });
    if (reference.status != 0 || ours.status != 0) {
      std::fprintf(stderr, "submission: a run failed (zip %d, vask %d)\n", reference.status, ours.status);
      return 1;
    }
    best_zip = std::min(best_zip, reference.ms);
    best_ours = std::min(best_ours, ours.ms);
    peak = std::max(peak, ours.peak_kib);
  }

  const double package_mib = package / 1048576.0;
  const double peak_mib = peak / 1024.0;
  std::printf("submission: %zu files, %.1f MB package\n", files, package_mib);
  std::printf("submission: plan and write %.0f ms, zip -6 %.0f ms: %.2fx (target <= 1.5x)\n", best_ours, best_zip,
              best_ours / best_zip);
  std::printf("submission: peak memory %.1f MB, %.2fx the package (target <= 2.5x)\n", peak_mib, peak_mib / package_mib);
  fs::remove_all(root);
  return 0;
}
