// Stores many versions of one 200 KiB file with small edits and prints the time per store and
// how the stored bytes compare with the distinct versions the history keeps.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/history/history.hpp"

namespace fs = std::filesystem;

// Processor time of this process, user and system, in milliseconds: the part of a store that
// doesn't wait for the disk.
double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Processor time spent in the kernel, in milliseconds: on a busy file system, creating and
// deleting files can cost more than all of the store's own work.
double system_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1e3;
}

// What one flush of a new 200 KiB file costs on this disk: every new version's object is
// flushed before the index names it, so this is the floor of a store's time.
double flush_cost_ms(const fs::path& folder, const std::string& text, int index) {
  const auto path = folder / ("flush-" + std::to_string(index));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
  const auto before = std::chrono::steady_clock::now();
  ::fdatasync(fd);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  ::close(fd);
  fs::remove(path);
  return ms;
}

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string pattern = (fs::temp_directory_path() / "vask-history-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  vask::HistoryLocation location{fs::path(pattern) / "history" / "bench", "/bench/paper"};
  fs::create_directories(location.folder);

  std::string text;
  while (text.size() < 200 * 1024) text += "Line " + std::to_string(text.size()) + " of the thesis text, with words.\n";
  text.resize(200 * 1024);

  std::uint64_t now = 1'700'000'000'000;
  double slowest = 0;
  // The floor is sampled among the snapshots (one flush every 50, outside their time), so that
  // both see the same load on a shared disk.
  double flush_total = 0;
  int flushes = 0;
  double flush_time = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_ms();
  const double system_start = system_ms();
  for (int i = 0; i < count; ++i) {
    // A small edit somewhere in the file, as a save after typing would bring.
    const std::string edit = "edit " + std::to_string(i);
    text.replace((static_cast<std::size_t>(i) * 7919) % (text.size() - edit.size()), edit.size(), edit);
    const auto before = std::chrono::steady_clock::now();
    auto stored = vask::store_snapshot(location, "main.tex", text, vask::SnapshotReason::save, now);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    if (ms > slowest) slowest = ms;
    if (!stored) {
      std::fprintf(stderr, "store %d failed: %s\n", i, stored.error().message().c_str());
      return 1;
    }
    now += 2000;
    if (i % 50 == 0) {
      const auto flush_start = std::chrono::steady_clock::now();
      const double ms = flush_cost_ms(pattern, text, i);
      if (ms < 0) return 1;
      flush_total += ms;
      ++flushes;
      flush_time += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - flush_start).count();
    }
  }
  const double total =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() - flush_time;
  const double cpu = cpu_ms() - cpu_start;
  const double system = system_ms() - system_start;

  auto index = vask::history_index(location.folder);
  std::set<std::string> objects;
  std::uint64_t distinct = 0;
  for (const auto& entry : index->entries)
    if (entry.object && objects.insert(*entry.object).second) distinct += entry.size;
  std::uint64_t stored_bytes = 0;
  for (const auto& file : fs::directory_iterator(location.folder / "objects")) stored_bytes += file.file_size();
  const auto index_bytes = fs::file_size(location.folder / "index.json");

  std::printf("snapshots: %d of %zu bytes\n", count, text.size());
  std::printf("time per snapshot: %.3f ms (slowest %.3f ms), of which processor time %.3f ms (%.3f ms in the kernel)\n",
              total / count, slowest, cpu / count, system / count);
  std::printf("entries kept: %zu, distinct versions kept: %zu (%llu bytes)\n", index->entries.size(),
              objects.size(), static_cast<unsigned long long>(distinct));
  std::printf("objects on disk: %llu bytes (%.4f of the distinct versions), index %llu bytes\n",
              static_cast<unsigned long long>(stored_bytes), distinct ? double(stored_bytes) / double(distinct) : 0.0,
              static_cast<unsigned long long>(index_bytes));
  const double flush = flush_total / flushes;
  const double ratio = flush > 0 ? (total / count) / flush : 0;
  std::printf("one flush of a new %zu-byte file on this disk: %.3f ms (mean of %d, among the snapshots)\n", text.size(),
              flush, flushes);
  std::printf("snapshot against its flush floor: %.2fx (target <= 5x)\n", ratio);
  fs::remove_all(pattern);
  return 0;
}
