/*
 * Checks the bounded file readers against real files: what they return, which refusal they give,
 * and that they come back at all when nothing will ever feed the path. Tests that need files make
 * them in a temporary folder of their own, so no test depends on another's files or order. Tables
 * of cases drive most of the checks, with SCOPED_TRACE naming the failing row. Results carry
 * either the bytes or an error, so success is asserted before a value is compared in the table
 * loops.
 */
#include "core/base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "core/base/atomic_file.hpp"
#include "tests/support/fifo.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Kind = FileReadRefusal::Kind;

// The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so a
// reader called on the next line finds all the bytes.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The limit is inclusive: with 16 as the limit, 16 bytes are read and 17 are refused as too_large.
// An empty file is a success with no bytes, not a refusal.
TEST(ReadRegularFile, ReadsSmallFilesAndRefusesTheRestWithoutBlocking) {
  TempFolder temp;
  write(temp.path() / "small.tex", "hello");
  write(temp.path() / "empty.tex", "");
  write(temp.path() / "exact.tex", std::string(16, 'x'));
  write(temp.path() / "big.tex", std::string(17, 'x'));
  // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the test
  // here instead of failing it.
  ASSERT_EQ(::mkfifo((temp.path() / "pipe.tex").c_str(), 0600), 0);
  fs::create_directory(temp.path() / "folder.tex");
  // A sparse file far over the limit: refused from its size, not by reading it.
  {
    const int fd = ::open((temp.path() / "huge.tex").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The shift has to be done in off_t: 1 << 40 doesn't fit a 32-bit int.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
    ::close(fd);
  }

  struct Case {
    const char* name;
    // No value means the read must be refused; kind and error are compared only then, so their
    // entries in the successful rows are fillers.
    std::optional<std::string> bytes;
    Kind kind;
    int error;
  };
  // A folder and a pipe are refused differently: the folder as a system error with EISDIR, the
  // pipe as not_regular with error 0.
  const Case cases[] = {
      {"small.tex", "hello", Kind::system, 0},
      {"empty.tex", "", Kind::system, 0},
      {"exact.tex", std::string(16, 'x'), Kind::system, 0},
      {"big.tex", std::nullopt, Kind::too_large, 0},
      {"huge.tex", std::nullopt, Kind::too_large, 0},
      {"pipe.tex", std::nullopt, Kind::not_regular, 0},
      {"folder.tex", std::nullopt, Kind::system, EISDIR},
      {"missing.tex", std::nullopt, Kind::system, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_regular_file(temp.path() / c.name, 16);
    const auto bytes = read_regular_file_bytes(temp.path() / c.name, 16);
    if (c.bytes) {
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(*read, *c.bytes);
      ASSERT_TRUE(bytes.ok());
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.bytes);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().kind, c.kind);
      EXPECT_EQ(read.error().error, c.error);
      ASSERT_FALSE(bytes.ok());
      EXPECT_EQ(bytes.error().kind, c.kind);
    }
  }
}

// The buffer is sized from fstat; a file with more bytes than its size says (here a kernel
// file whose size reads 0) is still read whole, and still held to the limit.
TEST(ReadRegularFile, ReadsPastTheSizeFstatGave) {
  std::ifstream stream("/proc/self/mountinfo", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // The capped read below proves something only if the file really holds more than its limit of 16
  // bytes.
  ASSERT_GT(expected.size(), 16u);
  const auto text = read_regular_file("/proc/self/mountinfo", 1 << 24);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, expected);
  const auto bytes = read_regular_file_bytes("/proc/self/mountinfo", 1 << 24);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
  // With a reported size of 0 the limit can't be enforced from fstat, so the bytes must be counted
  // as they arrive.
  const auto capped = read_regular_file_bytes("/proc/self/mountinfo", 16);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().kind, Kind::too_large);
}

TEST(ReadFileExcerpt, ReadsOnlyTheEndsOfALongFile) {
  TempFolder temp;
  write(temp.path() / "short.log", "abcdef");
  write(temp.path() / "long.log", "0123456789abcdefghij");
  {
    // 1 TiB with text only at its ends: reading it whole could not finish here.
    const int fd = ::open((temp.path() / "sparse.log").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    // Ending exactly at 1 << 40 fixes the file's size, from which the last row's left_out is
    // worked out.
    ASSERT_EQ(::pwrite(fd, "tail", 4, (off_t{1} << 40) - 4), 4);
    ::close(fd);
  }
  struct Case {
    const char* name;
    std::uint64_t limit;
    std::string head, tail;
    std::uint64_t left_out;
  };
  // A file that fits the limit comes back whole in head. Otherwise head gets half the limit,
  // rounded down, and tail the rest: a limit of 9 on 20 bytes gives 4 and 5, leaving out 11.
  const Case cases[] = {
      {"short.log", 6, "abcdef", "", 0},
      {"long.log", 8, "0123", "ghij", 12},
      {"long.log", 9, "0123", "fghij", 11},
      {"sparse.log", 8, "head", "tail", (std::uint64_t{1} << 40) - 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
    const auto excerpt = read_file_excerpt(temp.path() / c.name, c.limit);
    ASSERT_TRUE(excerpt.ok());
    EXPECT_EQ(excerpt->head, c.head);
    EXPECT_EQ(excerpt->tail, c.tail);
    EXPECT_EQ(excerpt->left_out, c.left_out);
  }
  ASSERT_EQ(::mkfifo((temp.path() / "pipe.log").c_str(), 0600), 0);
  EXPECT_FALSE(read_file_excerpt(temp.path() / "pipe.log", 8).ok());
}

// Every way the program reads a file refuses a named pipe at once: a project or card folder may
// hold one, and a reader waiting on it would hold a worker of the shared pool for good.
TEST(FileReaders, RefuseANamedPipeWithoutWaitingForAWriter) {
  TempFolder temp;
  const fs::path pipe = temp.path() / "pipe.pdf";
  testing::make_fifo(pipe);
  struct Case {
    const char* reader;
    std::function<bool()> refused;
  };
  // read_file_if_readable gives no reason, so its row can check only that nothing came back; in
  // the open_for_reading row, errno is looked at only after the call has failed.
  const Case cases[] = {
      {"read_file_bytes", [&] { return read_file_bytes(pipe).error() == EINVAL; }},
      {"read_file_if_readable", [&] { return !read_file_if_readable(pipe); }},
      {"read_file_bytes_no_link", [&] { return read_file_bytes_no_link(pipe).error() == EINVAL; }},
      {"open_for_reading", [&] { return open_for_reading(pipe) < 0 && errno == EINVAL; }},
      {"replace_file_copy", [&] { return replace_file_copy(temp.path() / "copy.pdf", pipe).error() == EINVAL; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    bool refused = false;
    // Returning in time isn't enough: refused starts false and is set inside the timed call, so a
    // reader that returns with the wrong result still fails the next check.
    EXPECT_TRUE(testing::returns_without_a_writer(pipe, [&] { refused = c.refused(); }));
    EXPECT_TRUE(refused);
  }
  // A refused source must not leave an empty or partial copy at the target.
  EXPECT_FALSE(fs::exists(temp.path() / "copy.pdf"));
}

// The six-byte file is refused at a limit of 5 and read at 6. Links are followed by default in
// read_regular_file, and refused with ELOOP when FileLinks::refuse is passed.
TEST(FileReaders, HoldEveryReadToItsLimitAndRefuseALinkWhenAsked) {
  TempFolder temp;
  write(temp.path() / "a.tex", "abcdef");
  fs::create_symlink(temp.path() / "a.tex", temp.path() / "link.tex");
  EXPECT_EQ(read_file_bytes(temp.path() / "a.tex", 5).error(), EFBIG);
  EXPECT_EQ(*read_file_bytes(temp.path() / "a.tex", 6), "abcdef");
  EXPECT_FALSE(read_file_if_readable(temp.path() / "a.tex", 5));
  EXPECT_EQ(*read_regular_file(temp.path() / "link.tex", 16), "abcdef");
  const auto refused = read_regular_file(temp.path() / "link.tex", 16, FileLinks::refuse);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error, ELOOP);
  EXPECT_EQ(read_file_bytes_no_link(temp.path() / "link.tex").error(), ELOOP);
}

}  // namespace
}  // namespace vask
