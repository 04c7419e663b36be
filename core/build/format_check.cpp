#include "core/build/format_check.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/build/build_context.hpp"
#include "core/build/engine_runs.hpp"
#include "core/build/format_trust.hpp"
#include "core/build/latexmk.hpp"
#include "core/build/preamble_format.hpp"
#include "core/build/tex.hpp"
#include "core/build/warm.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// poppler's tools from the program's own search path.
std::optional<fs::path> poppler_tool(std::string_view name) {
  const char* value = std::getenv("PATH");
  std::string_view folders = value != nullptr ? value : "/usr/bin";
  while (true) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty())
      if (auto found = executable_in(fs::path(std::string(folder)), name)) return found;
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

// Copies regular files and folders; links stay behind, as they do in the build's own copies.
bool copy_tree(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return false;
  fs::directory_iterator listing(source, error);
  if (error) return false;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    const fs::path destination = target / it->path().filename();
    if (fs::is_regular_file(status)) {
      fs::copy_file(it->path(), destination, fs::copy_options::overwrite_existing, error);
      if (error) return false;
    } else if (fs::is_directory(status) && !copy_tree(it->path(), destination)) {
      return false;
    }
  }
  return true;
}

// The build's sources and outputs as the plain build left them: the shadow folder, the files
// the next run reads from the build folder, and the plain PDF.
bool copy_sources(const FormatCheckRequest& request, const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  if (!copy_tree(request.shadow_dir, folder / "shadow")) return false;
  for (const auto& relative : list_watched_files(request.build_dir, request.job)) {
    fs::create_directories((folder / "out" / relative).parent_path(), error);
    if (error) return false;
    fs::copy_file(request.build_dir / relative, folder / "out" / relative, fs::copy_options::overwrite_existing,
                  error);
    if (error) return false;
  }
  fs::create_directories(folder / "out", error);
  if (error) return false;
  fs::copy_file(request.build_dir / (request.job + ".pdf"), folder / "plain.pdf", fs::copy_options::overwrite_existing,
                error);
  return !error;
}

std::string folder_slash(const fs::path& base, const fs::path& part) {
  std::string text = (part.empty() ? base : base / part).native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text + "/";
}

void copy_done(FormatState& formats) {
  std::lock_guard hold(formats.lock);
  formats.copying = false;
  formats.copied.notify_all();
}

// Without a verdict (the program is stopping) the fingerprint stays unchecked; a check that
// couldn't run or read the pages counts as a difference: the format stays unused. Only pages
// compared (`compared` holds the check's inputs) make a verdict for the next start. True when
// the format is trusted now.
bool finish(FormatState& formats, const FormatCheckRequest& request, bool same,
            const std::optional<FormatCheckInputs>& compared) {
  std::lock_guard hold(formats.lock);
  formats.checking.erase(request.fingerprint);
  if (formats.stopped) return false;
  const bool trusted = same && !formats.failed.contains(request.fingerprint);
  if (trusted) {
    formats.trusted.insert(request.fingerprint);
  } else {
    formats.trusted.erase(request.fingerprint);
    formats.failed.insert(request.fingerprint);
  }
  if (compared) write_trust_record(request.format, *compared, trusted);
  return trusted;
}

// The dump started by the build that asked for the check may still be running.
void wait_for_format_build(FormatState& formats, const std::string& fingerprint) {
  std::unique_lock hold(formats.lock);
  formats.built.wait(hold, [&] { return formats.stopped || !formats.building.contains(fingerprint); });
}

// Warm engines for a format trusted just now, started after the build running now (if any)
// so that they see its outputs.
void start_trusted_engines(const std::weak_ptr<BuildContext>& weak, FormatState& formats, const WarmKey& key) {
  const std::shared_ptr<BuildContext> context = weak.lock();
  if (!context) return;
  std::lock_guard build(context->build_lock);
  {
    std::lock_guard hold(formats.lock);
    if (formats.stopped || !formats.trusted.contains(key.format.stem().native())) return;
  }
  start_warm_engine(*context, context->tool_path, key, key.build_dir);
}

}  // namespace

FormatTrust format_trust(FormatState& formats, const fs::path& bin_dir, const std::string& fingerprint,
                         const fs::path& format) {
  {
    std::lock_guard hold(formats.lock);
    if (formats.failed.contains(fingerprint)) return FormatTrust::failed;
    if (formats.checking.contains(fingerprint)) return FormatTrust::checking;
  }
  // The record, not memory, decides: the installation may have changed since the check.
  const auto inputs = format_check_inputs(formats, bin_dir, fingerprint, format);
  const std::optional<bool> verdict = inputs ? read_trust_record(format, *inputs) : std::nullopt;
  std::lock_guard hold(formats.lock);
  if (formats.failed.contains(fingerprint)) return FormatTrust::failed;
  if (!verdict) {
    formats.trusted.erase(fingerprint);
    return FormatTrust::unknown;
  }
  if (*verdict) {
    formats.trusted.insert(fingerprint);
    return FormatTrust::trusted;
  }
  formats.trusted.erase(fingerprint);
  formats.failed.insert(fingerprint);
  return FormatTrust::failed;
}

void distrust_format(FormatState& formats, const std::string& fingerprint, const fs::path& format) {
  {
    std::lock_guard hold(formats.lock);
    formats.trusted.erase(fingerprint);
    formats.failed.insert(fingerprint);
  }
  std::error_code ignored;
  fs::remove(trust_record_path(format), ignored);
}

void wait_for_format_copy(FormatState& formats) {
  std::unique_lock hold(formats.lock);
  formats.copied.wait(hold, [&] { return !formats.copying; });
}

std::optional<PdfPages> read_pdf_pages(const fs::path& pdf, FormatState& formats) {
  const auto info_tool = poppler_tool("pdfinfo");
  const auto text_tool = poppler_tool("pdftotext");
  if (!info_tool || !text_tool) return std::nullopt;
  ChildCommand info;
  info.program = *info_tool;
  info.args = {pdf.native()};
  info.stdin_null = true;
  std::string info_text;
  if (!run_format_child(info, formats, &info_text)) return std::nullopt;
  PdfPages pages;
  const auto at = info_text.find("\nPages:");
  if (at == std::string::npos) return std::nullopt;
  pages.count = std::strtoul(info_text.c_str() + at + 7, nullptr, 10);
  ChildCommand text;
  text.program = *text_tool;
  text.args = {"-enc", "UTF-8", pdf.native(), "-"};
  text.stdin_null = true;
  if (!run_format_child(text, formats, &pages.text)) return std::nullopt;
  return pages;
}

void start_format_check(BuildContext& context, FormatCheckRequest request) {
  FormatState& formats = *context.formats;
  {
    std::lock_guard hold(formats.lock);
    if (formats.stopped || formats.copying || formats.failed.contains(request.fingerprint) ||
        formats.trusted.contains(request.fingerprint) || formats.checking.contains(request.fingerprint))
      return;
    std::error_code error;
    if (!formats.building.contains(request.fingerprint) && !fs::exists(request.format, error)) return;
    formats.checking.insert(request.fingerprint);
    formats.copying = true;
  }
  // Inside the formats folder, which the warm engines' digest and the build's own copies leave
  // out, and which a clean build removes.
  fs::path folder = request.build_dir / "formats" / (request.fingerprint + "-check");
  const std::string fingerprint = request.fingerprint;
  try {
    start_format_worker(context.formats, [bin_dir = context.tool_path, request = std::move(request), folder = std::move(folder),
                                          formats = context.formats, owner = context.weak_from_this()]() mutable {
      check_format(std::move(bin_dir), std::move(request), std::move(folder), std::move(formats), std::move(owner));
    });
  } catch (const std::system_error&) {
    // Unchecked, the format stays unused; a later build tries again.
    std::lock_guard hold(formats.lock);
    formats.checking.erase(fingerprint);
    formats.copying = false;
    formats.copied.notify_all();
  }
}

void check_format(fs::path bin_dir, FormatCheckRequest request, fs::path folder, std::shared_ptr<FormatState> formats,
                  std::weak_ptr<BuildContext> context) {
  const bool copied = copy_sources(request, folder);
  copy_done(*formats);
  wait_for_format_build(*formats, request.fingerprint);
  // Taken before the run: a verdict is about the format file and installation it ran with.
  const auto inputs = copied ? format_check_inputs(*formats, bin_dir, request.fingerprint, request.format) : std::nullopt;
  bool same = false;
  std::optional<FormatCheckInputs> compared;
  if (inputs) {
    ChildCommand command;
    command.program = bin_dir / "pdflatex";
    command.args = error_line_options(bin_dir, false);
    for (auto& arg : engine_arguments(folder / "out", request.job, folder / "shadow" / request.root, request.format))
      command.args.push_back(std::move(arg));
    command.working_dir = request.main_folder.empty() ? request.project : request.project / request.main_folder;
    command.stdin_null = true;
    const std::string search_path = folder_slash(folder / "shadow", request.main_folder) + ":" +
                                    folder_slash(request.project, request.main_folder) + ":" +
                                    folder_slash(request.project, {}) + ":";
    apply_tex_environment(command, bin_dir, search_path, request.format.parent_path());
    if (run_format_child(command, *formats)) {
      const auto plain = read_pdf_pages(folder / "plain.pdf", *formats);
      const auto cached = read_pdf_pages(folder / "out" / (request.job + ".pdf"), *formats);
      same = plain && cached && *plain == *cached;
      if (plain && cached) compared = inputs;
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (finish(*formats, request, same, compared) && request.warm) start_trusted_engines(context, *formats, *request.warm);
}

}  // namespace vask
