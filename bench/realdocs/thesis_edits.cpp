// Builds a project the way the editor does until a kept-warm engine typesets it, then times the
// build after each of a run of one-word edits of its main file (sent as an unsaved buffer, as
// the editor sends it). Prints one line per edit: milliseconds, then "warm" or "plain".
//   thesis_edits <project folder> <edits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/build/compile.hpp"
#include "core/build/tex.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: thesis_edits <project folder> <edits>\n");
    return 2;
  }
  const std::string project = argv[1];
  const int edits = std::atoi(argv[2]);
  const auto tex = vask::detect_tex_distribution();
  if (!tex) {
    std::fprintf(stderr, "TeX Live wasn't found on this computer.\n");
    return 1;
  }
  std::ifstream in(project + "/main.tex");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string saved = buffer.str();
  const std::string word = "converges";
  if (saved.find(word) == std::string::npos) {
    std::fprintf(stderr, "main.tex has no \"%s\" to edit\n", word.c_str());
    return 1;
  }

  vask::BuildContext context(false, tex->bin_dir);
  auto build = [&](std::vector<vask::Overlay> overlays) {
    vask::CompileRequest request{project, "main.tex", std::move(overlays), vask::TexEngine::pdflatex};
    auto result = vask::run_compile_request(context, std::move(request), false, [] {});
    if (!result || result->status != "success") {
      std::fprintf(stderr, "build failed: %s\n", result ? result->console.c_str() : result.error().message.c_str());
      std::exit(1);
    }
    return *result;
  };
  const auto settle = [&] {
    for (int i = 0; i < 2400; ++i) {
      {
        std::lock_guard hold(context.formats->lock);
        if (context.formats->building.empty() && context.formats->checking.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  // Untimed: the first builds make and check the precompiled preamble and fill the pool.
  bool warm = false;
  for (int run = 0; run < 8 && !warm; ++run) {
    warm = build({}).warm;
    settle();
  }
  if (!warm) {
    std::fprintf(stderr, "no build was typeset by a kept-warm engine\n");
    return 1;
  }

  for (int run = 0; run < edits; ++run) {
    // A pause as between two edits: the engine refilled after the last build gets ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::string edited = saved;
    edited.replace(edited.find(word), word.size(), run % 2 == 0 ? "converged" : "convergent");
    const auto began = std::chrono::steady_clock::now();
    const vask::CompileResult result = build({{"main.tex", edited}});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    std::printf("%.0f %s\n", ms, result.warm ? "warm" : "plain");
  }
  return 0;
}
