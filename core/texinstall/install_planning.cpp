/*
 * Turns the names of missing TeX files into one answer for a given package source.
 * plan_package_install first names packages, from the index or by file stem, then builds a command
 * to show and an InstallPlan to run. Pacman and apt are planned by collection, through
 * package_collections; dnf and zypper are planned by file name. An empty result means no answer at
 * all, while an answer without a command still carries package names.
 */
#include "core/texinstall/install_planning.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/base/utf8.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCollectionPrefix = "collection-";

struct CollectionRow {
  std::string_view suffix;
  std::string_view debian;
};

// Looked up by the part after "collection-". Language collections have no row, because
// collection_package_names builds their names.
constexpr CollectionRow kCollections[] = {
    {"basic", "texlive-base"},
    {"latex", "texlive-latex-base"},
    {"latexrecommended", "texlive-latex-recommended"},
    {"latexextra", "texlive-latex-extra"},
    {"fontsrecommended", "texlive-fonts-recommended"},
    {"fontsextra", "texlive-fonts-extra"},
    {"fontutils", "texlive-font-utils"},
    {"binextra", "texlive-extra-utils"},
    {"bibtexextra", "texlive-bibtex-extra"},
    {"plaingeneric", "texlive-plain-generic"},
    {"mathscience", "texlive-science"},
    {"pictures", "texlive-pictures"},
    {"metapost", "texlive-metapost"},
    {"publishers", "texlive-publishers"},
    {"humanities", "texlive-humanities"},
    {"music", "texlive-music"},
    {"games", "texlive-games"},
    {"formatsextra", "texlive-formats-extra"},
    {"luatex", "texlive-luatex"},
    {"xetex", "texlive-xetex"},
};

bool is_collection(std::string_view name) {
  // 11 is the length of the prefix itself, so a bare "collection-" passes with an empty suffix.
  return name.size() >= 11 && name.starts_with(kCollectionPrefix);
}

std::string path_text(const fs::path& path) { return to_utf8_lossy(path.native()); }

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

std::optional<std::set<std::string>> package_collections(const std::vector<std::string>& files,
                                                         const PackageIndex* index) {
  if (!index) return std::nullopt;
  std::set<std::string> found;
  // Each file leads to a package and that to a collection. One gap drops the whole result, so the
  // caller can't take an incomplete set for a full one.
  for (const auto& file : files) {
    const auto package = index->files.find(file);
    if (package == index->files.end()) return std::nullopt;
    const auto collection = index->collections.find(package->second);
    if (collection == index->collections.end()) return std::nullopt;
    found.insert(collection->second);
  }
  return found;
}

std::optional<std::string> collection_package_names(const std::string& collection) {
  if (!is_collection(collection)) return std::nullopt;
  const std::string_view suffix = std::string_view(collection).substr(kCollectionPrefix.size());
  for (const auto& row : kCollections)
    if (row.suffix == suffix) return std::string(row.debian);
  // For "collection-langgerman" the suffix is "langgerman", and dropping its first four letters
  // gives "texlive-lang-german".
  if (suffix.starts_with("lang")) return "texlive-lang-" + std::string(suffix.substr(4));
  return std::nullopt;
}

// args begins with the program to run as root, since pkexec takes that as its first argument.
// Without pkexec there is no installer, but the command to show remains.
std::optional<InstallPlan> pkexec_plan(const std::optional<fs::path>& pkexec, std::vector<std::string> args) {
  if (!pkexec) return std::nullopt;
  return InstallPlan{path_text(*pkexec), std::move(args), {}};
}

std::optional<MissingPackages> plan_package_install(const std::vector<std::string>& files, PackageSource source,
                                                    const std::shared_ptr<const PackageIndex>& index,
                                                    const fs::path& bin_dir, const std::optional<fs::path>& pkexec,
                                                    bool partial) {
  if (files.empty()) return std::nullopt;

  MissingPackages answer;
  for (const auto& file : files) {
    if (index) {
      if (const auto known = index->files.find(file); known != index->files.end()) {
        answer.packages.push_back(known->second);
        continue;
      }
    }
    // Assumes the package is named like the file: "foo.bar.sty" gives "foo.bar", and a name with
    // no dot is used whole.
    const auto dot = file.rfind('.');
    answer.packages.push_back(dot == std::string::npos ? file : file.substr(0, dot));
  }
  sort_unique(answer.packages);

  // With a full index, one name it lacks makes the answer unknown: packages stays filled, stems
  // included, but there is no command or installer.
  if (index && !partial) {
    for (const auto& file : files) {
      if (!index->files.contains(file)) {
        answer.unknown = true;
        return answer;
      }
    }
  }

  const std::string list = joined(answer.packages);
  const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const auto capabilities = [&] {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back("tex(" + file + ")");
    return names;
  };
  // The quotes are for the shown command, where a shell would take the parentheses of tex(foo.sty)
  // as syntax. run_install passes arguments without a shell, so the plan gets them bare.
  const auto quoted = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += " '" + name + "'";
    return out;
  };

  switch (source) {
    case PackageSource::MiKTeX: {
      const std::string miktex = path_text(bin_dir / "miktex");
      answer.command = "miktex packages install " + list;
      // Goes into the then list of the database update, so run_install_chain refreshes the
      // database before installing. The shown command is the install alone.
      InstallPlan install{miktex, with({"packages", "install"}, answer.packages), {}};
      answer.installer = InstallPlan{miktex, {"packages", "update-package-database"}, {std::move(install)}};
      break;
    }
    case PackageSource::TeXLiveManager: {
      // The full path picks the tlmgr in bin_dir, whatever search path root has.
      const std::string tlmgr = path_text(bin_dir / "tlmgr");
      answer.command = "sudo " + tlmgr + " install " + list;
      answer.installer = pkexec_plan(pkexec, with({tlmgr, "install"}, answer.packages));
      break;
    }
    case PackageSource::Pacman: {
      // Having no index, or a gap in a partial one, means no answer here, even though packages is
      // already filled.
      const auto collections = package_collections(files, index.get());
      if (!collections) return std::nullopt;
      std::vector<std::string> names;
      for (const auto& collection : *collections)
        if (is_collection(collection)) names.push_back("texlive-" + collection.substr(kCollectionPrefix.size()));
      answer.command = "sudo pacman -S --needed " + joined(names);
      // --noconfirm is needed because run_install gives the installer no input to answer a prompt
      // with; the other package managers get their own such options.
      answer.installer = pkexec_plan(pkexec, with({"pacman", "-S", "--needed", "--noconfirm"}, names));
      break;
    }
    case PackageSource::Apt: {
      const auto collections = package_collections(files, index.get());
      if (!collections) return std::nullopt;
      std::vector<std::string> names;
      for (const auto& collection : *collections) {
        auto debian = collection_package_names(collection);
        if (!debian) return std::nullopt;
        names.push_back(std::move(*debian));
      }
      // Sorted again because the order can change: "fontsextra" comes before "fontutils", but
      // "texlive-font-utils" before "texlive-fonts-extra".
      sort_unique(names);
      answer.command = "sudo apt install " + joined(names);
      // env sets the variable inside the pkexec call, because pkexec starts programs with a
      // minimal environment.
      answer.installer =
          pkexec_plan(pkexec, with({"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y"}, names));
      break;
    }
    case PackageSource::Dnf: {
      const auto names = capabilities();
      answer.command = "sudo dnf install" + quoted(names);
      answer.installer = pkexec_plan(pkexec, with({"dnf", "install", "-y"}, names));
      break;
    }
    case PackageSource::Zypper: {
      const auto names = capabilities();
      answer.command = "sudo zypper install" + quoted(names);
      answer.installer = pkexec_plan(pkexec, with({"zypper", "--non-interactive", "install"}, names));
      break;
    }
    case PackageSource::Unknown:
      break;
  }
  return answer;
}

}  // namespace vask
