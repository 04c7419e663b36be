// Times `compile` on a project after a one-word edit of its main file, the way the editor
// sends it (the edited text as an unsaved buffer), once the first build has made and checked
// the precompiled preamble and started the kept-warm engines. Prints the median in
// milliseconds, how many timed builds a warm engine made, the format file the builds used,
// then (on a copy) the answer time of a build with a new preamble, which starts its format and
// check, the median of the same builds with that format ruled out (no check), and how long
// format and check ran after the answer.
//   build_compile <project folder> <runs>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/build/compile.hpp"
#include "core/build/tex.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: build_compile <project folder> <runs>\n");
    return 2;
  }
  const std::string project = argv[1];
  const int runs = std::atoi(argv[2]);
  const auto tex = vask::detect_tex_distribution();
  if (!tex) {
    std::fprintf(stderr, "TeX Live wasn't found on this computer.\n");
    return 1;
  }
  std::ifstream in(project + "/main.tex");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string saved = buffer.str();

  // Owned as the program owns it: a check that trusts a format starts its warm engines.
  const auto context = std::make_shared<vask::BuildContext>(false, tex->bin_dir);
  std::shared_ptr<vask::BuildContext> current = context;
  std::string folder = project;
  auto build = [&](std::vector<vask::Overlay> overlays) {
    vask::CompileRequest request{folder, "main.tex", std::move(overlays), vask::TexEngine::pdflatex};
    auto result = vask::run_compile_request(*current, std::move(request), false, [] {});
    if (!result || result->status != "success") {
      std::fprintf(stderr, "build failed: %s\n", result ? result->console.c_str() : result.error().message.c_str());
      std::exit(1);
    }
    return *result;
  };
  const auto milliseconds_since = [](std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  };
  const auto settle = [&](vask::BuildContext& state) {
    for (int i = 0; i < 2400; ++i) {
      {
        std::lock_guard hold(state.formats->lock);
        if (state.formats->building.empty() && state.formats->checking.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  const auto format_in = [](const std::string& dir) {
    std::string format;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/.vask/build/formats"))
      if (entry.path().extension() == ".fmt") format = entry.path().native();
    return format;
  };
  const std::string copy = project + "-check";
  std::filesystem::copy(project, copy, std::filesystem::copy_options::recursive);

  // Untimed: the first build of the project starts the format and its check, which starts
  // the warm engines once it trusts the format.
  build({});
  settle(*context);
  const std::string format = format_in(project);

  // On a copy: a build with a new preamble, which starts that preamble's format and check,
  // answers before they run; compared with the same builds where the new format is ruled out,
  // so none starts a check.
  const auto copy_context = std::make_shared<vask::BuildContext>(false, tex->bin_dir);
  current = copy_context;
  folder = copy;
  build({});
  settle(*copy_context);
  const std::vector<vask::Overlay> new_preamble{{"main.tex", "% another preamble\n" + saved}};
  auto began = std::chrono::steady_clock::now();
  build(new_preamble);
  const double check_answer = milliseconds_since(began);
  began = std::chrono::steady_clock::now();
  settle(*copy_context);
  const double check_after = milliseconds_since(began);
  std::vector<double> plain;
  {
    // Every format the copy holds is ruled out: the new preamble's one is trusted on disk by
    // now and would make these builds warm ones.
    const auto unchecked = std::make_shared<vask::BuildContext>(false, tex->bin_dir);
    for (const auto& entry : std::filesystem::directory_iterator(copy + "/.vask/build/formats"))
      if (entry.path().extension() == ".fmt") unchecked->formats->failed.insert(entry.path().stem().native());
    current = unchecked;
    for (int run = 0; run < runs; ++run) {
      // A text of its own each run, as the timed build had: the same text again is up to date.
      std::vector<vask::Overlay> changed = new_preamble;
      changed.front().contents += "% run " + std::to_string(run) + "\n";
      began = std::chrono::steady_clock::now();
      build(std::move(changed));
      plain.push_back(milliseconds_since(began));
    }
  }
  std::sort(plain.begin(), plain.end());
  current = context;
  folder = project;
  std::filesystem::remove_all(copy);
  if (format.empty()) {
    std::fprintf(stderr, "the precompiled preamble wasn't made\n");
    return 1;
  }

  std::vector<double> times;
  int warm = 0;
  for (int run = 0; run < runs; ++run) {
    // A pause as between two edits: the engines refilled after the last build get ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::string edited = saved;
    const std::string word = "converges";
    edited.replace(edited.find(word), word.size(), run % 2 == 0 ? "converged" : "convergent");
    const auto began = std::chrono::steady_clock::now();
    const vask::CompileResult result = build({{"main.tex", edited}});
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    if (result.warm) ++warm;
  }
  std::sort(times.begin(), times.end());
  std::printf("%.0f %d %s %.0f %.0f %.0f\n", times[times.size() / 2], warm, format.c_str(), check_answer,
              plain[plain.size() / 2], check_after);
  return 0;
}
