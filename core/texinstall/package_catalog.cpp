/*
 * Turns TeX Live database text into a list of packages and merges it with a fixed table.
 * find_tlpdb locates the installation's database, parse_tlpdb cuts its text at blank lines, and
 * parse_record turns each piece into a package or drops it. make_package_catalog runs these steps
 * in order and lays installed records over those of the repository copy, with the fixed table
 * filling the gaps. If the installation's database gives no package, the fixed table is the whole
 * answer. The functions share no mutable state, and the results own their strings, so the database
 * text can go once it is parsed.
 */
#include "core/texinstall/package_catalog.hpp"

#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/texinstall/tlpdb_files.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

struct BuiltinPackage {
  std::string_view name;
  std::string_view description;
};

constexpr BuiltinPackage kBuiltins[] = {
    {"amsmath", "Display equations, alignment and math environments"},
    {"amssymb", "The full set of AMS math symbols"},
    {"amsthm", "Theorem, lemma and proof environments"},
    {"mathtools", "Fixes and additions to amsmath"},
    {"bm", "Bold math symbols"},
    {"siunitx", "Numbers and units typeset consistently"},
    {"physics", "Shorthands for derivatives, brackets and vectors"},
    {"graphicx", "Include and scale pictures"},
    {"xcolor", "Colours for text, tables and drawings"},
    {"tikz", "Draw vector graphics and diagrams"},
    {"pgfplots", "Plots of data and functions"},
    {"float", "Keep floats where they are placed with [H]"},
    {"subcaption", "Sub-figures and sub-tables with their own captions"},
    {"caption", "Change how captions look"},
    {"wrapfig", "Figures with text flowing around them"},
    {"booktabs", "Tables with clean horizontal rules"},
    {"tabularx", "Tables with columns that fill the width"},
    {"longtable", "Tables that continue across pages"},
    {"multirow", "Table cells that span several rows"},
    {"array", "More column types and options for tables"},
    {"makecell", "Line breaks and styles inside table cells"},
    {"hyperref", "Links in the PDF and its bookmarks"},
    {"url", "Web addresses that break across lines"},
    {"cleveref", "References that name their target, like Figure 2"},
    {"natbib", "Author-year and numeric citations with BibTeX"},
    {"biblatex", "Bibliographies and citation styles with biber"},
    {"csquotes", "Quotation marks that follow the language"},
    {"geometry", "Page size and margins"},
    {"fancyhdr", "Headers and footers of your own"},
    {"titlesec", "Change how section headings look"},
    {"setspace", "Line spacing such as double spacing"},
    {"parskip", "Space between paragraphs instead of indents"},
    {"enumitem", "Control of itemize, enumerate and description lists"},
    {"multicol", "Text in several columns"},
    {"microtype", "Finer spacing and justification"},
    {"fontenc", "Font encodings such as T1"},
    {"inputenc", "Input encodings for older documents"},
    {"lmodern", "The Latin Modern fonts"},
    {"fontspec", "Use system fonts with XeLaTeX and LuaLaTeX"},
    {"unicode-math", "Unicode math fonts with XeLaTeX and LuaLaTeX"},
    {"babel", "Languages, hyphenation and translated names"},
    {"polyglossia", "Languages for XeLaTeX and LuaLaTeX"},
    {"listings", "Source code with highlighting"},
    {"minted", "Source code highlighted by Pygments"},
    {"algorithm2e", "Algorithms in pseudocode"},
    {"algorithmicx", "Algorithm layouts with custom keywords"},
    {"todonotes", "Notes and to-do marks in the margin"},
    {"xparse", "Define commands with flexible arguments"},
    {"etoolbox", "Programming tools for LaTeX authors"},
    {"ifthen", "Conditionals in documents"},
    {"calc", "Arithmetic with lengths and counters"},
    {"tcolorbox", "Coloured boxes with titles"},
    {"mdframed", "Framed text that breaks across pages"},
    {"appendix", "More control over appendices"},
    {"glossaries", "Glossaries, acronyms and symbol lists"},
    {"imakeidx", "Indexes built during the run"},
    {"lipsum", "Placeholder text for testing layouts"},
    {"blindtext", "Dummy text with headings and lists"},
    {"pdfpages", "Insert pages of other PDF files"},
    {"standalone", "Pictures and snippets compiled on their own"},
    {"chemfig", "Chemical structure formulas"},
    {"mhchem", "Chemical equations and formulas"},
};

// One record's lines, as the database's writer lays them out.
std::optional<CatalogPackage> parse_record(std::string_view record, bool installed) {
  std::optional<std::string> name;
  bool package = false;
  std::string description;
  std::vector<std::string> files;
  // Style names already taken. `std::less<>` lets a string_view be looked up without building a
  // string, while `files` keeps the order of first appearance.
  std::set<std::string, std::less<>> seen;
  bool in_runfiles = false;

  std::size_t start = 0;
  // `<=` lets a last line without a newline through: its end becomes record.size(), and start then
  // moves one past it, which ends the loop.
  while (start <= record.size()) {
    std::size_t end = record.find('\n', start);
    if (end == std::string_view::npos) end = record.size();
    std::string_view line = record.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line.empty()) {
      in_runfiles = false;
      continue;
    }
    // Indented lines belong to the block opened by the last unindented line. Only those under
    // "runfiles" count, so a .sty listed in another block is not offered.
    if (line.front() == ' ') {
      if (!in_runfiles) continue;
      std::string_view path = line.substr(1);
      // The path ends at the first space, and anything after it is cut off. For example "
      // texmf-dist/tex/latex/bm/bm.sty" gives the base "bm.sty" and the style "bm".
      path = path.substr(0, path.find(' '));
      const auto slash = path.rfind('/');
      const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
      if (base.size() >= 4 && base.ends_with(".sty") && is_valid_utf8(base)) {
        const std::string_view style = base.substr(0, base.size() - 4);
        // Two folders may hold a style of the same name; it is listed once.
        if (!seen.contains(style)) {
          seen.emplace(style);
          files.emplace_back(style);
        }
      }
      continue;
    }
    // Recomputed for every unindented line, so any other key closes the run file block.
    in_runfiles = line.starts_with("runfiles ");
    if (line.starts_with("name "))
      name = std::string(trim_ascii(line.substr(5)));
    else if (line.starts_with("category "))
      package = trim_ascii(line.substr(9)) == "Package";
    else if (line.starts_with("shortdesc "))
      description = std::string(trim_ascii(line.substr(10)));
  }
  // Decided only after the whole record is read, so the order of the name and category lines
  // doesn't matter. A record without a category line is dropped as well.
  if (!name || !package || name->find('.') != std::string::npos) return std::nullopt;
  return CatalogPackage{std::move(*name), std::move(description), std::move(files), installed};
}
PackageCatalog builtin_catalog() { return PackageCatalog{CatalogSource::Builtin, builtin_package_catalog()}; }

}  // namespace

// Climbs from the bin folder and tests each parent. For /opt/tl/bin/x86_64-linux it tries
// /opt/tl/bin first, then finds /opt/tl/tlpkg/texlive.tlpdb on the second step.
std::optional<fs::path> find_tlpdb(const fs::path& bin_dir) {
  std::error_code error;
  // Links are resolved first because the database lies beside the real folder, not beside a link
  // to it. If that fails, the path is used as given.
  fs::path folder = fs::canonical(bin_dir, error);
  if (error) folder = bin_dir;
  for (int step = 0; step < 3; ++step) {
    const fs::path parent = folder.parent_path();
    // The root is its own parent, and a relative path of one part has an empty one; both end the
    // climb early.
    if (parent == folder || parent.empty()) break;
    folder = parent;
    const fs::path candidate = folder / "tlpkg" / "texlive.tlpdb";
    if (is_regular_file_following_links(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<CatalogPackage> parse_tlpdb(std::string_view text, bool installed) {
  std::vector<CatalogPackage> packages;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (auto package = parse_record(text.substr(start, end - start), installed)) packages.push_back(std::move(*package));
    // Skips the two newlines of the separator. After the last record this lands past the end of
    // the text, which stops the loop.
    start = end + 2;
  }
  return packages;
}

std::vector<CatalogPackage> builtin_package_catalog() {
  std::vector<CatalogPackage> packages;
  packages.reserve(std::size(kBuiltins));
  for (const auto& entry : kBuiltins)
    packages.push_back(CatalogPackage{std::string(entry.name), std::string(entry.description), {std::string(entry.name)}, false});
  return packages;
}

// Each early return gives the built-in table alone. A repository copy that is absent, unreadable
// or not UTF-8 costs only the packages that aren't installed.
PackageCatalog make_package_catalog(const std::optional<fs::path>& bin_dir) {
  if (!bin_dir) return builtin_catalog();
  const auto database = find_tlpdb(*bin_dir);
  if (!database) return builtin_catalog();
  const auto text = read_file_if_readable(*database);
  if (!text || !is_valid_utf8(*text)) return builtin_catalog();
  std::vector<CatalogPackage> installed = parse_tlpdb(*text, true);
  // A database with no usable package record is treated like a missing one, so the list is never
  // empty on its account.
  if (installed.empty()) return builtin_catalog();

  std::vector<CatalogPackage> available;
  if (const auto copy = newest_repository_copy(database->parent_path())) {
    if (const auto copy_text = read_file_if_readable(*copy); copy_text && is_valid_utf8(*copy_text))
      available = parse_tlpdb(*copy_text, false);
  }

  // Keyed by name, which removes duplicates and sorts the result. Within one database the last
  // record of a name wins.
  std::map<std::string, CatalogPackage> by_name;
  for (auto& package : available) {
    package.installed = false;
    // The key is copied first because the package, and its name with it, is moved into the map in
    // the next statement.
    std::string key = package.name;
    by_name.insert_or_assign(std::move(key), std::move(package));
  }
  // Must run after the loop over `available`: overwriting is what makes a package found in both
  // databases come out as installed.
  for (auto& package : installed) {
    std::string key = package.name;
    by_name.insert_or_assign(std::move(key), std::move(package));
  }

  PackageCatalog catalog{CatalogSource::TexLive, {}};
  // Holds package names and style names alike. If a package "pgf" ships tikz.sty, both "pgf" and
  // "tikz" are known, and the built-in "tikz" entry is not added a second time.
  std::set<std::string, std::less<>> known;
  for (auto& [name, package] : by_name) {
    // Names and files are recorded before the package is moved out below; `name` is the map's own
    // key and survives that move.
    known.insert(name);
    for (const auto& file : package.files) known.insert(file);
    catalog.packages.push_back(std::move(package));
  }
  // Leftover built-in entries follow the sorted ones in table order and are marked as not
  // installed.
  for (auto& builtin : builtin_package_catalog())
    if (!known.contains(builtin.name)) catalog.packages.push_back(std::move(builtin));
  return catalog;
}

nlohmann::ordered_json package_catalog_json(const PackageCatalog& catalog) {
  nlohmann::ordered_json out;
  out["source"] = catalog.source == CatalogSource::Builtin ? "builtin" : "texLive";
  // Set to an array up front so that an empty catalogue is written as [] and not as null.
  out["packages"] = nlohmann::ordered_json::array();
  for (const auto& package : catalog.packages) {
    nlohmann::ordered_json entry;
    entry["name"] = package.name;
    entry["description"] = package.description;
    entry["files"] = package.files;
    entry["installed"] = package.installed;
    out["packages"].push_back(std::move(entry));
  }
  return out;
}

}  // namespace vask
