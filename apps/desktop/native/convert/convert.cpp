/*
 * Carries documents into and out of LaTeX projects through Pandoc, with a command handler for each
 * step. Dropped bytes are staged into a numbered folder of the work area; an import fills another
 * such folder, which stays until a project is made from it or it is discarded, while an export
 * removes its own before answering. Import, inspect and export share one cancel slot in
 * ConverterState, so starting one of them cancels whichever ran before. Staging paths that come
 * back from the caller go through check_staging_path before they are used.
 */
#include "apps/desktop/native/convert/convert.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "apps/desktop/native/app/state_types.hpp"
#include "apps/desktop/native/workspace/files.hpp"
#include "apps/desktop/native/workspace/new_project.hpp"
#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/convert/export.hpp"
#include "core/convert/import.hpp"
#include "core/convert/pandoc.hpp"

namespace vask::app {
namespace fs = std::filesystem;
namespace {

constexpr auto kImportLimit = std::chrono::seconds(180);
constexpr auto kInspectLimit = std::chrono::seconds(60);
constexpr auto kExportLimit = std::chrono::seconds(180);
constexpr std::string_view kPandocMissing =
    "pandoc-missing:Converting documents needs Pandoc, which isn't installed yet.";

fs::path pandoc_or_fail(AppHandle& app) {
  auto pandoc = find_pandoc(app.data_dir());
  if (!pandoc) fail(std::string(kPandocMissing));
  return *pandoc;
}

Answer ordered_answer(const nlohmann::ordered_json& value) {
  // Its keys in their own order, which the sorted Json would lose.
  return Answer::json_text(std::make_shared<const std::string>(value.dump()));
}

fs::path area_or_fail(AppHandle& app) {
  auto area = convert_dir(app.cache_dir());
  if (!area.ok()) fail(area.error().message);
  return *area;
}

// Returns 0 or an errno value, which the caller joins with the path. The result of close is
// returned as well, because a file system may report a failed write only then.
int write_bytes(const fs::path& path, const Bytes& bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno;
  if (const int error = write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    return error;
  return fd.close();
}

Answer convert_stage(CommandContext& context) {
  const auto header = context.header("x-vask-name");
  if (!header) fail("missing x-vask-name");
  // Cleaned before it is joined to the folder below: the result has no slash and is never empty or
  // "..", so the file lands directly in its own folder.
  const std::string name = clean_stage_name(*header);
  const Bytes& body = context.raw_body("expected the file's bytes");
  // The limit itself is still accepted: 209715200 bytes pass, one more fails before a folder is
  // created.
  if (body.size() > kStageLimit) fail(name + " is too large to convert.");
  const fs::path area = area_or_fail(context.app());
  const fs::path folder = next_work_folder(context.states().converter(), area, WorkFolderKind::staged);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) fail(os_error_message(folder, error.value()));
  const fs::path file = folder / name;
  if (const int failure = write_bytes(file, body)) fail(os_error_message(file, failure));
  return Answer::json(Json(to_utf8_lossy(file.native())));
}

Answer convert_import(CommandContext& context) {
  const auto input = context.arg<std::string>("input");
  // A missing Pandoc or work area ends the command here, before begin_conversion, so it doesn't
  // cancel a conversion that is already running.
  const fs::path pandoc = pandoc_or_fail(context.app());
  const fs::path area = area_or_fail(context.app());
  ConverterState& state = context.states().converter();
  const fs::path staging = next_work_folder(state, area, WorkFolderKind::import);
  const CancelFlag cancel = begin_conversion(state);
  auto imported = import_document(PandocContext{pandoc, kImportLimit, cancel}, input, staging);
  // After a failure the folder is of no further use. An error while removing it is dropped, so
  // that the conversion error is the one reported. On success the folder stays, for
  // convert_import_create or convert_discard.
  if (!imported.ok()) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    fail(conversion_error_text(imported.error()));
  }
  return ordered_answer(import_preview_json(*imported));
}

Answer convert_inspect(CommandContext& context) {
  const auto project = context.arg<std::string>("project");
  const auto root = context.arg<std::string>("root");
  const fs::path pandoc = pandoc_or_fail(context.app());
  const CancelFlag cancel = begin_conversion(context.states().converter());
  auto scan = scan_latex_document(PandocContext{pandoc, kInspectLimit, cancel}, project, root);
  if (!scan.ok()) fail(conversion_error_text(scan.error()));
  return ordered_answer(export_report_json(build_export_report(*scan)));
}

Answer convert_export(CommandContext& context) {
  const auto project = context.arg<std::string>("project");
  const auto root = context.arg<std::string>("root");
  const auto output = context.arg<std::string>("output");
  const auto options = context.arg<ExportOptions>("options");
  const fs::path pandoc = pandoc_or_fail(context.app());
  const fs::path area = area_or_fail(context.app());
  // Every staged image is checked before a folder number is taken or anything is cancelled.
  for (const auto& [key, path] : options.rasters) {
    auto checked = check_staging_path(area, path);
    if (!checked.ok()) fail(checked.error().message);
  }
  ConverterState& state = context.states().converter();
  const fs::path work = next_work_folder(state, area, WorkFolderKind::export_);
  const CancelFlag cancel = begin_conversion(state);
  const PandocContext run{pandoc, kExportLimit, cancel};
  // The lambda gathers a failure of the scan or of the export in one result, so the work folder is
  // removed in one place before either is reported. Both steps run with the same cancel flag.
  auto exported = [&]() -> Result<ExportResult, ConvertError> {
    auto scan = scan_latex_document(run, project, root);
    if (!scan.ok()) return scan.error();
    return export_document(run, std::move(*scan), options, output, work);
  }();
  std::error_code ignored;
  fs::remove_all(work, ignored);
  if (!exported.ok()) fail(conversion_error_text(exported.error()));
  return ordered_answer(export_result_json(*exported));
}

Answer convert_reveal(CommandContext& context) {
  const auto path = context.arg<std::string>("path");
  // With a null buffer realpath allocates its result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (!real) fail(os_error_text(errno));
  auto revealed = reveal_item(real.get());
  if (!revealed) fail(revealed.error().message);
  return Answer::json(nullptr);
}

Answer convert_import_create(CommandContext& context) {
  const auto staging_given = context.arg<std::string>("staging");
  const auto parent = context.arg<std::string>("parent");
  const auto name = context.arg<std::string>("name");
  const auto main = context.arg<std::string>("main");
  const fs::path area = area_or_fail(context.app());
  auto checked = check_staging_path(area, staging_given);
  if (!checked.ok()) fail(checked.error().message);
  // From here on only the checked path is used, which matters because this folder is read, emptied
  // of its figures and finally deleted.
  const fs::path staging = *checked;

  std::vector<ProjectFileBytes> files{{"main.tex", std::vector<std::uint8_t>(main.begin(), main.end())}};
  const fs::path refs = staging / "refs.bib";
  std::error_code error;
  // A staging folder without refs.bib is accepted, and the project then starts with main.tex
  // alone. The file is read and tested as UTF-8 before create_project_folder, so a bad one creates
  // no project.
  if (fs::is_regular_file(refs, error)) {
    auto bytes = read_file_bytes(refs);
    if (!bytes.ok()) fail(os_error_message(refs, bytes.error()));
    if (!is_valid_utf8(*bytes)) fail(os_error_message(refs, EILSEQ));
    files.emplace_back("refs.bib", std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  }
  auto created = create_project_folder(parent, name, files);
  if (!created) fail(created.error().message());
  const fs::path figures = staging / "figures";
  if (fs::is_directory(figures, error)) {
    const fs::path target = *created / "figures";
    if (auto moved = move_dir(figures, target); !moved.ok()) fail(target.string() + ": " + moved.error().message);
  }
  // Comes last, because the figures must have left the folder first. A failure to delete is
  // ignored: the project is complete by now.
  fs::remove_all(staging, error);
  return Answer::json(Json(to_utf8_lossy(created->native())));
}

Answer convert_discard(CommandContext& context) {
  const auto staging = context.arg<std::string>("staging");
  const fs::path area = area_or_fail(context.app());
  // A path that fails the check deletes nothing, and the answer is null either way.
  if (auto checked = check_staging_path(area, staging); checked.ok()) {
    std::error_code ignored;
    fs::remove_all(*checked, ignored);
  }
  return Answer::json(nullptr);
}

}  // namespace

// Each conversion gets a flag of its own, because the old one must stay set for the run that still
// holds it; resetting a shared flag could revive that run. The slot keeps its flag after the
// conversion ends, so a late convert_cancel merely sets a flag that the next start replaces.
CancelFlag begin_conversion(ConverterState& state) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard hold(state.lock);
  if (state.cancel) state.cancel->store(true);
  state.cancel = flag;
  return flag;
}

fs::path next_work_folder(ConverterState& state, const fs::path& area, WorkFolderKind kind) {
  // fetch_add returns the value before the increment, so the first folder gets 0 and concurrent
  // callers never share a number within one state.
  return area / work_folder_name(kind, state.next_folder.fetch_add(1));
}

// For example "docs/My plan (v2).odt" becomes "My plan -v2-.odt", "../.notes " becomes "notes",
// and "docs/.." becomes "document". Letters outside ASCII are kept, since the test is Unicode's.
std::string clean_stage_name(std::string_view name) {
  // The last component that is a name: trailing "/" and "." are skipped.
  std::string last;
  for (const auto& part : fs::path(std::string(name))) {
    const std::string text = part.string();
    if (text.empty() || text == "." || text == "/") continue;
    last = text;
  }
  if (last == "..") last.clear();
  std::string mapped;
  const std::string valid = to_utf8_lossy(last);
  for (const char* at = valid.c_str(); *at; at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if (g_unichar_isalnum(c) || c == ' ' || c == '-' || c == '.' || c == '_') {
      mapped.append(at, g_utf8_next_char(at) - at);
    } else {
      mapped += '-';
    }
  }
  const auto first = mapped.find_first_not_of(". ");
  if (first == std::string::npos) return "document";
  const auto end = mapped.find_last_not_of(". ");
  return mapped.substr(first, end - first + 1);
}

void register_convert_commands(CommandTable& table) {
  table.set_handler("convert_stage", convert_stage);
  table.set_handler("convert_import", convert_import);
  table.set_handler("convert_import_create", convert_import_create);
  table.set_handler("convert_discard", convert_discard);
  table.set_handler("convert_inspect", convert_inspect);
  table.set_handler("convert_export", convert_export);
  table.set_handler("convert_reveal", convert_reveal);
  // Only sets the flag and doesn't wait for the run to end. Before the first conversion the slot
  // is empty and the answer is still null.
  table.set_handler("convert_cancel", [](CommandContext& context) {
    ConverterState& state = context.states().converter();
    std::lock_guard hold(state.lock);
    if (state.cancel) state.cancel->store(true);
    return Answer::json(nullptr);
  });
}

}  // namespace vask::app
