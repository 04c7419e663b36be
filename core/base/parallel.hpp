// Work over many independent items (files to read or remove) shared by a few threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vask {

// Calls `work(i)` for every i below `count`, on up to `threads` threads (this one among them),
// each taking the next index. With no thread to spare, this one does it all.
template <typename Work>
void for_each_index_on_threads(std::size_t count, unsigned threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  const auto take = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::jthread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(take);
  } catch (const std::system_error&) {
  }
  take();
}

}  // namespace vask
