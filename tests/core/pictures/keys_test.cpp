/*
 * Pins down the hashes and keys that decide whether a picture's output or format can be reused.
 * Several tests rebuild a key by hand with Fnv1a, mixing each field and then a separator, so a
 * change in field order or separators shows up as a failure. The file-based tests write into a
 * TempFolder of their own and compare keys before and after a change.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/build/preamble.hpp"
#include "core/pictures/render.hpp"
#include "core/pictures/tex_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Without the separator the fields run together: "ab", "c" and "a", "bc" would both hash as "abc".
std::string hash_of(const std::vector<std::string>& fields, bool separated) {
  Fnv1a hash;
  for (const auto& field : fields) {
    hash.mix(field);
    if (separated) hash.mix_separator();
  }
  return hash.hex();
}

TEST(Fnv1aCheckValues, MatchThePublishedHash) {
  EXPECT_EQ(hash_of({}, false), "cbf29ce484222325");
  EXPECT_EQ(hash_of({""}, true), "af64724c8602eb6e");
  EXPECT_EQ(hash_of({"", ""}, true), "0a99c907b6f64763");
  EXPECT_EQ(hash_of({"abc"}, false), "e71fa2190541574b");
  EXPECT_NE(hash_of({"ab", "c"}, true), hash_of({"a", "bc"}, true));
  // The same value as two empty fields, each followed by a separator, so an empty folder list adds
  // nothing to the hash.
  EXPECT_EQ(preamble_fingerprint("", "", {}), "0a99c907b6f64763");
}

TEST(PreambleFingerprint, CountsOnlyTheStyleAndClassFilesOfEachFolderInOrder) {
  TempFolder temp;
  const fs::path a = temp.folder("a");
  const fs::path b = temp.folder("b");
  const std::string empty = preamble_fingerprint("", "", {a});
  EXPECT_EQ(empty, "0a99c907b6f64763");
  EXPECT_EQ(preamble_fingerprint("", "", {temp.path() / "missing"}), empty);

  // Only the last extension counts, and only in lower case: ".sty" is a bare file name without an
  // extension, ".STY" and ".styx" don't match, while a.b.cls below does.
  for (const char* ignored : {".sty", "notes.STY", "main.tex", "x.styx"}) {
    SCOPED_TRACE(ignored);
    temp.write(std::string("a/") + ignored, "ignored");
    EXPECT_EQ(preamble_fingerprint("", "", {a}), empty);
  }
  temp.write("a/a.b.cls", "class");
  const std::string with_class = preamble_fingerprint("", "", {a});
  EXPECT_NE(with_class, empty);
  temp.write("a/a.b.cls", "class, edited");
  EXPECT_NE(preamble_fingerprint("", "", {a}), with_class);

  temp.write("b/z.sty", "style");
  EXPECT_NE(preamble_fingerprint("", "", {a, b}), preamble_fingerprint("", "", {b, a}));
}

TEST(SnippetKeys, FollowWhatThePictureDependsOn) {
  TempFolder temp;
  const fs::path folder = temp.folder("p");
  temp.write("p/defs.tex", "\\def\\x{1}");
  const std::string preamble = "\\documentclass{article}\n\\input{defs}\n";
  const SnippetKeys keys = snippet_keys(preamble, TexEngine::pdflatex, true, folder, "body");
  EXPECT_EQ(keys.engine_tag, "Pdflatextrue");
  EXPECT_EQ(snippet_keys(preamble, TexEngine::xelatex, false, folder, "body").engine_tag, "Xelatexfalse");
  EXPECT_EQ(keys.cache.size(), 16u);

  Fnv1a cache;
  cache.mix(keys.preamble);
  cache.mix_separator();
  cache.mix("body");
  cache.mix_separator();
  EXPECT_EQ(keys.cache, cache.hex());

  struct Change {
    std::string name;
    SnippetKeys keys;
  };
  // Braced initialisers run left to right, so the first four entries still see the first defs.tex,
  // and a comma expression writes its file just before taking its keys. The edit from {1} to {2}
  // keeps the file's length, so a key made from sizes alone would miss it.
  const std::vector<Change> changes = {
      {"the body", snippet_keys(preamble, TexEngine::pdflatex, true, folder, "other body")},
      {"the engine", snippet_keys(preamble, TexEngine::lualatex, true, folder, "body")},
      {"dvisvgm", snippet_keys(preamble, TexEngine::pdflatex, false, folder, "body")},
      {"the preamble", snippet_keys(preamble + "%", TexEngine::pdflatex, true, folder, "body")},
      {"an input file", (temp.write("p/defs.tex", "\\def\\x{2}"),
                         snippet_keys(preamble, TexEngine::pdflatex, true, folder, "body"))},
      {"a style file", (temp.write("p/local.sty", "%"), snippet_keys(preamble, TexEngine::pdflatex, true, folder, "body"))},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    EXPECT_NE(change.keys.cache, keys.cache);
  }
  EXPECT_EQ(changes[0].keys.preamble, keys.preamble);
}

TEST(FormatKey, DiffersBetweenTheRoutes) {
  EXPECT_NE(format_key("prefix", 0, "inputs"), format_key("prefix", 1, "inputs"));
  Fnv1a hash;
  for (std::string_view field : {"prefix", "svg", "inputs"}) {
    hash.mix(field);
    hash.mix_separator();
  }
  // Route 0 enters the hash as the word "svg", not as a number.
  EXPECT_EQ(format_key("prefix", 0, "inputs"), hash.hex());
}

TEST(ResolveEngineBinary, NamesTheCanonicalProgramItsSizeAndNanoseconds) {
  TempFolder temp;
  const fs::path real = temp.write("real/pdftex", "12345");
  temp.folder("bin");
  fs::create_symlink(real, temp.path() / "bin/pdflatex");
  const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, real.c_str(), times, 0), 0);
  // The link bin/pdflatex resolves to real/pdftex. Then come its 5 bytes and its modification
  // time, 1700000000 s * 10^9 + 123456789 ns. A program that isn't there gives its plain path,
  // without size or time.
  EXPECT_EQ(resolve_engine_binary(temp.path() / "bin"), real.native() + ":5:1700000000123456789");
  EXPECT_EQ(resolve_engine_binary(temp.path() / "none"), (temp.path() / "none/pdflatex").native());
}

}  // namespace
}  // namespace vask
