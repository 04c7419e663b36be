// The catalogue of LaTeX packages the preamble editor offers: read from the TeX Live package
// database of the installation (what is installed) and the repository copy beside it (what
// could be), else a built-in list of common packages. Reading is pure of state; the cache of
// the command lives in the application layer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vask {

struct CatalogPackage {
  std::string name;
  std::string description;
  std::vector<std::string> files;  // style files `\usepackage` takes, without ".sty"
  bool installed = false;
};

enum class CatalogSource { Builtin, TexLive };

struct PackageCatalog {
  CatalogSource source = CatalogSource::Builtin;
  std::vector<CatalogPackage> packages;
};

// tlpkg/texlive.tlpdb in one of the three folders above the bin folder.
std::optional<std::filesystem::path> find_tlpdb(const std::filesystem::path& bin_dir);

// The package records of a database text, in its order; collections, schemes and the
// per-platform records (dotted names) are dropped.
std::vector<CatalogPackage> parse_tlpdb(std::string_view text, bool installed);

std::vector<CatalogPackage> builtin_package_catalog();

// The catalogue for a TeX bin folder (nullopt: no distribution). Every failure falls back to
// a smaller catalogue; nothing is reported.
PackageCatalog make_package_catalog(const std::optional<std::filesystem::path>& bin_dir);

nlohmann::ordered_json package_catalog_json(const PackageCatalog& catalog);

}  // namespace vask
