/*
 * Streams a ZIP archive to a file descriptor, one DEFLATE entry at a time. Starting an entry
 * writes a local header with zeroed CRC and sizes, writing feeds the compressor, and ending the
 * entry patches the real values back into that header. Finishing appends the central directory,
 * built from the records kept for the entries. Offsets are counted from the writer's own output,
 * so the archive must begin at the start of a seekable file. After a failure the caller has to
 * give up the archive, since nothing already written is undone.
 */
#include "core/submission/zip_writer.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"

namespace vask {
namespace {

// Day 1 in the low five bits, month 1 in the next four (1 << 5), year 0 above them: 32 + 1 = 0x21.
// A fixed date keeps the clock out of the archive's bytes.
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kVersionNeeded = 20;
// The high byte 3 means Unix, which tells readers to take the upper half of the external
// attributes as a file mode.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 20;
constexpr std::uint32_t kRegularFile0644 = 0100644;
constexpr std::uint64_t kLimit32 = 0xFFFFFFFFu;  // a field at this value would mean ZIP64
constexpr std::size_t kChunk = 64 * 1024;

// ZIP fields are little-endian whatever the host: 0x0021 goes out as the bytes 21 00.
void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Bit 11 says the name is UTF-8; plain ASCII names leave it clear.
std::uint16_t name_flags(std::string_view name) {
  // The first non-ASCII byte settles it for the whole name; a name that isn't valid UTF-8 leaves
  // the bit clear.
  for (unsigned char c : name)
    if (c >= 0x80) return is_valid_utf8(name) ? 0x0800 : 0;
  return 0;
}

ZipFailure refused(std::string text) { return ZipFailure{ZipFailure::Kind::Refused, std::move(text)}; }
ZipFailure system_failure(int error) { return ZipFailure{ZipFailure::Kind::System, os_error_text(error)}; }

z_stream* as_stream(void* stream) { return static_cast<z_stream*>(stream); }

}  // namespace

// Frees the compressor only. It neither finishes the archive nor closes the descriptor, so
// finish() must be called before.
ZipWriter::~ZipWriter() {
  if (stream_ != nullptr) {
    deflateEnd(as_stream(stream_));
    delete as_stream(stream_);
  }
}

ZipStatus ZipWriter::put(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    done += static_cast<std::size_t>(written);
  }
  // Counted only once all bytes are out; entry offsets and the directory's position rely on this
  // sum.
  offset_ += bytes.size();
  return Unit{};
}

// Ends the entry still open, if there is one, so callers go straight from one entry to the next.
ZipStatus ZipWriter::start_entry(std::string_view name) {
  if (open_)
    if (auto ended = end_entry(); !ended) return ended;
  if (name.empty()) return refused("an entry needs a name");
  if (name.size() > 0xFFFF) return refused("the entry name " + std::string(name.substr(0, 64)) + "... is longer than 65535 bytes");
  if (entries_.size() >= 0xFFFF) return refused("the archive would hold more than 65534 entries");
  // The entry's offset must fit the 32-bit field in the directory.
  if (offset_ >= kLimit32) return refused("the archive would grow past 4 GiB");

  Entry entry;
  entry.name = std::string(name);
  entry.offset = offset_;
  std::string header;
  put32(header, 0x04034b50);
  put16(header, kVersionNeeded);
  put16(header, name_flags(name));
  put16(header, 8);  // DEFLATE
  put16(header, kDosTime);
  put16(header, kDosDate);
  put32(header, 0);  // CRC and sizes are patched when the entry ends
  put32(header, 0);
  put32(header, 0);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, 0);  // no extra fields
  header += name;
  if (auto written = put(header); !written) return written;

  if (stream_ == nullptr) {
    stream_ = new z_stream{};
    // Raw DEFLATE: the ZIP entry carries its own CRC instead of a zlib header.
    if (deflateInit2(as_stream(stream_), 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete as_stream(stream_);
      stream_ = nullptr;
      return refused("the compressor couldn't start");
    }
  } else {
    // Keeps the allocated memory and settings but forgets the previous entry's data, so each entry
    // decompresses on its own.
    deflateReset(as_stream(stream_));
  }
  entries_.push_back(std::move(entry));
  open_ = true;
  return Unit{};
}

// Returns only when zlib has taken all of `bytes`, so no pointer into the caller's memory outlives
// the call. Without `last`, zlib may still hold back output, which makes `compressed` final only
// after the closing call.
ZipStatus ZipWriter::deflate_some(std::string_view bytes, bool last) {
  z_stream* stream = as_stream(stream_);
  std::string out(kChunk, '\0');
  Entry& entry = entries_.back();
  std::size_t given = 0;
  for (;;) {
    // zlib takes at most 4 GiB per call; hand it the input in slices.
    if (stream->avail_in == 0 && given < bytes.size()) {
      const std::size_t slice = std::min<std::size_t>(bytes.size() - given, 1u << 30);
      stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + given));
      stream->avail_in = static_cast<uInt>(slice);
      given += slice;
    }
    const bool all_given = given == bytes.size();
    stream->next_out = reinterpret_cast<Bytef*>(out.data());
    stream->avail_out = static_cast<uInt>(out.size());
    // Z_FINISH has to wait until the last slice is handed over, because no input may follow it.
    // Z_BUF_ERROR isn't a failure here: it only says there was nothing to do, as with an empty
    // write.
    const int code = deflate(stream, last && all_given ? Z_FINISH : Z_NO_FLUSH);
    if (code == Z_STREAM_ERROR) return refused("the compressor failed");
    const std::size_t produced = out.size() - stream->avail_out;
    if (produced > 0) {
      if (auto written = put(out.substr(0, produced)); !written) return written;
      entry.compressed += produced;
    }
    if (last && all_given && code == Z_STREAM_END) return Unit{};
    // Space left in the buffer shows that zlib has no more output waiting; a completely filled one
    // needs another round.
    if (!last && all_given && stream->avail_in == 0 && stream->avail_out != 0) return Unit{};
  }
}

ZipStatus ZipWriter::write(std::string_view bytes) {
  if (!open_) return refused("no entry was started");
  Entry& entry = entries_.back();
  // Checked before any byte is compressed, so the uncompressed size always fits its 32-bit header
  // field.
  if (entry.size + bytes.size() >= kLimit32)
    return ZipFailure{ZipFailure::Kind::System, "the entry " + entry.name + " reaches 4 GiB, more than an archive without ZIP64 holds"};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t slice = std::min<std::size_t>(bytes.size() - done, 1u << 30);
    // The CRC covers the uncompressed bytes and continues across calls; slices keep the length
    // within zlib's uInt.
    entry.crc = static_cast<std::uint32_t>(
        crc32(entry.crc, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(slice)));
    done += slice;
  }
  entry.size += bytes.size();
  return deflate_some(bytes, false);
}

ZipStatus ZipWriter::end_entry() {
  // Cleared before anything can fail, so a later call doesn't try to finish the same stream twice.
  open_ = false;
  if (auto flushed = deflate_some({}, true); !flushed) return flushed;
  const Entry& entry = entries_.back();
  if (entry.compressed >= kLimit32 || offset_ >= kLimit32) return refused("the archive would grow past 4 GiB");
  std::string patch;
  put32(patch, entry.crc);
  put32(patch, static_cast<std::uint32_t>(entry.compressed));
  put32(patch, static_cast<std::uint32_t>(entry.size));
  std::size_t done = 0;
  while (done < patch.size()) {
    const ssize_t written =
        ::pwrite(fd_, patch.data() + done, patch.size() - done, static_cast<off_t>(entry.offset + 14 + done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    done += static_cast<std::size_t>(written);
  }
  return Unit{};
}

// Must be the last call. With no entries it writes just the 22-byte end record, which is a valid
// empty archive.
ZipStatus ZipWriter::finish() {
  if (open_)
    if (auto ended = end_entry(); !ended) return ended;
  const std::uint64_t directory_offset = offset_;
  std::string directory;
  for (const Entry& entry : entries_) {
    put32(directory, 0x02014b50);
    put16(directory, kMadeByUnix);
    put16(directory, kVersionNeeded);
    put16(directory, name_flags(entry.name));
    put16(directory, 8);
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, entry.crc);
    put32(directory, static_cast<std::uint32_t>(entry.compressed));
    put32(directory, static_cast<std::uint32_t>(entry.size));
    put16(directory, static_cast<std::uint16_t>(entry.name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The mode belongs in the upper 16 bits: 0100644 is 0x81A4, giving 0x81A40000.
    put32(directory, kRegularFile0644 << 16);
    put32(directory, static_cast<std::uint32_t>(entry.offset));
    directory += entry.name;
  }
  // Measured before the end record joins the same buffer, since the size field covers only the
  // entry records.
  const std::uint64_t directory_size = directory.size();
  if (directory_offset + directory_size >= kLimit32) return refused("the archive would grow past 4 GiB");
  put32(directory, 0x06054b50);
  put16(directory, 0);
  put16(directory, 0);
  // The count appears twice, for this disk and for the whole archive; with a single disk they are
  // equal.
  put16(directory, static_cast<std::uint16_t>(entries_.size()));
  put16(directory, static_cast<std::uint16_t>(entries_.size()));
  put32(directory, static_cast<std::uint32_t>(directory_size));
  put32(directory, static_cast<std::uint32_t>(directory_offset));
  put16(directory, 0);  // no archive comment
  return put(directory);
}

}  // namespace vask
