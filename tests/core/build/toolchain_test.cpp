/*
 * Feeds os-release texts, search paths and made-up TeX bin folders to the toolchain code and
 * checks the hints, paths and yes-or-no answers that come back. Parsing and hints are tested as
 * tables of input and expected output. The probes run real child processes: shell scripts in a
 * temporary folder stand in for the TeX programs. The biber answer outlives a call, so the order
 * of steps and the calls to forget_biber_check matter there.
 */
#include "core/build/toolchain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Sets the mode to 0700, since a lookup or launch needs the execute bit. A second call with the
// same relative path swaps the program's behaviour, which the biber test relies on.
fs::path script(const TempFolder& temp, std::string_view relative, std::string_view body) {
  const fs::path path = temp.write(relative, "#!/bin/sh\n" + std::string(body) + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(ParseOsRelease, ReadsTheIdWords) {
  // Words come from ID first, then ID_LIKE, in lower case. Double quotes are stripped even when
  // doubled, single quotes stay, and a key counts only in capitals at the very start of a line. A
  // no-break space (C2 A0) splits words like a blank; its literal is cut before "b" because the
  // hex escape would otherwise swallow that letter.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\nVERSION_ID=\"24.04\"\n", {"ubuntu", "debian"}},
      {"ID=\"opensuse-tumbleweed\"\r\nID_LIKE=\"opensuse suse\"\r\n", {"opensuse-tumbleweed", "opensuse", "suse"}},
      {"ID=Fedora", {"fedora"}},
      {"ID='fedora'", {"'fedora'"}},
      {"ID=\"\"rhel\"\"", {"rhel"}},
      {" ID=arch\n#ID=arch\nid=arch\nVERSION_ID=1", {}},
      {"ID_LIKE=\"rhel  centos\tfedora\"", {"rhel", "centos", "fedora"}},
      {"ID=a\xC2\xA0" "b", {"a", "b"}},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_os_release(text), words);
  }
}

TEST(TexInstallHint, PicksTheFirstFamilyThatMatches) {
  const fs::path pkexec = "/usr/bin/pkexec";
  struct Case {
    std::string name;
    std::optional<std::string> os_release;
    std::optional<fs::path> pkexec;
    std::optional<std::string> command_start;
    bool installer;
  };
  // The order of the known families decides, not the order of the words: arch with ID_LIKE=debian
  // still gets apt. Without pkexec the command to copy remains but no installer is offered, and an
  // unknown family gets neither.
  const std::vector<Case> cases = {
      {"ubuntu", "ID=ubuntu\nID_LIKE=debian\n", pkexec, "sudo apt install latexmk texlive-latex-extra", true},
      {"manjaro", "ID=manjaro\nID_LIKE=arch\n", pkexec, "sudo pacman -S --needed texlive-basic", true},
      {"arch line before debian", "ID=arch\nID_LIKE=debian\n", pkexec, "sudo apt install", true},
      {"tumbleweed", "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n", pkexec, "sudo zypper install", true},
      {"rhel-like", "ID=rocky\nID_LIKE=\"centos rhel fedora\"\n", std::nullopt, "sudo dnf install", false},
      {"no os-release", std::nullopt, pkexec, std::nullopt, false},
      {"unknown family", "ID=gentoo\n", pkexec, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallHint hint = tex_install_hint(c.os_release, c.pkexec);
    EXPECT_EQ(hint.distribution, "TeX Live");
    EXPECT_FALSE(hint.url.empty());
    EXPECT_EQ(hint.command.has_value(), c.command_start.has_value());
    // A failed EXPECT doesn't stop the test, so the command is checked again before it is
    // dereferenced.
    if (c.command_start && hint.command) EXPECT_TRUE(hint.command->starts_with(*c.command_start)) << *hint.command;
    EXPECT_EQ(hint.installer.has_value(), c.installer);
  }

  // The command for people uses sudo and apt, while the installer plan goes through pkexec and
  // apt-get. There the variable travels as an argument of env, so it is set on the far side of
  // pkexec.
  const InstallHint debian = tex_install_hint("ID=debian\n", pkexec);
  EXPECT_EQ(*debian.command,
            "sudo apt install latexmk texlive-latex-extra texlive-fonts-recommended texlive-bibtex-extra "
            "texlive-plain-generic texlive-pictures texlive-science biber");
  ASSERT_TRUE(debian.installer);
  EXPECT_EQ(install_plan_json(*debian.installer).dump(),
            R"({"program":"/usr/bin/pkexec","args":["env","DEBIAN_FRONTEND=noninteractive","apt-get","install","-y",)"
            R"("latexmk","texlive-latex-extra","texlive-fonts-recommended","texlive-bibtex-extra",)"
            R"("texlive-plain-generic","texlive-pictures","texlive-science","biber"]})");
}

TEST(InstallPlanJson, WritesFollowUpsOnlyWhenThereAreAny) {
  // The outer plan has one follow-up and gets a "then" list; the follow-up's own list is empty, so
  // its object has no such key.
  InstallPlan plan{"/bin/miktex", {"packages", "update-package-database"}, {{"/bin/miktex", {"packages", "install", "x"}, {}}}};
  EXPECT_EQ(install_plan_json(plan).dump(),
            R"({"program":"/bin/miktex","args":["packages","update-package-database"],)"
            R"("then":[{"program":"/bin/miktex","args":["packages","install","x"]}]})");
}

TEST(FindPackageManager, WalksThePathThenTheSystemFolders) {
  TempFolder temp;
  script(temp, "second/pkexec", "exit 0");
  // Comes first in the path but isn't executable, so the lookup has to pass it by and go on to the
  // second folder.
  temp.write("first/pkexec", "not executable");
  const std::string path = (temp.path() / "first").native() + ":" + (temp.path() / "second").native();
  EXPECT_EQ(find_package_manager("pkexec", path), temp.path() / "second/pkexec");
  EXPECT_EQ(find_package_manager("sh", std::nullopt), fs::path("/usr/bin/sh"));
  EXPECT_FALSE(find_package_manager("no-such-manager", path));
}

TEST(BiberCheck, RunsBiberOncePerBinFolder) {
  TempFolder temp;
  const fs::path counter = temp.path() / "runs";
  const fs::path bin = temp.folder("bin");
  // Each run appends a line, so the counter file shows how often biber really ran.
  script(temp, "bin/biber", "echo run >> '" + counter.native() + "'; exit 0");
  TexDistribution tex{"TeX Live", bin, true, false, false, true};
  forget_biber_check();
  EXPECT_TRUE(biber_check(tex));
  // The script would now fail, yet the answer stays true and the counter keeps its single line,
  // because the bin folder is unchanged.
  script(temp, "bin/biber", "echo run >> '" + counter.native() + "'; exit 2");
  EXPECT_TRUE(biber_check(tex));  // remembered
  EXPECT_EQ(testing::read_file(counter), "run\n");
  forget_biber_check();
  EXPECT_FALSE(biber_check(tex));
  // The shell kills itself and so ends by a signal without an exit code, which must count as a
  // failure too.
  script(temp, "bin/biber", "kill -9 $$");
  forget_biber_check();
  EXPECT_FALSE(biber_check(tex));

  tex.biber = false;
  forget_biber_check();
  EXPECT_FALSE(biber_check(tex));
  EXPECT_FALSE(biber_check(std::nullopt));
}

TEST(FastBuildCheck, WantsKpsewhichToNameTheFormatPackage) {
  TempFolder temp;
  const fs::path marker = temp.path() / "ran";
  struct Case {
    std::string name;
    std::string kpsewhich;
    bool miktex;
    bool expected;
  };
  // A yes takes both a printed path and exit code 0. With a miktex program beside it, kpsewhich
  // isn't even started: its script would leave the marker file.
  const std::vector<Case> cases = {
      {"found", "echo /tex/mylatexformat.ltx", false, true},
      {"only a line feed", "echo", false, false},
      {"path but exit 1", "echo /tex/mylatexformat.ltx; exit 1", false, false},
      {"MiKTeX", "touch '" + marker.native() + "'; echo /x", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bin = temp.folder(c.name);
    script(temp, c.name + "/kpsewhich", c.kpsewhich);
    if (c.miktex) script(temp, c.name + "/miktex", "exit 0");
    EXPECT_EQ(fast_build_check(TexDistribution{"TeX Live", bin, true, false, false, false}), c.expected);
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fast_build_check(TexDistribution{"TeX Live", temp.path(), false, false, false, false}));
}

}  // namespace
}  // namespace vask
