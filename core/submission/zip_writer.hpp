// A ZIP writer for archives whose every entry is fixed: DEFLATE at level 6, the earliest MS-DOS
// date, a regular file of mode 0644, no extra fields and no ZIP64, so that the same entries
// always give the same bytes. It writes to an open, empty, seekable file and patches each local
// header once its entry is done, so no entry needs a data descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vask {

struct ZipFailure {
  enum class Kind {
    Refused,  // the format can't hold it (a name too long, too many entries, past 4 GiB)
    System,   // a write to the file failed
  };
  Kind kind = Kind::Refused;
  std::string text;  // Refused: the writer's description; System: the system's error text
};

using ZipStatus = Result<Unit, ZipFailure>;

// One thread at a time. The caller owns and closes the descriptor after finish().
class ZipWriter {
 public:
  explicit ZipWriter(int fd) : fd_(fd) {}
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  // Ends the entry before, if any, and writes the local header of a new one.
  ZipStatus start_entry(std::string_view name);
  // Compresses and writes bytes of the current entry; may be called several times.
  ZipStatus write(std::string_view bytes);
  // Ends the last entry and writes the central directory and the end record.
  ZipStatus finish();

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };

  ZipStatus end_entry();
  ZipStatus deflate_some(std::string_view bytes, bool last);
  ZipStatus put(const std::string& bytes);

  int fd_;
  std::uint64_t offset_ = 0;
  std::vector<Entry> entries_;
  void* stream_ = nullptr;  // the z_stream of the open entry
  bool open_ = false;
};

}  // namespace vask
