// Trust in a precompiled format. A format can change what a document typesets (a preamble
// that reads the job name, a class that acts at \begin{document}), so a fingerprint's format
// is used only after one run with it typeset the same pages as the plain build of the same
// sources; until then, and for ever once it failed, builds run without it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vask {

struct BuildContext;
struct FormatState;

enum class FormatTrust { unknown, checking, trusted, failed };

FormatTrust format_trust(FormatState& formats, const std::string& fingerprint);

// A format run that failed where the plain run did not: never used again. Any thread.
void distrust_format(FormatState& formats, const std::string& fingerprint);

// What the check needs of a successful plain build whose fingerprint has an unchecked format.
struct FormatCheckRequest {
  std::string fingerprint;
  std::filesystem::path format;       // <build>/formats/<fingerprint>.fmt
  std::filesystem::path project;
  std::filesystem::path shadow_dir;   // <project>/.vask/shadow
  std::filesystem::path build_dir;    // <project>/.vask/build
  std::filesystem::path main_folder;  // the main file's folder, relative; empty at the top
  std::filesystem::path root;         // the main file, relative to the project
  std::string job;
};

// Marks the fingerprint as being checked and starts the check on a detached thread; returns
// at once. The thread first copies the sources and the plain PDF aside; the next build waits
// for that copy (`wait_for_format_copy`) before it touches the shadow folder. Build thread,
// after a successful build.
void start_format_check(BuildContext& context, FormatCheckRequest request);

// The check thread's body: runs the engine with the format over the copied sources and
// compares page count (pdfinfo) and each page's text (pdftotext) with the plain PDF.
void check_format(std::filesystem::path bin_dir, FormatCheckRequest request, std::filesystem::path folder,
                  std::shared_ptr<FormatState> formats);

// Blocks until no check is copying a build's sources. Build thread, before it rewrites them.
void wait_for_format_copy(FormatState& formats);

// Page count and the text of every page, read with poppler's tools; nullopt when they can't
// be read. Any thread.
struct PdfPages {
  std::size_t count = 0;
  std::string text;  // pages separated by form feeds
  bool operator==(const PdfPages&) const = default;
};
std::optional<PdfPages> read_pdf_pages(const std::filesystem::path& pdf, FormatState& formats);

}  // namespace vask
