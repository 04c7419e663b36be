/*
 * Writes each case's bytes to a log file, reads them back under a byte limit and checks both the
 * text and the flag for a cut.
 */
#include "core/build/build_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::TempFolder;

TEST(ReadBuildLog, KeepsEveryLogAndCutsOnlyLongOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t limit;
    std::string text;
    bool cut;
  };
  // In the cut case the log has 36 bytes against a limit of 16. The kept lines take 6 and 5 bytes,
  // so the inserted line reports 36 - 11 = 25.
  const Case cases[] = {
      {"plain", "This is pdfTeX\n! Undefined control sequence.\n", 100,
       "This is pdfTeX\n! Undefined control sequence.\n", false},
      // pdfTeX writes the bytes of T1 letters of overfull-box excerpts as they are.
      {"8-bit bytes", "[]\\T1/cmr/m/n/10 caf\xe9 \n! Undefined control sequence.\n", 100,
       "[]\\T1/cmr/m/n/10 caf\xEF\xBF\xBD \n! Undefined control sequence.\n", false},
      {"cut between whole lines", "first\nsecond line\nmiddle\nthird\nlast\n", 16,
       "first\n[Vask left out 25 bytes of this log here.]\nlast\n", true},
      {"missing", "", 100, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const auto path = temp.path() / "main.log";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the read. The missing case leaves its fresh folder empty.
    if (std::string(c.name) != "missing") std::ofstream(path, std::ios::binary) << c.bytes;
    const BuildLog log = read_build_log(path, c.limit);
    EXPECT_EQ(log.text, c.text);
    EXPECT_EQ(log.cut, c.cut);
  }
}

}  // namespace
}  // namespace vask
