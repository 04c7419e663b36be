/*
 * Turns a log file into valid UTF-8 text: whole when it fits the limit, else its beginning and end
 * joined by a line that tells how many bytes are missing. A file that can't be read gives a
 * default BuildLog, with no error passed on.
 */
#include "core/build/build_log.hpp"

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"

namespace vask {

BuildLog read_build_log(const std::filesystem::path& path, std::uint64_t limit) {
  auto excerpt = read_file_excerpt(path, limit);
  if (!excerpt) return {};
  BuildLog log;
  if (excerpt->left_out == 0 && excerpt->tail.empty()) {
    log.text = to_utf8_lossy(excerpt->head);
    return log;
  }
  // Partial lines at the cut would read as problems that the engine never wrote.
  std::string_view head = excerpt->head;
  std::string_view tail = excerpt->tail;
  std::uint64_t left_out = excerpt->left_out;
  // A head of "ab\ncd" keeps 3 bytes and adds 2 to the count; a head without a newline is kept
  // whole.
  if (const auto end = head.rfind('\n'); end != std::string_view::npos) {
    left_out += head.size() - (end + 1);
    head = head.substr(0, end + 1);
  }
  if (const auto start = tail.find('\n'); start != std::string_view::npos) {
    left_out += start + 1;
    tail.remove_prefix(start + 1);
  }
  log.cut = true;
  log.text.reserve(head.size() + tail.size() + 96);
  log.text += to_utf8_lossy(head);
  log.text += "[Vask left out " + std::to_string(left_out) + " bytes of this log here.]\n";
  log.text += to_utf8_lossy(tail);
  return log;
}

}  // namespace vask
