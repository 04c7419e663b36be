// Times `export_diagram` on a 60-node flowchart as the editor exports it: the first export of
// the process (which sets up the fonts) and the median of later ones. The floor is writing the
// same PDF's bytes through the same temporary-and-rename writer, in the same run; a two-node
// diagram stands beside it. Prints the figures and the ratios with their targets.
//   diagram_export <scratch folder> <flow-60.svg> <flow-2.svg> <runs>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "core/base/atomic_file.hpp"
#include "core/pictures/diagram.hpp"

namespace fs = std::filesystem;
using Clock = vask::bench::Clock;
using vask::bench::median;
using vask::bench::millis_since;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double timed_export(const fs::path& root, const std::string& output, const std::string& svg) {
  const auto start = Clock::now();
  if (auto done = vask::export_diagram(root, output, svg); !done) fail("the export failed: " + done.error().message);
  return millis_since(start);
}

const char* met(bool ok) { return ok ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) fail("usage: diagram_export <scratch folder> <flow-60.svg> <flow-2.svg> <runs>");
  const fs::path root = fs::path(argv[1]) / "project";
  fs::create_directories(root / "diagrams");
  const std::string big = read(argv[2]);
  const std::string small = read(argv[3]);
  const int runs = std::max(3, std::atoi(argv[4]));

  const double first = timed_export(root, "diagrams/flow.pdf", big);
  std::vector<double> later, tiny, floor;
  const std::string pdf = read(root / "diagrams/flow.pdf");
  for (int run = 0; run < runs; ++run) {
    later.push_back(timed_export(root, "diagrams/flow.pdf", big));
    tiny.push_back(timed_export(root, "diagrams/tiny.pdf", small));
    const auto start = Clock::now();
    if (!vask::replace_file_bytes(root / "diagrams/copy.pdf", pdf)) fail("the floor write failed");
    floor.push_back(millis_since(start));
  }
  const double median_later = median(later);
  std::printf("diagrams: diagram_export of a 60-node flowchart (%zu bytes of SVG, %zu of PDF), first of the process: %.1f ms (target <= 1500 ms, %s)\n",
              big.size(), pdf.size(), first, met(first <= 1500));
  std::printf("diagrams: diagram_export of the same, later, median of %d: %.1f ms (target <= 100 ms, %s); floor, writing its PDF bytes: %.2f ms, %.1fx; a 2-node diagram: %.1f ms\n",
              runs, median_later, met(median_later <= 100), median(floor), median_later / std::max(median(floor), 0.01), median(tiny));
  return 0;
}
