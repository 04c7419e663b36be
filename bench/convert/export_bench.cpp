// The export of a LaTeX project against plain Pandoc, measured in the same run:
//   a 50-page article to .docx through scan_latex_document and export_document vs.
//   `pandoc main.tex --citeproc --bibliography refs.bib -o plain.docx`;
//   the inspection (scan and report) vs. `pandoc main.tex -t json`;
//   the program's own passes over the scanned document; Markdown and HTML times.
// Usage: export_bench <pandoc> <work folder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/timing.hpp"
#include "core/base/file_io.hpp"
#include "core/convert/export.hpp"
#include "core/convert/export_figures.hpp"
#include "core/convert/reference_doc.hpp"
#include "core/convert/tree.hpp"
#include "core/json/compact.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vask::bench::median;
using vask::bench::seconds_since;
using namespace vask;
using namespace std::chrono_literals;

// A 1×1 PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae\x42\x60\x82",
    70);

// One empty page of 200 x 100 points. The text holds no NUL byte, so unlike kPng it needs no
// explicit length.
const std::string kPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n"
    "endobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

// About 50 pages: 40 sections, 200 numbered equations referenced by \eqref, 20 tables,
// 30 figures (5 of them PDF) and 300 citations of 150 entries.
void write_project(const fs::path& folder) {
  fs::create_directories(folder / "figures");
  std::string bib;
  // Entries key0 to key149. Volumes run from 1 to 30 and years from 1950 to 2019, both starting
  // over: entry 149 gets volume 30 and year 1959.
  for (int i = 0; i < 150; ++i)
    bib += "@article{key" + std::to_string(i) + ", author = {Author" + std::to_string(i) + ", Ann and Other, Bob}, title = {Title " +
           std::to_string(i) + "}, journal = {Journal of Things}, volume = {" + std::to_string(i % 30 + 1) +
           "}, pages = {1--10}, year = {" + std::to_string(1950 + i % 70) + "}}\n";
  std::ofstream(folder / "refs.bib") << bib;
  for (int f = 0; f < 30; ++f) {
    // fig0 to fig4 are the PDF ones. The loop in main that stages their PNG images counts to the
    // same five, so the two must change together.
    const bool pdf = f < 5;
    std::ofstream(folder / "figures" / ("fig" + std::to_string(f) + (pdf ? ".pdf" : ".png")), std::ios::binary) << (pdf ? kPdf : kPng);
  }
  // The figures are included below as plain "fig0", with no folder or extension, so finding them
  // takes this \graphicspath and a search for the file type.
  std::string text = "\\documentclass{article}\n\\usepackage{graphicx,amsmath}\n\\graphicspath{{figures/}}\n"
                     "\\title{A generated article}\n\\author{Ada \\and Bob}\n\\begin{document}\n\\maketitle\n";
  const std::string sentence = "The measured values follow the model closely, with \\emph{small} deviations at the edges. ";
  int equation = 0, citation = 0, figure = 0;
  for (int s = 1; s <= 40; ++s) {
    text += "\\section{Section " + std::to_string(s) + "}\n";
    for (int p = 0; p < 5; ++p) {
      for (int k = 0; k < 8; ++k) text += sentence;
      // 300 citations: 7 or 8 per section.
      if (citation < 300) {
        text += "As shown \\cite{key" + std::to_string(citation % 150) + "}. ";
        citation += 1;
      }
      if (p < 2 && citation < 300) {
        // The factor 7 makes this second citation jump about the bibliography: the first paragraph
        // cites key0 and then key7, the next one key2 and then key21.
        text += "See also \\cite{key" + std::to_string((citation * 7) % 150) + "}. ";
        citation += 1;
      }
      text += "\n\n";
    }
    // The equation number runs on across sections, which keeps the labels unique: section 2 starts
    // at eq:5. 40 sections of five make the 200 that main checks for in the report.
    for (int e = 0; e < 5; ++e, ++equation)
      text += "\\begin{equation}\\label{eq:" + std::to_string(equation) + "} E_{" + std::to_string(equation) +
              "} = m c^2 + " + std::to_string(e) + "\\end{equation}\nBy \\eqref{eq:" + std::to_string(equation) + "}.\n";
    // Only even sections get a table, so section 2 holds Table 1 and section 40 holds Table 20.
    if (s % 2 == 0)
      text += "\\begin{table}\\centering\\begin{tabular}{ccc}\na & b & c\\\\\n1 & 2 & 3\\\\\n4 & 5 & 6\n\\end{tabular}"
              "\\caption{Table " + std::to_string(s / 2) + "}\\end{table}\n";
    // One figure in each of the first 30 sections, so section 1 shows fig0 and section 30 shows
    // fig29.
    if (s <= 30 && figure < 30) {
      text += "\\begin{figure}\\centering\\includegraphics{fig" + std::to_string(figure) + "}\\caption{Figure " +
              std::to_string(figure) + "}\\end{figure}\n";
      figure += 1;
    }
  }
  text += "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n";
  std::ofstream(folder / "main.tex") << text;
}

// The arguments name files relative to the folder, so main passes the project to read main.tex and
// refs.bib.
RunOutcome run(const fs::path& pandoc, std::vector<std::string> arguments, const fs::path& folder) {
  return run_pandoc(PandocRun{pandoc, std::move(arguments), folder, 900s, std::make_shared<std::atomic<bool>>(false)});
}

}  // namespace

// Writes the project, then times four jobs in each of three rounds: plain .docx, our export, plain
// JSON and our inspection. After that come the program's own passes without Pandoc, and one export
// each to Markdown and HTML. A step that fails ends the program with 1 before any figures are
// printed; a missed target doesn't.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: export_bench <pandoc> <work folder>\n";
    return 2;
  }
  const fs::path pandoc = argv[1];
  const fs::path work = argv[2];
  const fs::path project = work / "project";
  write_project(project);
  const PandocContext context{pandoc, 900s, std::make_shared<std::atomic<bool>>(false)};

  // The front end's PNG images of the five PDF figures.
  ExportOptions options;
  options.format = ExportFormat::docx;
  options.citations = CitationStyle::ieee;
  options.number_sections = true;
  for (int f = 0; f < 5; ++f) {
    const fs::path png = work / "staged" / ("fig" + std::to_string(f) + ".png");
    fs::create_directories(png.parent_path());
    std::ofstream(png, std::ios::binary) << kPng;
    // Keyed by the PDF's path inside the project, as in "figures/fig0.pdf"; the value is where its
    // PNG lies.
    options.rasters["figures/fig" + std::to_string(f) + ".pdf"] = png.string();
  }

  // Both sides of a ratio run in the same round, so a machine that slows down for a while affects
  // them alike.
  std::vector<double> plain, exports, plain_json, inspects;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    if (!run(pandoc, {"main.tex", "--citeproc", "--bibliography", "refs.bib", "-o", "plain.docx"}, project).ok()) {
      std::cerr << "plain Pandoc couldn't write the .docx\n";
      return 1;
    }
    plain.push_back(seconds_since(start));

    start = Clock::now();
    // Scanned again in each round: the scan belongs to the measured export, and export_document is
    // given it by move.
    auto scan = scan_latex_document(context, project, "main.tex");
    if (!scan.ok()) {
      std::cerr << conversion_error_text(scan.error()) << "\n";
      return 1;
    }
    const auto exported =
        export_document(context, std::move(*scan), options, (work / "out.docx").string(), work / ("export-" + std::to_string(i)));
    // Read before the result is tested, so the error handling stays out of the time.
    exports.push_back(seconds_since(start));
    if (!exported.ok()) {
      std::cerr << conversion_error_text(exported.error()) << "\n";
      return 1;
    }

    // The baseline for inspection: Pandoc reads the same source but writes only its JSON tree,
    // with no citation processing.
    start = Clock::now();
    if (!run(pandoc, {"main.tex", "-t", "json"}, project).ok()) return 1;
    plain_json.push_back(seconds_since(start));

    start = Clock::now();
    auto inspected = scan_latex_document(context, project, "main.tex");
    if (!inspected.ok()) return 1;
    const auto report = build_export_report(*inspected);
    inspects.push_back(seconds_since(start));
    // The project is full of citations, so a report without one means the scan went wrong and its
    // time is worthless.
    if (report.citations == 0) return 1;
  }

  // The own passes on one scan, without the Pandoc runs: every rewrite, the figure pass, the
  // report, document.json's text and the Word styles.
  auto scanned = scan_latex_document(context, project, "main.tex");
  // Pandoc prints its default Word template to standard output; fetched once here so that the
  // timed passes start no process.
  const auto reference = run(pandoc, {"--print-default-data-file", "reference.docx"}, work);
  if (!scanned.ok() || !reference.ok()) return 1;
  std::vector<double> passes;
  for (int i = 0; i < 5; ++i) {
    // A fresh copy for each round, made before the clock starts, because the passes below rewrite
    // the document. Without it, the second round would work on equations already numbered.
    LatexScan scan = *scanned;
    const auto start = Clock::now();
    // The report comes first, while the document is still as scanned.
    const auto report = build_export_report(scan);
    strip_stray_macros(scan.document);
    number_equations(scan.document);
    // The walk is run for its cost alone; nothing here reads the answer.
    bool hand = false;
    walk_json(scan.document, HasBibliographyDiv{hand});
    FigurePass figures(scan.document, scan.main_folder, scan.graphics_folders, scan.project_folder, options,
                       (work / "out.docx").string());
    walk_ast(scan.document, RewriteImages{figures});
    std::string compact;
    // Written last, so the text reflects the rewrites above.
    write_json_value(scan.document, compact);
    const auto styles = build_reference_doc(reference->stdout_bytes, "Cambria", 11.0F);
    passes.push_back(seconds_since(start));
    // Guards the measurement: passes that gave no text, no styles or fewer equations than the
    // project holds would be timing the wrong work.
    if (compact.empty() || !styles.ok() || report.equations < 200) return 1;
  }

  // The order matters: the printing below takes other_times[0] as Markdown and other_times[1] as
  // HTML.
  std::vector<std::pair<const char*, ExportFormat>> others{{"Markdown", ExportFormat::markdown}, {"HTML", ExportFormat::html}};
  std::vector<double> other_times;
  for (const auto& [name, format] : others) {
    // Differs from the .docx export in the format alone; citation style, section numbers and the
    // staged PNG images stay the same.
    ExportOptions other = options;
    other.format = format;
    // A single run for each format, so these times vary more than the medians.
    const auto start = Clock::now();
    auto scan = scan_latex_document(context, project, "main.tex");
    if (!scan.ok()) return 1;
    const auto exported = export_document(context, std::move(*scan), other,
                                          (work / (format == ExportFormat::html ? "out.html" : "out.md")).string(),
                                          work / (std::string("export-") + name));
    if (!exported.ok()) {
      std::cerr << conversion_error_text(exported.error()) << "\n";
      return 1;
    }
    other_times.push_back(seconds_since(start));
  }

  // Each ratio sets a job of ours against plain Pandoc's nearest equivalent: 5 s for the export
  // and 2 s for the plain .docx give 2.50, just within the target.
  const double p = median(plain), e = median(exports), pj = median(plain_json), in = median(inspects), own = median(passes);
  std::printf("plain pandoc main.tex --citeproc -o plain.docx (median of 3): %.3f s\n", p);
  std::printf("export to .docx, scan included (median of 3):                 %.3f s\n", e);
  std::printf("ratio (target 2.5 at most):                                   %.2f\n", e / p);
  std::printf("plain pandoc main.tex -t json (median of 3):                  %.3f s\n", pj);
  std::printf("convert_inspect's scan and report (median of 3):              %.3f s\n", in);
  std::printf("ratio (target 1.2 at most):                                   %.2f\n", in / pj);
  std::printf("own passes, median of 5 (target 200 ms at most):              %.1f ms\n", own * 1000);
  std::printf("export to Markdown, scan included:                            %.3f s\n", other_times[0]);
  std::printf("export to HTML, scan included:                                %.3f s\n", other_times[1]);
  return 0;
}
