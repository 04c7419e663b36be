// Times read_git_status on a repository: prints the median of the given number of runs in ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/git/status.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int runs = std::atoi(argv[2]);
  vask::git::GitContext context{"/usr/bin/git", argv[1]};
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto status = vask::git::read_git_status(context);
    const auto end = std::chrono::steady_clock::now();
    // The repository must show exactly 200 changes, so a missing status or a differently prepared
    // repository ends the run with 1 instead of printing a time for other work.
    if (!status || !*status || (*status)->changes.size() != 200) {
      std::fprintf(stderr, "unexpected status\n");
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  // For an even count this is the upper of the two middle times: with 4 runs, index 2, the third
  // smallest.
  std::printf("%.1f\n", times[times.size() / 2]);
}
