// Times the picture renderer on a 20-node TikZ picture with an article preamble: an edit of
// the picture on a warm context, the first picture of a new preamble (which builds its
// format), an unchanged request answered from the cache, and how soon a superseded render's
// process group is gone. The reference is plain pdflatex in DVI mode and dvisvgm on the same
// snippet.tex, timed in the same run. Prints the medians and the ratios with their targets.
//   pictures_render <scratch folder> <runs>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.hpp"
#include "core/build/tex.hpp"
#include "core/pictures/document.hpp"
#include "core/pictures/render.hpp"

namespace fs = std::filesystem;
using Clock = vask::bench::Clock;
using vask::bench::median;
using vask::bench::millis_since;

namespace {

std::string picture(int variant) {
  std::string body = "\\begin{tikzpicture}\n";
  for (int i = 0; i < 20; ++i) {
    body += "\\node[draw,circle] (n" + std::to_string(i) + ") at (" + std::to_string(i % 5 * 1.5) + "," +
            std::to_string(i / 5 * 1.5) + ") {" + std::to_string(i + variant) + "};\n";
    if (i > 0) body += "\\draw[->] (n" + std::to_string(i - 1) + ") -- (n" + std::to_string(i) + ");\n";
  }
  return body + "\\vaskreport{n0,n19}\n\\end{tikzpicture}";
}

std::string preamble_with(int variant) {
  return "\\documentclass[11pt]{article}\n\\usepackage{tikz}\n\\usetikzlibrary{arrows.meta,positioning}\n"
         "\\newcommand\\benchvariant{" + std::to_string(variant) + "}\n";
}

void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

vask::SnippetResult render(vask::SnippetContext& context, const fs::path& project, const std::string& slot,
                           const std::string& preamble, const std::string& body) {
  auto result = vask::render_snippet(
      context, vask::SnippetRequest{project.native(), "main.tex", vask::TexEngine::pdflatex, slot, preamble + "\\begin{document}\n", body});
  if (result.status != vask::SnippetStatus::rendered)
    fail("the picture in slot " + slot + " didn't render: " +
         (result.errors.empty() ? std::string() : result.errors[0].message));
  return result;
}

// Plain pdflatex to DVI and dvisvgm on the same document, in a folder of its own.
double reference_run(const fs::path& bin, const fs::path& folder, const std::string& source) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "snippet.tex") << source;
  const std::string command = "cd '" + folder.native() + "' && '" + (bin / "pdflatex").native() +
                              "' -output-format=dvi -interaction=nonstopmode -halt-on-error snippet.tex >/dev/null 2>&1 && '" +
                              (bin / "dvisvgm").native() +
                              "' --no-fonts --bbox=papersize --precision=3 --output=%f.svg snippet.dvi >/dev/null 2>&1";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) fail("the reference run failed");
  return millis_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: pictures_render <scratch folder> <runs>");
  const fs::path scratch = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  const auto tex = vask::detect_tex_distribution();
  if (!tex) fail("TeX Live wasn't found on this computer.");
  if (!vask::dvisvgm_available(tex->bin_dir)) fail("dvisvgm isn't installed.");
  const fs::path project = scratch / "project";
  // New preambles go to a project of their own, so that pruning their formats never takes the
  // warm context's format away.
  const fs::path other_project = scratch / "other";
  for (const auto& folder : {project, other_project}) {
    fs::create_directories(folder);
    std::ofstream(folder / "main.tex") << preamble_with(0) << "\\begin{document}\n\\end{document}\n";
  }

  std::vector<double> reference, warm, first, cached, superseded;
  vask::SnippetContext context(tex->bin_dir);
  render(context, project, "warm-up", preamble_with(0), picture(-1));  // builds the format
  int variant = 0;
  for (int run = 0; run < runs; ++run) {
    const std::string body = picture(++variant);
    const std::string prefix = vask::document_prefix(preamble_with(0), vask::SnippetPlan{});
    reference.push_back(reference_run(tex->bin_dir, scratch / "reference", vask::snippet_source(prefix, body)));

    auto start = Clock::now();
    render(context, project, "edit", preamble_with(0), body);
    warm.push_back(millis_since(start));

    start = Clock::now();
    const auto again = render(context, project, "edit", preamble_with(0), body);
    cached.push_back(millis_since(start));
    if (!again.cached) fail("the unchanged request wasn't answered from the cache");

    start = Clock::now();
    render(context, other_project, "new-preamble", preamble_with(1000 + run), body);
    first.push_back(millis_since(start));

    // A picture that never finishes, superseded while its engine runs.
    auto stuck = std::async(std::launch::async, [&] {
      return vask::render_snippet(context, vask::SnippetRequest{project.native(), "main.tex", vask::TexEngine::pdflatex,
                                                                "stuck", preamble_with(0) + "\\begin{document}\n",
                                                                "\\def\\spin{\\spin}\\spin % " + std::to_string(run)});
    });
    pid_t group = 0;
    for (int i = 0; i < 20000 && group == 0; ++i) {
      {
        std::lock_guard hold(context.slots_lock);
        if (auto it = context.processes.find("stuck"); it != context.processes.end()) group = it->second.group->id();
      }
      if (group == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (group == 0) fail("the stuck picture's engine never started");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    start = Clock::now();
    vask::claim_slot(context, "stuck");
    while (::kill(-group, 0) == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    superseded.push_back(millis_since(start));
    if (stuck.get().status != vask::SnippetStatus::cancelled) fail("the superseded picture wasn't cancelled");
  }

  const double ref = median(reference);
  std::printf("plain pdflatex (DVI) + dvisvgm, same snippet.tex:  %.0f ms\n", ref);
  std::printf("edit -> new SVG, warm context:                     %.0f ms\n", median(warm));
  std::printf("first picture of a new preamble (format build):    %.0f ms\n", median(first));
  std::printf("unchanged re-request:                              %.2f ms (target at most 10 ms)\n", median(cached));
  std::printf("superseded group gone after the claim:             %.2f ms (target at most 50 ms)\n", median(superseded));
  std::printf("ratio warm edit / plain:                           %.2f (target at most 0.7)\n", median(warm) / ref);
  std::printf("ratio new preamble / plain:                        %.2f (target at most 2.5)\n", median(first) / ref);
  return 0;
}
