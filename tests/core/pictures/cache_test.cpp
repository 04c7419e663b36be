/*
 * Tests how rendered snippets are kept, on disk and in memory, and how old ones are dropped. On
 * disk a result becomes a JSON entry plus a copy of its PDF under the same key, which
 * read_cache_entry reads back; the prune functions then remove the oldest files by modification
 * time. The tests work in a temporary folder of their own and set file times by hand, so the age
 * order doesn't depend on how fast files are written.
 */
#include "core/pictures/cache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

// Files whose modification times rise with their number.
void write_dated(const TempFolder& temp, const std::string& folder, const std::vector<std::string>& names) {
  // One second per file, counted from 1000, gives each name its own time, so there are no ties and
  // the first name in the list is the oldest.
  int second = 1000;
  for (const auto& name : names) {
    const fs::path file = temp.write(folder + "/" + name, "x");
    const struct timespec times[2] = {{second, 0}, {second, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
    ++second;
  }
}

// Looks at the path itself and doesn't follow links, so a link whose target is gone still counts
// as present. The error_code form gives an answer for a missing path instead of throwing.
bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

SnippetResult rendered(std::optional<std::string> svg, std::optional<std::string> pdf) {
  SnippetResult result;
  result.status = SnippetStatus::rendered;
  result.svg = std::move(svg);
  result.pdf = std::move(pdf);
  result.marks = {"o:0,0", "sw:-1,-1"};
  return result;
}

TEST(StoreSnippetCache, WritesTheEntryAndTheCopyOfThePdf) {
  TempFolder temp;
  const fs::path cache = temp.path() / "snippets/cache";
  const fs::path built = temp.write("work/snippet.pdf", "%PDF-1.5 picture");

  struct Case {
    std::string name;
    SnippetResult result;
    std::optional<std::string> pdf;
    std::optional<std::string> entry;  // nullopt: no entry file
  };
  // The entry holds only a flag for the PDF, while the returned result carries its path, relative
  // as "snippets/cache/k.pdf" although the cache folder is given as an absolute path. In the last
  // case the source PDF doesn't exist: the result comes back without a PDF, and no entry may claim
  // one.
  const std::vector<Case> cases = {
      {"svg only", rendered("<svg/>", std::nullopt), std::nullopt,
       R"({"svg":"<svg/>","pdf":false,"marks":["o:0,0","sw:-1,-1"]})"},
      {"pdf only", rendered(std::nullopt, built.native()), "snippets/cache/k.pdf",
       R"({"svg":null,"pdf":true,"marks":["o:0,0","sw:-1,-1"]})"},
      {"a pdf that can't be copied leaves no entry", rendered(std::nullopt, (temp.path() / "gone.pdf").native()),
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the key "k", so files left by the case before would pass for this one's.
    fs::remove_all(cache);
    const SnippetResult stored = store_snippet_cache(cache, "k", c.result);
    EXPECT_EQ(stored.pdf, c.pdf);
    EXPECT_EQ(stored.svg, c.result.svg);
    EXPECT_EQ(stored.marks, c.result.marks);
    EXPECT_EQ(present(cache / "k.json"), c.entry.has_value());
    if (c.entry) EXPECT_EQ(read_file(cache / "k.json"), *c.entry);
    EXPECT_EQ(present(cache / "k.pdf"), c.pdf.has_value());
    if (c.pdf) EXPECT_EQ(read_file(cache / "k.pdf"), "%PDF-1.5 picture");
    if (c.entry) {
      auto entry = read_cache_entry(cache, "k");
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->pdf, c.pdf.has_value());
    }
  }
  // The PDF is copied, not moved: the built file must outlive the store.
  EXPECT_TRUE(present(built));
}

TEST(StoreSnippetCache, AnswersWithoutPdfWhenTheCacheFolderCantBeMade) {
  TempFolder temp;
  // A plain file named "snippets" blocks the folder of that name, so snippets/cache can't be
  // created. The result stays rendered and loses only its PDF.
  temp.write("snippets", "a file where the folder should be");
  const fs::path built = temp.write("work/snippet.pdf", "%PDF");
  const SnippetResult stored = store_snippet_cache(temp.path() / "snippets/cache", "k", rendered(std::nullopt, built.native()));
  EXPECT_FALSE(stored.pdf);
  EXPECT_EQ(stored.status, SnippetStatus::rendered);
}

TEST(PruneCacheFolder, KeepsTheNewestFourHundredRegularFiles) {
  TempFolder temp;
  std::vector<std::string> names;
  // 401 files, one over the limit, with both extensions mixed: they share a single limit of 400,
  // so only the oldest, f1000.pdf, has to go.
  for (int i = 0; i < 401; ++i) names.push_back("f" + std::to_string(1000 + i) + (i % 2 ? ".json" : ".pdf"));
  write_dated(temp, "cache", names);
  temp.folder("cache/a-folder");
  // The link is newer than the dated files. If it took one of the 400 places, names[1] would be
  // removed too. Its target is the file that gets pruned, so it is left dangling and must still be
  // there.
  fs::create_symlink(temp.path() / "cache" / names[0], temp.path() / "cache/a-link");
  prune_cache_folder(temp.path() / "cache");
  EXPECT_FALSE(present(temp.path() / "cache" / names[0]));
  EXPECT_TRUE(present(temp.path() / "cache" / names[1]));
  EXPECT_TRUE(present(temp.path() / "cache/a-folder"));
  EXPECT_TRUE(present(temp.path() / "cache/a-link"));
  // With 400 regular files left, a second run must remove nothing.
  prune_cache_folder(temp.path() / "cache");
  EXPECT_TRUE(present(temp.path() / "cache" / names[1]));
}

TEST(PruneFormats, KeepsTheNewestSixFormats) {
  TempFolder temp;
  // Seven names count as formats: a, c, d, e, f, g and i, so only a.fmt goes. ".fmt" has no
  // extension and "b.FMT" differs in case; both are older than c.fmt, yet they stay and take none
  // of the six places.
  write_dated(temp, "formats", {"a.fmt", ".fmt", "b.FMT", "c.fmt", "d.fmt", "e.fmt", "f.fmt", "g.fmt", "h.log", "i.fmt"});
  prune_formats(temp.path() / "formats");
  EXPECT_FALSE(present(temp.path() / "formats/a.fmt"));
  for (const char* kept : {".fmt", "b.FMT", "c.fmt", "d.fmt", "e.fmt", "f.fmt", "g.fmt", "h.log", "i.fmt"})
    EXPECT_TRUE(present(temp.path() / "formats" / kept)) << kept;
}

std::string gzip_of(const fs::path& scratch, const std::string& bytes) {
  gzFile out = ::gzopen(scratch.c_str(), "wb1");
  ::gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
  ::gzclose(out);
  // Read only after gzclose, which writes out the data zlib still holds.
  return read_file(scratch);
}

TEST(ExpandFormat, KeepsTheFormatsPlainBytesOnlyWhenItInflatesWhole) {
  const std::string plain = "W2TX" + std::string(100000, 'f') + "end";
  TempFolder temp;
  const std::string compressed = gzip_of(temp.path() / "scratch.gz", plain);
  struct Case {
    const char* name;
    std::string on_disk;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"compressed", compressed, plain},
      {"already plain", plain, plain},
      {"cut short", compressed.substr(0, compressed.size() / 2), compressed.substr(0, compressed.size() / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path format = temp.write(std::string("formats/") + c.name + ".fmt", c.on_disk);
    expand_format(format);
    EXPECT_EQ(read_file(format), c.after);
  }
  // A missing format must not be created by the attempt to expand it.
  expand_format(temp.path() / "formats/missing.fmt");
  EXPECT_FALSE(present(temp.path() / "formats/missing.fmt"));
  // Catches working files left beside the formats, also after the case that fails to inflate. The
  // scratch file lies outside this folder for that reason.
  for (const auto& entry : fs::directory_iterator(temp.path() / "formats"))
    EXPECT_TRUE(entry.path().extension() == ".fmt") << entry.path();
}

TEST(RememberResult, EmptiesTheMemoryWhenItIsFull) {
  SnippetContext context("/bin");
  for (int i = 0; i < 200; ++i) remember_result(context, "k" + std::to_string(i), snippet_failure("x"));
  EXPECT_EQ(context.results.size(), 200u);
  // The 201st key finds 200 results stored, so all of them are dropped first and the new one is
  // left alone in the map.
  remember_result(context, "k200", snippet_failure("y"));
  ASSERT_EQ(context.results.size(), 1u);
  EXPECT_TRUE(context.results.contains("k200"));
}

TEST(FinishResult, CountsWholeMillisecondsAndNeverBackwards) {
  const auto now = std::chrono::steady_clock::now();
  // A start one hour ahead must give 0 rather than a negative span. The second check is a lower
  // bound because the clock runs on after "now" was read.
  EXPECT_EQ(finish_result(snippet_failure("x"), now + std::chrono::hours(1)).millis, 0u);
  EXPECT_GE(finish_result(snippet_failure("x"), now - std::chrono::milliseconds(1500)).millis, 1500u);
}

}  // namespace
}  // namespace vask
