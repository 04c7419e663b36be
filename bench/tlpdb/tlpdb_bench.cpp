// Parses a generated 12 MB TeX Live package database and compares it with counting its
// records with grep in the same run; then times the package catalogue command's work with
// the catalogue cached, and how much memory the catalogue holds against the file's size.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/desktop/native/texinstall/packages.hpp"
#include "core/texinstall/package_catalog.hpp"
#include "core/texinstall/package_index.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a small fake TeX Live tree in a scratch folder and measures the package code against it.
// The generated text is used twice: parsing and indexing take it from memory, while grep, the
// install plans and the catalogue work from the tree on disk, so the database has to be written
// before them. The grep median is the floor for both the parser and the index. Targets are only
// reported as met or not; a failed check returns 1.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy and must not get an empty vector. For an even count it takes the upper middle
// value: 20 plans give index 10, the eleventh smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Records shaped like the real database's: descriptions, digests, run and doc files.
std::string generated_database(int records) {
  std::string text;
  // Reserves 13 MiB up front, so the many appends below don't keep moving a growing text.
  text.reserve(13u << 20);
  char digest[129];
  // Steps of 7 through 16 digits visit each digit before repeating: 07e5c3a1 and so on, 128
  // characters in all.
  for (int i = 0; i < 128; ++i) digest[i] = "0123456789abcdef"[(i * 7) % 16];
  // std::string(digest) below reads up to this zero.
  digest[128] = '\0';
  for (int r = 0; r < records; ++r) {
    const std::string name = "pkg" + std::to_string(r);
    // Records 0, 50, 100 and so on become collections, 120 of the 6,000. Only the record's name
    // gets the prefix; its file paths keep the plain pkg name.
    const bool collection = r % 50 == 0;
    text += "name " + (collection ? "collection-" + name : name) + "\n";
    text += collection ? "category Collection\n" : "category Package\n";
    text += "revision " + std::to_string(60000 + r) + "\n";
    text += "shortdesc A generated package for measuring the reader, number " + std::to_string(r) + "\n";
    for (int l = 0; l < 9; ++l)
      text += "longdesc This package exists only to give the database the size and shape of a real one.\n";
    text += "containersize 12345\ncontainerchecksum " + std::string(digest) + "\n";
    text += "doccontainersize 54321\ndoccontainerchecksum " + std::string(digest) + "\n";
    text += "docfiles size=20\n";
    // The leading space makes the line an entry of the file list opened by the line before.
    for (int f = 0; f < 6; ++f) text += " texmf-dist/doc/latex/" + name + "/" + name + "-doc" + std::to_string(f) + ".pdf details=\"Manual\"\n";
    text += "runfiles size=12\n";
    for (int f = 0; f < 8; ++f)
      text += " texmf-dist/tex/latex/" + name + "/" + name + (f < 3 ? "-part" + std::to_string(f) + ".sty" : "-" + std::to_string(f) + ".def") + "\n";
    // The empty line ends the record.
    text += "catalogue-license lppl1.3c\ncatalogue-version 1.0\n\n";
  }
  return text;
}

int main() {
  // mkdtemp writes the final name into this array, so it can't be a pointer to a string literal.
  char pattern[] = "/tmp/vask-tlpdb-bench-XXXXXX";
  const fs::path scratch = mkdtemp(pattern);
  const fs::path tree = scratch / "texlive/2025";
  const fs::path bin = tree / "bin/x86_64-linux";
  fs::create_directories(bin);
  fs::create_directories(tree / "tlpkg");
  // The catalogue command finds a distribution by its latexmk.
  {
    std::ofstream latexmk(bin / "latexmk");
    latexmk << "#!/bin/sh\n";
  }
  // Gives the owner execute permission, which a file made through ofstream doesn't have by itself.
  fs::permissions(bin / "latexmk", fs::perms::owner_all);

  const std::string text = generated_database(6000);
  const fs::path database = tree / "tlpkg/texlive.tlpdb";
  {
    // The inner block closes the stream, so the whole text is written out before grep opens the
    // file.
    std::ofstream out(database, std::ios::binary);
    out << text;
  }
  std::printf("tlpdb: generated database %.1f MB, 6,000 records\n", text.size() / 1048576.0);

  const int runs = 9;
  std::vector<double> parse_ms, grep_ms;
  std::size_t parsed = 0;
  // The time for this command includes starting a shell and grep. grep exits with 0 only if a line
  // matched, so the check in the loop also proves the database has records.
  const std::string grep = "grep -c '^name ' '" + database.native() + "' >/dev/null";
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (std::system(grep.c_str()) != 0) return 1;
    grep_ms.push_back(ms_since(start));
    start = Clock::now();
    parsed = vask::parse_tlpdb(text, true).size();
    parse_ms.push_back(ms_since(start));
  }
  const double parse = median(parse_ms), floor = median(grep_ms);
  std::printf("tlpdb: parse_tlpdb median %.1f ms (%zu packages), grep -c median %.1f ms: %.2fx (target <= 10x: %s)\n",
              parse, parsed, floor, parse / floor, parse / floor <= 10 ? "met" : "NOT met");

  std::vector<double> index_ms;
  std::size_t indexed = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // Indexes the same text from memory; its median is set against the grep floor measured above.
    indexed = vask::build_package_index(text).files.size();
    index_ms.push_back(ms_since(start));
  }
  const double index = median(index_ms);
  std::printf("tlpdb: package index median %.1f ms (%zu run files) against grep -c %.1f ms: %.2fx (target <= 10x: %s)\n",
              index, indexed, floor, index / floor, index / floor <= 10 ? "met" : "NOT met");

  // A plan reads the database once; the next plan for the same path uses the cached index.
  vask::InstallEnvironment environment;
  environment.os_release = "ID=debian\n";
  environment.pkexec = "/usr/bin/pkexec";
  environment.index_fallbacks.clear();
  // Each name belongs to one generated record: files 0 to 2 of a package end in -partN.sty, so
  // these lead to pkg17 and pkg4242. Changing the generator's file names means changing these too.
  const std::vector<std::string> missing = {"pkg17-part0.sty", "pkg4242-part2.sty"};
  auto start = Clock::now();
  // Timed once only, because a repeat would find the index cached. Whether it succeeded is checked
  // after the figures are printed.
  const auto first_plan = vask::plan_missing_packages(missing, bin, environment);
  const double first = ms_since(start);
  std::vector<double> plan_ms;
  for (int i = 0; i < 20; ++i) {
    start = Clock::now();
    const auto again = vask::plan_missing_packages(missing, bin, environment);
    plan_ms.push_back(ms_since(start));
    // Two names from two records must give two packages, so a quick but incomplete plan can't pass
    // as a good time.
    if (!again || again->packages.size() != 2) return 1;
  }
  const double cached_plan = median(plan_ms);
  std::printf("tlpdb: first plan %.1f ms, a second plan from the cached index median %.3f ms (target <= 5 ms: %s)\n",
              first, cached_plan, cached_plan <= 5 ? "met" : "NOT met");
  if (!first_plan) return 1;

  vask::TexSearchPlaces places;
  places.path_value = bin.native();
  // This folder is never created, and the year lists are emptied below, which leaves the generated
  // bin folder as the place to find a distribution.
  places.texlive_root = scratch / "none";
  places.before_years.clear();
  places.after_years.clear();
  // The records alone, then the command's cache: the records and the answer text made from them.
  std::size_t heap_before = mallinfo2().uordblks;
  const auto records = std::make_unique<vask::PackageCatalog>(vask::make_package_catalog(bin));
  // uordblks counts bytes allocated and not yet freed, so the difference is what the catalogue
  // keeps, without temporaries freed during the call.
  const std::size_t held = mallinfo2().uordblks - heap_before;
  // Empties the command's cache, so that the next load has to allocate everything it keeps and the
  // difference shows it. `records` stays alive but is already part of the new starting value.
  vask::app::forget_package_catalog();
  heap_before = mallinfo2().uordblks;
  auto catalog = vask::app::load_package_catalog(places);
  const std::size_t cached_bytes = mallinfo2().uordblks - heap_before;
  std::vector<double> cached_ms;
  for (int i = 0; i < 50; ++i) {
    const auto start = Clock::now();
    // The handler's work; the answer is sent as the text it holds.
    const auto answer = *vask::app::package_catalog_answer(places);
    cached_ms.push_back(ms_since(start));
    if (answer.size() < 100) return 1;
  }
  const double cached = median(cached_ms);
  std::printf("tlpdb: cached package_catalog (look-up and answer) median %.2f ms (target <= 5 ms: %s)\n", cached,
              cached <= 5 ? "met" : "NOT met");
  // Compares the records alone with the size of the database text: 3 MB held for a 12 MB file
  // would be 25 %, just within the target.
  const double share = 100.0 * static_cast<double>(held) / static_cast<double>(text.size());
  std::printf("tlpdb: catalogue of %zu packages holds %.2f MB, %.1f %% of the file (target <= 25 %%: %s)\n",
              records->packages.size(), held / 1048576.0, share, share <= 25 ? "met" : "NOT met");
  std::printf("tlpdb: the command's cache (catalogue and its answer text) holds %.2f MB, %.1f %% of the file\n",
              cached_bytes / 1048576.0, 100.0 * static_cast<double>(cached_bytes) / static_cast<double>(text.size()));
  fs::remove_all(scratch);
  return 0;
}
