// Trust in a precompiled format. A format can change what a document typesets (a preamble
// that reads the job name, a class that acts at \begin{document}), so a fingerprint's format
// is used only after one run with it typeset the same pages as the plain build of the same
// sources; until then, and for ever once it failed, builds run without it. The verdict is kept
// beside the format (format_trust.hpp) for the next start.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/build/warm.hpp"

namespace vask {

struct BuildContext;
struct FormatState;

enum class FormatTrust { unknown, checking, trusted, failed };

// The trust in `format` (the fingerprint's format file): trusted only when a check with the
// inputs it has now (the format file, the TeX installation) found the plain build's pages,
// in this run or an earlier one. Build thread.
FormatTrust format_trust(FormatState& formats, const std::filesystem::path& bin_dir, const std::string& fingerprint,
                         const std::filesystem::path& format);

// A format run that failed where the plain run did not: never used again, and its recorded
// verdict is dropped. Any thread.
void distrust_format(FormatState& formats, const std::string& fingerprint, const std::filesystem::path& format);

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
  // The warm engines to start once the format is trusted; none when the body can't be fed.
  std::optional<WarmKey> warm;
};

// Marks the fingerprint as being checked and starts the check on a detached thread; returns
// at once. Nothing happens when the format neither exists nor is being made. The thread first
// copies the sources and the plain PDF aside; the next build waits for that copy
// (`wait_for_format_copy`) before it touches the shadow folder; then it waits for a format
// still being made. A format it trusts gets its warm engines at once, after the build running
// then (when the context is owned by a shared pointer). Build thread, after a successful build.
void start_format_check(BuildContext& context, FormatCheckRequest request);

// The check thread's body: runs the engine with the format over the copied sources and
// compares page count (pdfinfo) and each page's text (pdftotext) with the plain PDF.
void check_format(std::filesystem::path bin_dir, FormatCheckRequest request, std::filesystem::path folder,
                  std::shared_ptr<FormatState> formats, std::weak_ptr<BuildContext> context);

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
