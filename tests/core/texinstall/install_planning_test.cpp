/*
 * Checks how missing TeX files become an install plan: package names, a command to type and, where
 * one can be started, an installer with its arguments. A table of rows goes through
 * plan_package_install with small hand-built indexes, so no real TeX installation is read. The
 * last two tests cover the step from packages to collections and on to Debian names, on which the
 * Apt rows depend.
 */
#include "core/texinstall/install_planning.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vask {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::shared_ptr<const PackageIndex> index_of(std::unordered_map<std::string, std::string> files,
                                             std::unordered_map<std::string, std::string> collections) {
  return std::make_shared<const PackageIndex>(PackageIndex{std::move(files), std::move(collections)});
}

const fs::path kBin = "/usr/local/texlive/2025/bin/x86_64-linux";
const fs::path kPkexec = "/usr/bin/pkexec";

struct PlanCase {
  const char* name;
  Strings files;
  PackageSource source;
  std::shared_ptr<const PackageIndex> index;
  std::optional<fs::path> pkexec;
  // When this is false the loop skips the fields below, so their values in such a row check
  // nothing.
  bool answers;
  Strings packages;
  std::optional<std::string> command;
  std::optional<Strings> installer_args;  // nullopt: no installer
  bool unknown = false;
};

TEST(InstallPlanning, PlansPerSource) {
  const auto pictures = index_of({{"tikz.sty", "pgf"}, {"pgfcore.code.tex", "pgf"}}, {{"pgf", "collection-pictures"}});
  // Four kinds of collection name: latexextra gains a hyphen, basic becomes base, langgerman is
  // split after lang, and context has no Debian package, which takes the whole answer away.
  const auto debian = index_of({{"a.sty", "apkg"}, {"b.sty", "bpkg"}, {"ctx.sty", "ctxpkg"}, {"de.sty", "depkg"}},
                               {{"apkg", "collection-latexextra"},
                                {"bpkg", "collection-basic"},
                                {"ctxpkg", "collection-context"},
                                {"depkg", "collection-langgerman"}});
  // Expected packages are sorted and free of duplicates, whatever the order of the files:
  // natbib.sty and natbib.cls give one natbib, and foo.bar.sty gives foo.bar because just the last
  // extension goes. Dnf and Zypper ask for files, as in tex(a.sty), and so need no index; Pacman
  // and Apt need one to reach a collection.
  const std::vector<PlanCase> cases = {
      {"no files, no answer", {}, PackageSource::Apt, debian, kPkexec, false, {}, {}, {}},
      {"no files with MiKTeX either", {}, PackageSource::MiKTeX, nullptr, kPkexec, false, {}, {}, {}},
      {"names without an index drop the last extension",
       {"natbib.sty", "natbib.cls", "foo.bar.sty", "plain"},
       PackageSource::Unknown, nullptr, kPkexec, true, {"foo.bar", "natbib", "plain"}, {}, {}},
      {"two files of one package", {"tikz.sty", "pgfcore.code.tex"}, PackageSource::Unknown, pictures, kPkexec, true,
       {"pgf"}, {}, {}},
      {"a file the index doesn't know makes the unknown answer", {"tikz.sty", "mystery.sty"},
       PackageSource::MiKTeX, pictures, kPkexec, true, {"mystery", "pgf"}, {}, {}, true},
      {"unknown answer for Unknown too", {"tikz.sty", "mystery.sty"}, PackageSource::Unknown, pictures, kPkexec, true,
       {"mystery", "pgf"}, {}, {}, true},
      {"tlmgr through pkexec", {"tikz.sty"}, PackageSource::TeXLiveManager, pictures, kPkexec, true, {"pgf"},
       "sudo /usr/local/texlive/2025/bin/x86_64-linux/tlmgr install pgf",
       Strings{"/usr/local/texlive/2025/bin/x86_64-linux/tlmgr", "install", "pgf"}},
      {"tlmgr without pkexec keeps the command", {"tikz.sty"}, PackageSource::TeXLiveManager, pictures, std::nullopt,
       true, {"pgf"}, "sudo /usr/local/texlive/2025/bin/x86_64-linux/tlmgr install pgf", std::nullopt},
      {"pacman by collection", {"tikz.sty"}, PackageSource::Pacman, pictures, kPkexec, true, {"pgf"},
       "sudo pacman -S --needed texlive-pictures",
       Strings{"pacman", "-S", "--needed", "--noconfirm", "texlive-pictures"}},
      {"pacman without an index", {"tikz.sty"}, PackageSource::Pacman, nullptr, kPkexec, false, {}, {}, {}},
      {"apt names sorted", {"a.sty", "b.sty"}, PackageSource::Apt, debian, kPkexec, true, {"apkg", "bpkg"},
       "sudo apt install texlive-base texlive-latex-extra",
       Strings{"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "texlive-base",
               "texlive-latex-extra"}},
      {"apt with a collection Debian lacks", {"ctx.sty"}, PackageSource::Apt, debian, kPkexec, false, {}, {}, {}},
      {"apt language collection", {"de.sty"}, PackageSource::Apt, debian, kPkexec, true, {"depkg"},
       "sudo apt install texlive-lang-german",
       Strings{"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "texlive-lang-german"}},
      {"apt without an index", {"a.sty"}, PackageSource::Apt, nullptr, kPkexec, false, {}, {}, {}},
      {"dnf keeps the files' order", {"b.sty", "a.sty"}, PackageSource::Dnf, nullptr, kPkexec, true, {"a", "b"},
       "sudo dnf install 'tex(b.sty)' 'tex(a.sty)'", Strings{"dnf", "install", "-y", "tex(b.sty)", "tex(a.sty)"}},
      {"zypper", {"a.sty"}, PackageSource::Zypper, nullptr, kPkexec, true, {"a"}, "sudo zypper install 'tex(a.sty)'",
       Strings{"zypper", "--non-interactive", "install", "tex(a.sty)"}},
      {"zypper without pkexec", {"a.sty"}, PackageSource::Zypper, nullptr, std::nullopt, true, {"a"},
       "sudo zypper install 'tex(a.sty)'", std::nullopt},
      {"unknown source", {"a.sty"}, PackageSource::Unknown, nullptr, kPkexec, true, {"a"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = plan_package_install(c.files, c.source, c.index, kBin, c.pkexec);
    // ASSERT leaves the whole test at a mismatch, so later rows don't run. It has to come before
    // the fields of answer are read.
    ASSERT_EQ(answer.has_value(), c.answers);
    if (!answer) continue;
    EXPECT_EQ(answer->packages, c.packages);
    EXPECT_EQ(answer->command, c.command);
    EXPECT_EQ(answer->unknown, c.unknown);
    // Both must agree here, since the branch below dereferences installer_args after testing
    // answer->installer alone.
    ASSERT_EQ(answer->installer.has_value(), c.installer_args.has_value());
    if (answer->installer) {
      EXPECT_EQ(answer->installer->program, "/usr/bin/pkexec");
      EXPECT_EQ(answer->installer->args, *c.installer_args);
      EXPECT_TRUE(answer->installer->then.empty());
    }
  }
}

TEST(InstallPlanning, MiktexRefreshesItsDatabaseFirst) {
  // kPkexec is passed but isn't used: the miktex program in the given folder runs directly, and
  // the command has no sudo. With no index the package name is the file's stem, tikz.
  const auto answer = plan_package_install({"tikz.sty"}, PackageSource::MiKTeX, nullptr, "/opt/miktex/bin", kPkexec);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->command, "miktex packages install tikz");
  ASSERT_TRUE(answer->installer);
  // The refresh is the plan itself and the install its follow-up, so run_install_chain gets to the
  // install only if the refresh succeeds.
  const nlohmann::ordered_json json = install_plan_json(*answer->installer);
  EXPECT_EQ(json.dump(),
            R"({"program":"/opt/miktex/bin/miktex","args":["packages","update-package-database"],)"
            R"("then":[{"program":"/opt/miktex/bin/miktex","args":["packages","install","tikz"]}]})");
}

TEST(InstallPlanning, CollectionTable) {
  // basic and mathscience map to base and science, while a language is split after lang, so
  // langcjk gives texlive-lang-cjk. Matching is case-sensitive, and a name without a match gives
  // nullopt.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"collection-basic", "texlive-base"},
      {"collection-mathscience", "texlive-science"},
      {"collection-langgerman", "texlive-lang-german"},
      {"collection-langcjk", "texlive-lang-cjk"},
      {"collection-context", std::nullopt},
      {"collection-pstricks", std::nullopt},
      {"collection-Basic", std::nullopt},
      {"collection-", std::nullopt},
      {"scheme-basic", std::nullopt},
  };
  for (const auto& [collection, debian] : cases) {
    SCOPED_TRACE(collection);
    EXPECT_EQ(collection_package_names(collection), debian);
  }
}

TEST(InstallPlanning, CollectionsNeedEveryFileAndPackage) {
  const PackageIndex index{{{"a.sty", "a"}, {"b.sty", "b"}, {"c.sty", "c"}},
                           {{"a", "collection-z"}, {"b", "collection-y"}}};
  // The repeated a.sty adds nothing, and the set sorts the names, so collection-y comes before
  // a.sty's collection-z.
  EXPECT_EQ(package_collections({"a.sty", "b.sty", "a.sty"}, &index),
            (std::set<std::string>{"collection-y", "collection-z"}));
  // Package c has no collection, and that one gap cancels the whole result, although a.sty alone
  // would give collection-z.
  EXPECT_EQ(package_collections({"a.sty", "c.sty"}, &index), std::nullopt);
  EXPECT_EQ(package_collections({"a.sty", "x.sty"}, &index), std::nullopt);
  EXPECT_EQ(package_collections({"a.sty"}, nullptr), std::nullopt);
}

}  // namespace
}  // namespace vask
