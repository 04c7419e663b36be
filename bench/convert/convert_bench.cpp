// The import of a Word document against plain Pandoc, measured in the same run:
//   import_document of a 50-page article's .docx vs. `pandoc in.docx -o plain.tex`;
//   the program's own passes over that document (tree rewrites, body fixes, Word inspection).
// Usage: convert_bench <pandoc> <work folder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/timing.hpp"
#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/convert/docx_inspect.hpp"
#include "core/convert/import.hpp"
#include "core/convert/tree.hpp"
#include "core/json/compact.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vask::bench::median;
using vask::bench::seconds_since;
using namespace vask;
using namespace std::chrono_literals;

// About 50 pages: 40 numbered sections of five long paragraphs, a list, a formula, and a table
// every fourth section.
std::string article() {
  std::string text = "---\ntitle: A generated article\nauthor: [Ada, Bob]\n---\n\n";
  const std::string sentence = "The measured values follow the model closely, with *small* deviations at the edges. ";
  for (int s = 1; s <= 40; ++s) {
    // The number is typed into the heading's text, as in "1 Section 1", so the passes for numbered
    // headings have something to work on.
    text += "# " + std::to_string(s) + " Section " + std::to_string(s) + "\n\n";
    for (int p = 0; p < 5; ++p) {
      for (int k = 0; k < 9; ++k) text += sentence;
      text += "\n\n";
    }
    text += "- first point\n- second point\n- third point\n\n$$E_" + std::to_string(s) + " = m c^2$$\n\n";
    // Sections 4, 8 and so on up to 40 get one, ten tables in all.
    if (s % 4 == 0) text += "| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\n";
  }
  return text;
}

RunOutcome run(const fs::path& pandoc, std::vector<std::string> arguments, const fs::path& folder) {
  // The bare file names in the arguments refer to this folder. Each run gets a flag of its own,
  // which starts false and which nothing here sets.
  return run_pandoc(PandocRun{pandoc, std::move(arguments), folder, 600s, std::make_shared<std::atomic<bool>>(false)});
}

}  // namespace

// Works in a fixed order, since each step reads what an earlier one left in the work folder:
// article.md becomes in.docx, which isn't timed, then plain Pandoc writes plain.tex, the imports
// read in.docx, and the last part takes both in.docx and plain.tex.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: convert_bench <pandoc> <work folder>\n";
    return 2;
  }
  const fs::path pandoc = argv[1];
  const fs::path work = argv[2];
  fs::create_directories(work);
  std::ofstream(work / "article.md") << article();
  if (!run(pandoc, {"article.md", "--from=markdown", "--to=docx", "--output=in.docx"}, work).ok()) {
    std::cerr << "plain Pandoc couldn't write the .docx\n";
    return 1;
  }

  std::vector<double> plain, imports;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    if (!run(pandoc, {"in.docx", "-o", "plain.tex"}, work).ok()) return 1;
    plain.push_back(seconds_since(start));
  }
  const PandocContext context{pandoc, 600s, std::make_shared<std::atomic<bool>>(false)};
  for (int i = 0; i < 3; ++i) {
    // A staging folder for each round, so that no import meets the files of the one before.
    const fs::path staging = work / ("import-" + std::to_string(i));
    const auto start = Clock::now();
    const auto imported = import_document(context, work / "in.docx", staging);
    imports.push_back(seconds_since(start));
    if (!imported.ok()) {
      std::cerr << conversion_error_text(imported.error()) << "\n";
      return 1;
    }
  }

  // The own passes, on run 1's tree and run 2's body of the same document.
  const auto tree_text = run(pandoc, {"in.docx", "--from=docx+styles", "--to=json"}, work);
  // The file left by the last plain run above; if it can't be read, the body passes get an empty
  // text.
  const auto body_text = read_file_if_readable(work / "plain.tex").value_or("");
  std::vector<double> passes;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    // Parsed anew in each round because the passes below change the tree, so parsing counts
    // towards their time.
    Json tree = *parse_json(tree_text->stdout_bytes);
    lift_word_abstract(tree);
    ImportFeatureCounts counts;
    walk_json(tree, CountImportFeatures{counts});
    walk_ast_lists(tree, unwrap_plain_containers);
    std::size_t headings = 0, numbered = 0;
    walk_json(tree, CountNumberedHeadings{headings, numbered});
    // Both counters are complete only after the walk over the whole tree, which is why stripping
    // needs a second one.
    if (should_strip_heading_numbers(headings, numbered)) walk_ast(tree, strip_heading_numbers);
    CollectFigures figures;
    figures.resource_folder = work;
    figures.source = ImportSource::docx;
    figures.figures_folder = work / "figures";
    walk_ast(tree, figures);
    // The targets are gathered from the whole tree before any heading loses its id, since a link
    // may come after the heading it points to.
    std::vector<std::string> links;
    walk_json(tree, CollectLinkTargets{links});
    walk_ast(tree, DropUnlinkedHeadingIds{links});
    std::string compact;
    write_json_value(tree, compact);
    const std::string body = fix_import_body(body_text);
    const auto lines = import_packages(body);
    const auto notes = inspect_docx(work / "in.docx");
    passes.push_back(seconds_since(start));
    // Tested once the clock has stopped: an empty JSON text means the passes produced nothing, and
    // the run fails instead of reporting a time.
    if (compact.empty() || (lines.empty() && notes.size() > 100)) return 1;
  }

  // Import over plain: 1.5 s and 3 s would print a ratio of 2.00. The targets are only printed, so
  // a slow result still exits with 0.
  const double p = median(plain), m = median(imports), own = median(passes);
  std::printf("plain pandoc in.docx -o plain.tex (median of 3):  %.3f s\n", p);
  std::printf("import_document of it (median of 3):              %.3f s\n", m);
  std::printf("ratio (target 2.2 at most):                       %.2f\n", m / p);
  std::printf("own passes, median of 5 (target 150 ms at most):  %.1f ms\n", own * 1000);
  return 0;
}
