/*
 * Follows the path from file names and a bin folder to an install answer. Names are filtered, the
 * bin folder and the system's words pick a package source, and the TeX Live database becomes two
 * maps, file to package and package to collection, which plan_missing_packages uses.
 * load_package_index keeps an index between calls, and that cache outlives a single test, so tests
 * that load one need database paths of their own.
 */
#include "core/texinstall/package_index.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::TempFolder;

TEST(PackageIndex, KeepsOnlyPlainFileNames) {
  // The names kept have ASCII letters, digits, dots, underscores and hyphens, and stay in their
  // order. A space, slash, quote or byte outside ASCII drops a name, and so does a leading hyphen,
  // since an installer could read --version as an option.
  EXPECT_EQ(keep_package_file_names({"tikz.sty", "my file.sty", "a/b.sty", "", "-x.sty", "--version", "ok_1-2.cls",
                                     "caf\xc3\xa9.sty", "it's.sty", "x.sty"}),
            (Strings{"tikz.sty", "ok_1-2.cls", "x.sty"}));
}

TEST(PackageIndex, ChoosesTheSource) {
  TempFolder temp;
  const fs::path miktex = temp.path() / "texlive/miktex/bin";
  fs::create_directories(miktex);
  temp.write("texlive/miktex/bin/miktex", "#!/bin/sh\n");
  fs::permissions(miktex / "miktex", fs::perms::owner_all);
  struct Case {
    const char* name;
    fs::path bin;
    Strings words;
    PackageSource source;
  };
  // The order of the checks decides: a miktex program in the bin folder beats a texlive folder in
  // the path, and that beats the words. Among the words the order of the list doesn't count, so
  // {debian, arch} gives Pacman.
  const std::vector<Case> cases = {
      {"MiKTeX even under a texlive folder", miktex, {"debian"}, PackageSource::MiKTeX},
      {"TeX Live's own tree", "/usr/local/texlive/2025/bin/x86_64-linux", {"debian"}, PackageSource::TeXLiveManager},
      {"case of the folder name ignored", "/opt/TeXLive/bin", {}, PackageSource::TeXLiveManager},
      {"Mint is Debian-like", "/usr/bin", {"linuxmint", "ubuntu", "debian"}, PackageSource::Apt},
      {"Arch first", "/usr/bin", {"debian", "arch"}, PackageSource::Pacman},
      {"RHEL-like", "/usr/bin", {"centos", "rhel", "fedora"}, PackageSource::Dnf},
      {"SUSE", "/usr/bin", {"opensuse-tumbleweed", "opensuse", "suse"}, PackageSource::Zypper},
      {"no os-release", "/usr/bin", {}, PackageSource::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_package_source(c.bin, c.words), c.source);
  }
}

TEST(PackageIndex, IndexesRunFilesAndCollections) {
  // The first claim wins in both maps: other also lists amsmath.sty, but amsmath came earlier, and
  // collection-later can't take amsmath from collection-latex. Records without a name or with a
  // dot in it add nothing, so nameless.sty and pdftex.sty are missing, as is amsldoc.sty from the
  // docfiles.
  const PackageIndex index = build_package_index(
      "name 00texlive.installation\ncategory TLCore\nrunfiles size=1\n texmf-dist/x/infra.sty\n\n"
      "name amsmath\ncategory Package\nrunfiles size=2\n texmf-dist/tex/latex/amsmath/amsmath.sty details=\"x\"\n"
      " texmf-dist/tex/latex/amsmath/amsopn.sty\ndocfiles size=1\n texmf-dist/doc/amsldoc.sty\n\n"
      "name other\ncategory Package\nbinfiles size=1\n bin/other.sty\nrunfiles size=1\n t/amsmath.sty\n t/other.sty\n\n"
      "name pdftex.x86_64-linux\ncategory Package\nrunfiles size=1\n bin/pdftex.sty\n\n"
      "category Package\nrunfiles size=1\n t/nameless.sty\n\n"
      "name collection-latex\ncategory Collection\ndepend amsmath\ndepend other\n\n"
      "name collection-later\ncategory Collection\ndepend amsmath\n");
  const std::map<std::string, std::string> files = {
      {"amsmath.sty", "amsmath"}, {"amsopn.sty", "amsmath"}, {"other.sty", "other"}};
  EXPECT_EQ((std::map<std::string, std::string>(index.files.begin(), index.files.end())), files);
  const std::map<std::string, std::string> collections = {{"amsmath", "collection-latex"}, {"other", "collection-latex"}};
  EXPECT_EQ((std::map<std::string, std::string>(index.collections.begin(), index.collections.end())), collections);
}

class IndexLoadTest : public ::testing::Test {
 protected:
  fs::path bin() const { return temp_.path() / "texlive/2025/bin/x86_64-linux"; }
  void SetUp() override {
    fs::create_directories(bin());
    temp_.write("texlive/2025/tlpkg/texlive.tlpdb",
                "name graphics\ncategory Package\nrunfiles size=1\n t/graphicx.sty\n");
  }
  TempFolder temp_;
};

TEST_F(IndexLoadTest, CachesPerPathAndMergesTheRepositoryCopy) {
  temp_.write("texlive/2025/tlpkg/texlive.tlpdb.main.abc",
              "name graphics\ncategory Package\nrunfiles size=1\n t/graphicx.sty\n t/late.sty\n\n"
              "name pgf\ncategory Package\nrunfiles size=1\n t/tikz.sty\n\n"
              "name collection-pictures\ncategory Collection\ndepend pgf\n");
  const LoadedIndex first = load_package_index(bin(), {}, true);
  ASSERT_TRUE(first.index);
  EXPECT_FALSE(first.partial);
  EXPECT_EQ(first.index->files.at("tikz.sty"), "pgf");
  // graphics is in both files, and the repository record still adds late.sty, so merging goes file
  // by file, not package by package.
  EXPECT_EQ(first.index->files.at("late.sty"), "graphics");
  EXPECT_EQ(first.index->collections.at("pgf"), "collection-pictures");

  // Same path: the cached index, without reading the file again.
  fs::remove(temp_.path() / "texlive/2025/tlpkg/texlive.tlpdb.main.abc");
  // Comparing shared pointers asks for the very same object; an index built again with equal
  // content would fail.
  EXPECT_EQ(load_package_index(bin(), {}, true).index, first.index);

  // Another database path replaces the cache.
  const fs::path elsewhere = temp_.write("elsewhere/texlive.tlpdb", "name solo\ncategory Package\nrunfiles size=1\n s/solo.sty\n");
  const LoadedIndex other = load_package_index(temp_.path() / "no-tex-here/bin", {elsewhere}, false);
  ASSERT_TRUE(other.index);
  EXPECT_EQ(other.index->files.at("solo.sty"), "solo");
  // With nothing to read the result is a null index, not the one just cached for solo.
  EXPECT_FALSE(load_package_index(temp_.path() / "no-tex-here/bin", {temp_.path() / "missing"}, false).index);
}

TEST_F(IndexLoadTest, WithoutTheRepositoryCopyNamesArePlannedByStem) {
  InstallEnvironment environment;
  environment.pkexec = "/usr/bin/pkexec";
  // An empty list keeps databases of the machine that runs the test out of the result.
  environment.index_fallbacks.clear();
  // A fresh database path, so the cache of another test doesn't answer.
  temp_.write("texlive/2025/tlpkg/texlive.tlpdb",
              "name graphics\ncategory Package\nrunfiles size=1\n t/graphicx.sty\n\n");
  const auto answer = plan_missing_packages({"graphicx.sty", "vaskfixture.sty"}, bin(), environment);
  ASSERT_TRUE(answer);
  // vaskfixture.sty isn't in the index, yet unknown stays false: the local database names only
  // what is installed, so a gap in it proves little and the stem serves as the package name. In
  // the planning tests for MiKTeX and Unknown the same gap sets unknown.
  EXPECT_FALSE(answer->unknown);
  EXPECT_EQ(answer->packages, (Strings{"graphics", "vaskfixture"}));
  ASSERT_TRUE(answer->installer);
  EXPECT_EQ(answer->installer->args, (Strings{(bin() / "tlmgr").native(), "install", "graphics", "vaskfixture"}));
  EXPECT_EQ(plan_missing_packages({"x.sty"}, std::nullopt, environment), std::nullopt);
}

TEST(PackageIndex, AnswerJsonKeysInOrder) {
  MissingPackages answer{{"pgf"}, "sudo x", InstallPlan{"/usr/bin/pkexec", {"x"}, {}}, false};
  // An installer without follow-ups has no then key, while an absent command or installer is still
  // written, as null.
  EXPECT_EQ(missing_packages_json(answer).dump(),
            R"({"packages":["pgf"],"command":"sudo x","installer":{"program":"/usr/bin/pkexec","args":["x"]},"unknown":false})");
  EXPECT_EQ(missing_packages_json(MissingPackages{{"a"}, {}, {}, true}).dump(),
            R"({"packages":["a"],"command":null,"installer":null,"unknown":true})");
}

}  // namespace
}  // namespace vask
