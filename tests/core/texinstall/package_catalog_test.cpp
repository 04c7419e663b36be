/*
 * Covers the list of installable packages, from database text to the merged catalog and its JSON.
 * find_tlpdb climbs from the bin folder to the database, parse_tlpdb turns records into packages,
 * and make_package_catalog joins the installed database, a repository copy beside it and the
 * built-in list, in that order of preference. Without a usable database the built-in list is the
 * whole result. Tests that need files lay out a small tree in a temporary folder.
 */
#include "core/texinstall/package_catalog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::TempFolder;

std::vector<std::string> names_of(const std::vector<CatalogPackage>& packages) {
  std::vector<std::string> names;
  for (const auto& package : packages) names.push_back(package.name);
  return names;
}

// The pointer goes into packages itself, so it holds only while that vector lives unchanged;
// nullptr means no package has the name.
const CatalogPackage* find(const std::vector<CatalogPackage>& packages, std::string_view name) {
  for (const auto& package : packages)
    if (package.name == name) return &package;
  return nullptr;
}

TEST(PackageCatalog, BuiltinListStandsAlone) {
  const auto packages = builtin_package_catalog();
  // FallsBackToTheBuiltinList expects the same 62, and the merge test the same first and last
  // names, so a change to the list touches all three tests.
  ASSERT_EQ(packages.size(), 62u);
  EXPECT_EQ(packages.front().name, "amsmath");
  EXPECT_EQ(packages.front().description, "Display equations, alignment and math environments");
  EXPECT_EQ(packages.back().name, "mhchem");
  for (const auto& package : packages) {
    SCOPED_TRACE(package.name);
    EXPECT_EQ(package.files, Strings{package.name});
    EXPECT_FALSE(package.installed);
    EXPECT_FALSE(package.description.empty());
    EXPECT_FALSE(package.description.ends_with("."));
  }
}

TEST(PackageCatalog, ParsesPackageRecords) {
  struct Case {
    const char* name;
    std::string text;
    Strings names;
    Strings first_files;
  };
  // A file counts when it stands under runfiles and ends in .sty; its folders, extension and
  // details= attribute are cut off, so the second path gives amsopn. The docfiles and srcfiles
  // headers end that section, which is why doc and src are missing. A blank line ends the record
  // as well, so x/d.sty belongs to no package. In the last row Package replaces Collection, so a
  // record is judged at its end, not line by line.
  const std::vector<Case> cases = {
      {"style files of the run files only",
       "name amsmath\ncategory Package\nshortdesc  AMS math  \nrunfiles size=10\n"
       " texmf-dist/tex/latex/amsmath/amsmath.sty\n texmf-dist/tex/latex/amsmath/amsopn.sty details=x\n"
       " texmf-dist/tex/latex/amsmath/amsmath.ltx\ndocfiles size=2\n texmf-dist/doc/latex/amsmath/doc.sty\n"
       "srcfiles size=1\n texmf-dist/source/latex/amsmath/src.sty\n",
       {"amsmath"},
       {"amsmath", "amsopn"}},
      {"a repeated style once, and CRLF lines",
       "name a\r\ncategory Package\r\nrunfiles size=1\r\n x/a.sty\r\n y/a.sty\r\n",
       {"a"},
       {"a"}},
      {"collections, unnamed and dotted records dropped",
       "name collection-basic\ncategory Collection\n\ncategory Package\nrunfiles size=1\n x/b.sty\n\n"
       "name pdftex.x86_64-linux\ncategory Package\n\nname kept\ncategory Package\n",
       {"kept"},
       {}},
      {"an empty line ends the run files",
       "name c\ncategory Package\nrunfiles size=1\n x/c.sty\n\n x/d.sty\n",
       {"c"},
       {"c"}},
      {"a later line of the same kind wins", "name first\nname second\ncategory Collection\ncategory Package\n",
       {"second"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packages = parse_tlpdb(c.text, true);
    EXPECT_EQ(names_of(packages), c.names);
    if (!packages.empty()) {
      EXPECT_EQ(packages.front().files, c.first_files);
      EXPECT_TRUE(packages.front().installed);
    }
  }
  // The first row is reused for its padded description, so it has to stay first. The second
  // argument becomes installed in the package.
  const auto described = parse_tlpdb(cases[0].text, false);
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].description, "AMS math");
  EXPECT_FALSE(described[0].installed);
}

TEST(PackageCatalog, FindsTheDatabaseAboveTheBinFolder) {
  TempFolder temp;
  const fs::path bin = temp.path() / "texlive/2025/bin/x86_64-linux";
  fs::create_directories(bin);
  EXPECT_EQ(find_tlpdb(bin), std::nullopt);

  temp.write("texlive/tlpkg/texlive.tlpdb", "x");
  EXPECT_EQ(find_tlpdb(bin), temp.path() / "texlive/tlpkg/texlive.tlpdb");
  temp.write("texlive/2025/tlpkg/texlive.tlpdb", "x");
  // Now two folders qualify and the nearer one wins: 2025 is two levels above the bin folder,
  // texlive is three.
  EXPECT_EQ(find_tlpdb(bin), temp.path() / "texlive/2025/tlpkg/texlive.tlpdb");
  fs::create_directories(temp.path() / "texlive/2025/bin/tlpkg/texlive.tlpdb");  // a folder doesn't count
  EXPECT_EQ(find_tlpdb(bin), temp.path() / "texlive/2025/tlpkg/texlive.tlpdb");

  // A linked bin folder is resolved first, as a distribution's /usr/bin link would be.
  fs::create_directory_symlink(bin, temp.path() / "linked-bin");
  // Without resolving, the climb would start beside the link in the temporary folder, where there
  // is no tlpkg at this point.
  EXPECT_EQ(find_tlpdb(temp.path() / "linked-bin"), temp.path() / "texlive/2025/tlpkg/texlive.tlpdb");
  // Four levels up is too far.
  fs::create_directories(temp.path() / "a/b/c/d");
  temp.write("tlpkg/texlive.tlpdb", "x");
  // From d the steps up are c, b, a and then the temporary folder, which is the fourth.
  EXPECT_EQ(find_tlpdb(temp.path() / "a/b/c/d"), std::nullopt);
}

// Each test gets a fresh object and so its own tree. SetUp makes just the bin folder; a test that
// wants a database writes it under tlpkg.
class CatalogMergeTest : public ::testing::Test {
 protected:
  fs::path bin() const { return temp_.path() / "texlive/2025/bin/x86_64-linux"; }
  fs::path tlpkg() const { return temp_.path() / "texlive/2025/tlpkg"; }
  void SetUp() override { fs::create_directories(bin()); }
  TempFolder temp_;
};

TEST_F(CatalogMergeTest, InstalledWinsAndBuiltinsFillTheGaps) {
  temp_.write("texlive/2025/tlpkg/texlive.tlpdb",
              "name graphics\ncategory Package\nshortdesc Installed graphics\nrunfiles size=1\n"
              " g/graphicx.sty\n g/graphics.sty\n\nname Zed\ncategory Package\n");
  temp_.write("texlive/2025/tlpkg/texlive.tlpdb.main.old",
              "name graphics\ncategory Package\nshortdesc Repository graphics\n\n"
              "name stale\ncategory Package\n");
  temp_.write("texlive/2025/tlpkg/texlive.tlpdb.main.new",
              "name graphics\ncategory Package\nshortdesc Repository graphics\n\n"
              "name alpha\ncategory Package\nshortdesc Not installed\n");
  const auto now = fs::file_time_type::clock::now();
  // The times are set by hand because the two files are written moments apart and their own times
  // might not tell them apart.
  fs::last_write_time(tlpkg() / "texlive.tlpdb.main.old", now - std::chrono::hours(2));
  fs::last_write_time(tlpkg() / "texlive.tlpdb.main.new", now - std::chrono::hours(1));

  const PackageCatalog catalog = make_package_catalog(bin());
  EXPECT_EQ(catalog.source, CatalogSource::TexLive);
  // Byte order puts upper case first; the newest repository copy is read, not the older one.
  const Strings names = names_of(catalog.packages);
  // Three names come from the databases: Zed and graphics are installed, alpha is from the
  // repository copy. They are sorted together, ahead of the built-ins.
  const Strings head(names.begin(), names.begin() + 3);
  EXPECT_EQ(head, (Strings{"Zed", "alpha", "graphics"}));
  EXPECT_EQ(find(catalog.packages, "stale"), nullptr);

  const auto* graphics = find(catalog.packages, "graphics");
  ASSERT_NE(graphics, nullptr);
  EXPECT_TRUE(graphics->installed);
  // For a name in both databases the installed record is kept, so the repository's description
  // doesn't replace this one.
  EXPECT_EQ(graphics->description, "Installed graphics");
  EXPECT_EQ(graphics->files, (Strings{"graphicx", "graphics"}));
  EXPECT_FALSE(find(catalog.packages, "alpha")->installed);

  // Built-ins follow in their own order, without the ones a database already names (graphicx
  // is a style of graphics).
  EXPECT_EQ(find(catalog.packages, "graphicx"), nullptr);
  EXPECT_EQ(catalog.packages[3].name, "amsmath");
  EXPECT_FALSE(catalog.packages[3].installed);
  EXPECT_EQ(catalog.packages.back().name, "mhchem");
}

TEST_F(CatalogMergeTest, FallsBackToTheBuiltinList) {
  struct Case {
    const char* name;
    std::optional<std::string> database;  // nullopt: none
  };
  // A database that yields no packages counts as none, and a single byte that isn't UTF-8 discards
  // the whole text.
  const std::vector<Case> cases = {
      {"no database", std::nullopt},
      {"a database without packages", "name collection-basic\ncategory Collection\n"},
      {"a database that isn't UTF-8", "name caf\xe9\ncategory Package\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the database of the row before has to go first.
    fs::remove_all(tlpkg());
    if (c.database) temp_.write("texlive/2025/tlpkg/texlive.tlpdb", *c.database);
    const PackageCatalog catalog = make_package_catalog(bin());
    EXPECT_EQ(catalog.source, CatalogSource::Builtin);
    EXPECT_EQ(catalog.packages.size(), 62u);
  }
  EXPECT_EQ(make_package_catalog(std::nullopt).source, CatalogSource::Builtin);
}

TEST(PackageCatalog, JsonKeysInOrder) {
  PackageCatalog catalog{CatalogSource::TexLive, {CatalogPackage{"a", "d", {"a", "b"}, true}}};
  // The JSON is compared as text, so key order counts, and the enum value TexLive is written as
  // texLive.
  EXPECT_EQ(package_catalog_json(catalog).dump(),
            R"({"source":"texLive","packages":[{"name":"a","description":"d","files":["a","b"],"installed":true}]})");
}

}  // namespace
}  // namespace vask
