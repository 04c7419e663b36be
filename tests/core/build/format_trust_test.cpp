#include "core/build/format_trust.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/build/build_context.hpp"
#include "core/build/format_check.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr const char* kFingerprint = "00112233445566aa";

// A TeX installation of two programs: pdflatex, and a kpsewhich that names its base format.
struct FakeTex {
  explicit FakeTex(const TempFolder& temp) : temp(temp) {
    bin = temp.write("tex/bin/pdflatex", "#!/bin/sh\nexit 0\n").parent_path();
    base = temp.write("tex/web2c/pdflatex.fmt", "base format");
    const fs::path kpsewhich = temp.write("tex/bin/kpsewhich", "#!/bin/sh\necho '" + base.native() + "'\n");
    fs::permissions(kpsewhich, fs::perms::owner_all);
    format = temp.write("p/.vask/build/formats/" + std::string(kFingerprint) + ".fmt", "the preamble's format");
  }

  // What a program that starts now finds.
  FormatTrust trust_after_restart() const {
    FormatState fresh;
    return format_trust(fresh, bin, kFingerprint, format);
  }

  // A check that ran with the inputs of now and found `same`.
  void check(bool same) const {
    FormatState formats;
    const auto inputs = format_check_inputs(formats, bin, kFingerprint, format);
    ASSERT_TRUE(inputs);
    write_trust_record(format, *inputs, same);
  }

  const TempFolder& temp;
  fs::path bin, base, format;
};

// A file rewritten with other bytes (another size), as an update or a new dump leaves it.
void rewrite(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FormatTrustRecord, KeepsAPassedCheckAcrossARestart) {
  TempFolder temp;
  const FakeTex tex(temp);
  EXPECT_EQ(tex.trust_after_restart(), FormatTrust::unknown);
  tex.check(true);
  EXPECT_EQ(tex.trust_after_restart(), FormatTrust::trusted);
  EXPECT_TRUE(fs::exists(trust_record_path(tex.format)));
  EXPECT_EQ(trust_record_path(tex.format).filename(), std::string(kFingerprint) + ".trust");
}

TEST(FormatTrustRecord, IsDistrustedByAnyChangeOfItsInputs) {
  struct Case {
    const char* what;
    std::function<void(const FakeTex&)> change;
  };
  const std::vector<Case> cases = {
      {"the pdflatex program", [](const FakeTex& tex) { rewrite(tex.bin / "pdflatex", "#!/bin/sh\nexit 0 # 2\n"); }},
      {"the base format", [](const FakeTex& tex) { rewrite(tex.base, "updated base format"); }},
      {"the base format's place", [](const FakeTex& tex) {
         const fs::path moved = tex.temp.write("tex/other/pdflatex.fmt", "base format");
         rewrite(tex.bin / "kpsewhich", "#!/bin/sh\necho '" + moved.native() + "'\n");
       }},
      {"the format file, made again", [](const FakeTex& tex) { rewrite(tex.format, "another dump"); }},
      {"the record, cut short", [](const FakeTex& tex) {
         const fs::path record = trust_record_path(tex.format);
         const std::string text = testing::read_file(record);
         rewrite(record, text.substr(0, text.size() - 3));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const FakeTex tex(temp);
    tex.check(true);
    c.change(tex);
    EXPECT_EQ(tex.trust_after_restart(), FormatTrust::unknown);
  }
}

TEST(FormatTrustRecord, NeverTrustsWithoutAPassedCheck) {
  TempFolder temp;
  const FakeTex tex(temp);
  // A check that found other pages rules the format out after a restart too.
  tex.check(false);
  EXPECT_EQ(tex.trust_after_restart(), FormatTrust::failed);

  // A record for another fingerprint says nothing about this one.
  tex.check(true);
  FormatState fresh;
  const fs::path other = temp.write("p/.vask/build/formats/ffffffffffffffff.fmt", "the preamble's format");
  fs::copy_file(trust_record_path(tex.format), trust_record_path(other));
  EXPECT_EQ(format_trust(fresh, tex.bin, "ffffffffffffffff", other), FormatTrust::unknown);

  // Without the format file there is nothing to trust.
  fs::remove(tex.format);
  EXPECT_EQ(tex.trust_after_restart(), FormatTrust::unknown);
}

TEST(FormatTrustRecord, AFormatThatFailsLosesItsRecord) {
  TempFolder temp;
  const FakeTex tex(temp);
  tex.check(true);
  FormatState formats;
  ASSERT_EQ(format_trust(formats, tex.bin, kFingerprint, tex.format), FormatTrust::trusted);
  distrust_format(formats, kFingerprint, tex.format);
  EXPECT_EQ(format_trust(formats, tex.bin, kFingerprint, tex.format), FormatTrust::failed);
  EXPECT_FALSE(fs::exists(trust_record_path(tex.format)));
  EXPECT_EQ(tex.trust_after_restart(), FormatTrust::unknown);
}

}  // namespace
}  // namespace vask
