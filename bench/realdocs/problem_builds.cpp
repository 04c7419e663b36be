// Builds a project the way the editor does until a kept-warm engine typesets it, and writes the
// result of the last plain build and of the warm build, as the front end receives them.
//   problem_builds <project folder> <plain.json> <warm.json>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/build/compile.hpp"
#include "core/build/tex.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: problem_builds <project folder> <plain.json> <warm.json>\n");
    return 2;
  }
  const auto tex = vask::detect_tex_distribution();
  if (!tex) {
    std::fprintf(stderr, "TeX Live wasn't found on this computer.\n");
    return 1;
  }
  vask::BuildContext context(false, tex->bin_dir);
  const auto write = [](const char* path, const vask::CompileResult& result) {
    auto json = vask::encode_compile_result(result);
    if (!json) return false;
    std::ofstream(path) << json->dump();
    return true;
  };
  // The first builds make and check the precompiled preamble; a build with it fills the pool.
  bool wrote_plain = false;
  for (int build = 0; build < 8; ++build) {
    vask::CompileRequest request{argv[1], "main.tex", {}, vask::TexEngine::pdflatex};
    auto result = vask::run_compile_request(context, std::move(request), false, [] {});
    if (!result) {
      std::fprintf(stderr, "build failed: %s\n", result.error().message.c_str());
      return 1;
    }
    if (result->warm) return write(argv[3], *result) && wrote_plain ? 0 : 1;
    wrote_plain = write(argv[2], *result);
    for (int i = 0; i < 2400; ++i) {
      {
        std::lock_guard hold(context.formats->lock);
        if (context.formats->building.empty() && context.formats->checking.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::fprintf(stderr, "no build was typeset by a kept-warm engine\n");
  return 1;
}
