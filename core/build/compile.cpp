/*
 * Turns a compile request into a finished LaTeX build and a result that can be encoded as JSON.
 * run_compile_request raises the shared generation counter, signals a cancellable child that is
 * still running, waits for the build lock and then lays out the shadow and build folders. From
 * there control goes to a tectonic run or to run_build, which chooses between a warm engine, a
 * direct engine run and latexmk. A build whose ticket no longer matches the counter has been
 * overtaken and ends as cancelled or skips its remaining passes. The preview copies, new warm
 * engines and the format check follow a successful build, while the build lock is still held.
 */
#include "core/build/compile.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/build/build_log.hpp"
#include "core/base/atomic_file.hpp"
#include "core/build/citations.hpp"
#include "core/base/file_io.hpp"
#include "core/build/engine_runs.hpp"
#include "core/base/os_error.hpp"
#include "core/build/preamble.hpp"
#include "core/build/preamble_format.hpp"
#include "core/workspace/project_paths.hpp"
#include "core/base/utf8.hpp"

namespace vask {
namespace fs = std::filesystem;

// The decoded position is cast straight to the enum, so the names must stand in the order of the
// TexEngine enumerators.
TexEngine Decode<TexEngine>::from(const Json& value) {
  return static_cast<TexEngine>(decode_variant(value, {"pdflatex", "xelatex", "lualatex"}));
}

Overlay Decode<Overlay>::from(const Json& value) {
  Overlay out;
  RecordReader r(value, "Overlay");
  r.required("path", out.path);
  r.required("contents", out.contents);
  return out;
}

CompileRequest Decode<CompileRequest>::from(const Json& value) {
  CompileRequest out;
  RecordReader r(value, "CompileRequest");
  r.required("project", out.project);
  r.required("root", out.root);
  r.required("engine", out.engine);
  r.required("overlays", out.overlays);
  return out;
}

namespace {

// Missing or not UTF-8: empty.
std::string read_utf8_or_empty(const fs::path& path) {
  auto bytes = read_file_if_readable(path);
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return std::move(*bytes);
}

// The text and its cut flag come from one read, so they describe the same state of the log. The
// result passes through by value, which lets a caller wrap new_compile_result directly.
CompileResult result_with_log(CompileResult result, const fs::path& log_path) {
  BuildLog log = read_build_log(log_path);
  result.log = std::move(log.text);
  result.log_cut = log.cut;
  return result;
}

// The error_code overload doesn't throw; a path that can't be examined counts as missing.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::string error_text(const std::error_code& error) { return os_error_text(error.value()); }

Status write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Error{os_error_text(errno)};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
  // before the check below. Left to the destructor it would go unnoticed.
  out.close();
  // A stream can fail without errno being set; EIO then stands in, so the message isn't the text
  // for error 0.
  if (!out) return Error{os_error_text(errno ? errno : EIO)};
  return ok_status();
}

// A folder that is already there counts as success.
Status create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return Error{error_text(error)};
  return ok_status();
}

// Joins a folder with a possibly empty relative part and ends it with exactly one "/".
std::string folder_text(const fs::path& base, const fs::path& part) {
  // For example, "/p" with "ch" gives "/p/ch/", and "/p/" with an empty part gives "/p/".
  std::string text = (part.empty() ? base : base / part).native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text + "/";
}

// The counter moves on when a newer request arrives, even while this build still holds the build
// lock, so long steps can ask here whether their result is still wanted.
bool generation_current(const BuildContext& context, const BuildTicket& ticket) {
  return context.generation.load() == ticket.generation;
}

// The returned view points into the caller's text and must not outlive it. Text made of space
// alone gives an empty view.
std::string_view trim_space(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Drops the escape-aware comment of one line.
std::string_view before_comment(std::string_view line) {
  // Backslashes pair up: in \% the percent sign is escaped and the line goes on, while in \\% the
  // second backslash clears the flag and the comment starts at the percent sign.
  bool escaped = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      escaped = !escaped;
    } else {
      if (line[i] == '%' && !escaped) return line.substr(0, i);
      escaped = false;
    }
  }
  return line;
}

}  // namespace

// A link here would lead the build's writes, and the removal of the old shadow folder, to some
// place outside the project. The parent .vask is looked at first; its two subfolders count only
// when with_outputs is set.
std::optional<std::string> build_folder_link_error(const fs::path& project, bool with_outputs) {
  const fs::path vask = project / ".vask";
  std::vector<fs::path> folders{vask};
  if (with_outputs) folders.insert(folders.end(), {vask / "shadow", vask / "build"});
  for (const fs::path& folder : folders) {
    std::error_code status_error;
    // symlink_status describes the link itself, where status would follow it. A folder that
    // doesn't exist yet isn't a link and passes.
    if (fs::is_symlink(fs::symlink_status(folder, status_error)))
      return to_utf8_lossy(folder.native()) +
             " is a link. Vask keeps a project's build files only in a real folder there; remove the link and "
             "try again.";
  }
  return std::nullopt;
}

// A root of "ch/main.tex" gives the main folder "ch" and the job "main". The job names the files
// looked for in the build folder, such as main.pdf and main.log, so it must never be empty.
BuildPaths build_paths(const fs::path& project, std::string_view root) {
  BuildPaths paths;
  paths.shadow_dir = project / ".vask" / "shadow";
  paths.build_dir = project / ".vask" / "build";
  const fs::path root_path{std::string(root)};
  paths.main_folder = root_path.parent_path();
  paths.job = root_path.has_filename() ? to_utf8_lossy(root_path.stem().native()) : "main";
  if (paths.job.empty()) paths.job = "main";
  return paths;
}

// The shadow folder comes first so that unsaved overlays win over the saved files. With project
// "/p" and main folder "ch" the result is "/p/.vask/shadow/ch/:/p/ch/:/p/:". The empty entry after
// the last colon stands for TeX's default search path.
std::string input_search_path(const BuildPaths& paths, const fs::path& project) {
  return folder_text(paths.shadow_dir, paths.main_folder) + ":" + folder_text(project, paths.main_folder) + ":" +
         folder_text(project, {}) + ":";
}

// Finds the folders that must exist below an output folder before TeX runs: each \include'd file
// gets its own .aux there, and TeX doesn't create folders for it. "\include{parts/one}" gives
// "parts", "\include{one}" gives nothing. Folders come out once each, in order of first
// appearance.
std::vector<fs::path> include_directories(std::string_view text) {
  std::vector<fs::path> out;
  std::size_t start = 0;
  // The comparison includes the end, so text after the last newline is handled too. The search
  // then sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The comment is cut off before the search, so a commented-out \include creates no folder.
    std::string_view kept = before_comment(line);
    static constexpr std::string_view kInclude = "\\include{";
    while (true) {
      const auto at = kept.find(kInclude);
      if (at == std::string_view::npos) break;
      const auto close = kept.find('}', at + kInclude.size());
      // An argument that doesn't close on the same line is not followed onto the next one.
      if (close == std::string_view::npos) break;
      const std::string argument(trim_space(kept.substr(at + kInclude.size(), close - at - kInclude.size())));
      // The view moves past the closing brace before any of the checks below can skip this
      // argument. Otherwise the next round would find the same \include again and never end.
      kept.remove_prefix(close + 1);
      const fs::path written(argument);
      // An absolute path doesn't lie below the output folder, so there is no folder to create for
      // it.
      if (written.has_root_directory()) continue;
      std::vector<std::string> names;
      bool above = false;
      for (const auto& part : written) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") continue;
        // Resolved by name alone, without touching the disk: "a/../b/c" leaves b and c and gives
        // the folder "b". With no name left to take back, as in "../x/y", the path climbs out of
        // the output folder and is dropped.
        if (name == "..") {
          if (names.empty()) {
            above = true;
            break;
          }
          names.pop_back();
          continue;
        }
        names.push_back(name);
      }
      // The last name is the file itself, so at least two names are needed before there is a
      // folder.
      if (above || names.size() < 2) continue;
      fs::path folder;
      for (std::size_t i = 0; i + 1 < names.size(); ++i) folder /= names[i];
      bool known = false;
      for (const auto& seen : out) known = known || seen == folder;
      if (!known) out.push_back(folder);
    }
  }
  return out;
}

// The duration runs from started to this call, so steps a caller takes afterwards, such as reading
// the log or copying the PDF, aren't in it. The PDF, SyncTeX, alias and rc fields keep their
// defaults until the caller fills them.
CompileResult new_compile_result(std::uint64_t generation, std::chrono::steady_clock::time_point started,
                                 const BuildPaths& paths, bool tectonic, std::string status, std::string log,
                                 std::string console) {
  CompileResult result;
  result.status = std::move(status);
  result.build = generation;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // A negative span is set to 0, since the cast to unsigned would turn it into a huge number.
  result.duration_ms =
      elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  result.log = std::move(log);
  result.console = std::move(console);
  result.job = paths.job;
  result.shadow_dir = paths.shadow_dir;
  result.build_dir = paths.build_dir;
  // This names the configured tool chain, not the program that ran: a warm or direct engine run is
  // reported as "latexmk" too.
  result.backend = tectonic ? "tectonic" : "latexmk";
  return result;
}

// Paths that aren't valid UTF-8 are refused here because the JSON library throws on such strings
// when it writes them out. The rc file's text is converted with losses instead, so an rc file in
// another encoding doesn't fail the whole result.
Result<nlohmann::ordered_json> encode_compile_result(const CompileResult& result) {
  static const std::string kInvalidPath = "path contains invalid UTF-8 characters";
  if (!is_valid_utf8(result.shadow_dir.native()) || !is_valid_utf8(result.build_dir.native()))
    return Error{kInvalidPath};
  // A missing value becomes an explicit null, so the key is present either way.
  auto optional_text = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out;
  out["status"] = result.status;
  out["build"] = result.build;
  out["durationMs"] = result.duration_ms;
  out["log"] = result.log;
  out["console"] = result.console;
  out["job"] = result.job;
  out["shadowDir"] = result.shadow_dir.native();
  out["buildDir"] = result.build_dir.native();
  out["pdf"] = optional_text(result.pdf);
  out["synctex"] = optional_text(result.synctex);
  out["preambleCached"] = result.preamble_cached;
  out["backend"] = result.backend;
  out["aliases"] = nlohmann::ordered_json::array();
  for (const auto& alias : result.aliases)
    out["aliases"].push_back(nlohmann::ordered_json{{"path", alias.path}, {"file", alias.file}});
  out["warm"] = result.warm;
  out["logCut"] = result.log_cut;
  if (result.project_rc) {
    const ProjectRc& rc = *result.project_rc;
    if (!is_valid_utf8(rc.path.native())) return Error{kInvalidPath};
    out["projectRc"] = nlohmann::ordered_json{{"name", rc.name},
                                              {"path", rc.path.native()},
                                              {"text", rc.text ? nlohmann::ordered_json(to_utf8_lossy(*rc.text)) : nullptr},
                                              {"digest", rc.digest},
                                              {"trusted", result.project_rc_trusted}};
  } else {
    out["projectRc"] = nullptr;
  }
  return out;
}

// The copy lands beside the source, and the return value is the bare name, not a path. The caller
// joins it with the build folder.
Result<std::string> copy_atomically(const fs::path& source, const std::string& name) {
  // A source without a folder part has an empty parent path; "." keeps the copy in the current
  // folder.
  const fs::path folder = source.has_parent_path() ? source.parent_path() : fs::path(".");
  if (auto copied = replace_file_copy(folder / name, source, {.ending = ".tmp", .sync = false}); !copied)
    return Error{os_error_text(copied.error())};
  return name;
}

// Despite the name, files are moved where a rename works, so the source may be left without them.
// It is a best effort: an entry that fails is passed over and nothing is reported to the caller.
void copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code error;
  // The listing is opened before the target is created, so a missing source leaves no empty target
  // behind.
  fs::directory_iterator listing(source, error);
  if (error) return;
  fs::create_directories(target, error);
  if (error) return;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    // The type is taken without following links, so a link in the source is neither a regular file
    // nor a folder here and stays where it is.
    const fs::file_status status = it->symlink_status(entry_error);
    if (entry_error) continue;
    const fs::path destination = target / it->path().filename();
    if (fs::is_regular_file(status)) {
      // A rename or a replacement takes a link at the destination away instead of following it.
      fs::rename(it->path(), destination, entry_error);
      // A rename fails between two file systems, for instance; copying the bytes still works
      // there.
      if (entry_error) (void)replace_file_copy(destination, it->path(), {.ending = ".tmp", .sync = false});
    } else if (fs::is_directory(status)) {
      // A link standing where a folder belongs is removed first, or the files of that folder would
      // be written through it to another place.
      if (fs::is_symlink(fs::symlink_status(destination, entry_error))) fs::remove(destination, entry_error);
      copy_dir_recursive(it->path(), destination);
    }
  }
}

namespace {

// "finished" means that the run ended and has a status, not that the document compiled. The status
// is kept as the wait reported it; zero is the value later code takes as success.
BuildOutcome finished_outcome(std::string console, std::vector<Alias> aliases, std::optional<fs::path> format,
                              int status, bool warm) {
  BuildOutcome finished;
  finished.kind = BuildOutcome::Kind::finished;
  finished.console = std::move(console);
  finished.aliases = std::move(aliases);
  finished.format = std::move(format);
  finished.status = static_cast<std::uint32_t>(status);
  finished.warm = warm;
  return finished;
}

// What a build derives before its first run.
struct BuildPlan {
  fs::path project;
  std::string search_path;
  // This is the main file's folder in the project itself, while the main file that gets typeset
  // lies in the shadow folder.
  fs::path working_dir;
  std::optional<FormatRequest> format_request;  // with the fingerprint, when there is one
  std::optional<fs::path> format;               // a trusted format only
  std::optional<fs::path> unchecked_format;     // made or being made, not yet compared with a plain build
};

// The check of an unchecked format, for the outcome of a build that ran without it, with the
// warm engines it may start once the format is trusted.
std::optional<FormatCheckRequest> format_check_of(const BuildInputs& inputs, const BuildPlan& plan) {
  // Nothing to check when the build ran with a format, since the check needs a plain build's pages
  // to compare with.
  if (!plan.unchecked_format || plan.format || !plan.format_request) return std::nullopt;
  const auto root = normalize_relative_path(inputs.request.root);
  if (!root) return std::nullopt;
  FormatCheckRequest check{plan.format_request->fingerprint, *plan.unchecked_format, plan.project,
                           inputs.paths.shadow_dir,          inputs.paths.build_dir, inputs.paths.main_folder,
                           fs::path(*root),                  inputs.paths.job};
  // The key is put together from the same values as the one in run_build, so engines started after
  // the check match what a later build asks for.
  if (auto text = read_file_if_readable(inputs.main_file); text && warm_body(*text))
    check.warm = WarmKey{*plan.unchecked_format, plan.working_dir, plan.search_path, inputs.paths.build_dir,
                         inputs.paths.job};
  return check;
}

void start_format_of(const BuildInputs& inputs, const BuildPlan& plan) {
  if (plan.format_request)
    start_format_build(inputs.context, inputs.context.tool_path, *plan.format_request, plan.search_path,
                       plan.working_dir);
}

// The latexmk passes of a build: a first run (forced on a refresh or when a fast run left
// references unsettled), one forced rerun when latexmk refuses to retry a document that failed
// before or when the references call for another pass, and the format for the next build.
BuildOutcome latexmk_sequence(const BuildInputs& inputs, const LatexmkRun& run, BuildPlan& plan, bool force,
                              const std::optional<std::string>& earlier) {
  // A reference, so the runs here use the plan's format as it stands now, including none after
  // run_build has dropped a failing one.
  std::optional<fs::path>& format = plan.format;
  ProcessOutcome outcome = run_latexmk(run, format, force);
  if (outcome.kind == ProcessOutcome::Kind::failed) return BuildOutcome::failed_with(outcome.error);
  if (outcome.kind == ProcessOutcome::Kind::killed) return BuildOutcome::killed();
  // Returns a value only when the sequence must stop at once. Otherwise it has replaced outcome
  // with the rerun's and recorded the digest, and the caller carries on from there.
  auto rerun = [&](const std::optional<std::string>& digest) -> std::optional<BuildOutcome> {
    outcome = run_latexmk(run, format, true);
    if (outcome.kind == ProcessOutcome::Kind::failed) return BuildOutcome::failed_with(outcome.error);
    if (outcome.kind == ProcessOutcome::Kind::killed) return BuildOutcome::killed();
    record_reference_state(inputs.context, inputs.paths, plan.project, digest);
    return std::nullopt;
  };
  // A forced run is itself the extra pass, so it isn't followed by another one; the digest that
  // called for it is recorded instead.
  if (force) {
    record_reference_state(inputs.context, inputs.paths, plan.project, earlier);
  } else if (generation_current(inputs.context, inputs.ticket)) {
    if (outcome.status != 0) {
      // latexmk prints this when it declines to retry a document whose files haven't changed since
      // a failure. Without the forced rerun the console would show that refusal in place of the
      // document's own errors.
      if (outcome.console.find("in previous invocation of latexmk") != std::string::npos)
        if (auto stopped = rerun(std::nullopt)) return *stopped;
    } else if (auto digest = collect_build_outputs(inputs.context, inputs.paths, plan.project)) {
      if (auto stopped = rerun(digest)) return *stopped;
    }
  }
  // A format is started only after a plain run that succeeded and left a PDF, so a preamble that
  // doesn't compile isn't dumped again and again.
  if (outcome.status == 0 && !format && path_exists(inputs.paths.build_dir / (inputs.paths.job + ".pdf")))
    start_format_of(inputs, plan);
  BuildOutcome finished = finished_outcome(std::move(outcome.console), {}, format, outcome.status, false);
  finished.format_check = format_check_of(inputs, plan);
  return finished;
}

// The alias that names the main file for the warm engine's "/dev/stdin".
Alias warm_alias(const CompileRequest& request) {
  Alias alias{"/dev/stdin", ""};
  if (auto root = normalize_relative_path(request.root)) alias.file = relative_slash_path(fs::path(*root));
  return alias;
}

struct FastRun {
  BuildOutcome outcome;    // failed, killed, or finished with the run's values
  bool examine = false;    // finished: its log and references decide whether latexmk follows
};

// A fast run isn't cancellable, but taking the context out (exit, clean build) kills it: that
// is a cancelled build, not a failed document.
bool stopped_from_outside(const BuildInputs& inputs, int status) {
  return WIFSIGNALED(status) && !generation_current(inputs.context, inputs.ticket);
}

// A run the engine didn't end itself says so in the console, where the problems list finds
// the cause; latexmk prints its own line for the runs it makes.
std::string with_signal_note(std::string console, std::string_view program, int status) {
  // A run that exited by itself, with whatever code, keeps its console unchanged.
  if (!WIFSIGNALED(status)) return console;
  if (!console.empty() && console.back() != '\n') console += '\n';
  return console + std::string(program) + " was stopped by signal " + std::to_string(WTERMSIG(status)) + "\n";
}

// Takes over the engine: feeds it the body, waits for it, moves its output into the build folder
// and deletes its own folder. That cleanup comes before the outcome is examined, so a failed or
// killed run leaves no folder behind.
FastRun warm_run(const BuildInputs& inputs, const WarmKey& key, WarmEnginePtr engine, const std::string& body,
                 const std::optional<fs::path>& format) {
  BuildContext& context = inputs.context;
  // The engine started before this text was written: a chapter it \include's for the first
  // time needs its folder in the engine's output folder too.
  for (const auto& folder : include_directories(body)) {
    std::error_code ignored;
    fs::create_directories(engine->folder / "out" / folder, ignored);
  }
  // The descriptor passes to the feeder thread; the -1 marks the engine's record as no longer
  // holding it.
  const int stdin_fd = engine->child.stdin_fd;
  engine->child.stdin_fd = -1;
  std::vector<char> bytes(body.begin(), body.end());
  // A pipe holds a limited amount, so writing a long body on this thread could block before the
  // wait with its deadline has begun. The thread owns its copy of the bytes.
  std::thread feeder([stdin_fd, bytes = std::move(bytes)]() mutable {
    // An engine that stops reading early must not take the program down with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // The mask applies to this thread alone. A write to a pipe without a reader then fails with
    // EPIPE instead of raising the signal.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    feed_child_stdin(stdin_fd, std::move(bytes));
  });
  {
    // The false marks the child as not cancellable, so a newer request doesn't signal it and waits
    // on the build lock until it is done.
    std::lock_guard hold(context.running_lock);
    context.running = RunningChild{inputs.ticket.generation, engine->child.pid, false, engine->child.group};
  }
  // The pool fills up again while this engine typesets.
  start_warm_engine(context, context.tool_path, key, inputs.paths.build_dir);
  // The engine writes its pages into its own output folder.
  BuildTicket ticket = inputs.ticket;
  ticket.progress_dir = engine->folder / "out";
  WaitResult waited = wait_with_deadline(context, engine->child, ticket, false);
  {
    std::lock_guard hold(context.running_lock);
    context.running.reset();
  }
  // The child has to be finished with before these joins, as its end is what releases a blocked
  // write or read. The output texts are used only after both readers are joined, when they no
  // longer change.
  feeder.join();
  if (engine->out_reader.joinable()) engine->out_reader.join();
  if (engine->err_reader.joinable()) engine->err_reader.join();
  std::string console =
      with_build_folder_paths(*engine->out_text + *engine->err_text, engine->folder / "out", engine->key.build_dir);
  map_log_to_build_folder(*engine);
  // Runs for killed and failed engines too, because the caller reads the log from the build
  // folder. It must come before the engine's folder is removed.
  copy_dir_recursive(engine->folder / "out", engine->key.build_dir);
  std::error_code ignored;
  fs::remove_all(engine->folder, ignored);
  engine.reset();

  switch (waited.kind) {
    case WaitResult::Kind::error: return {BuildOutcome::failed_with(waited.error), false};
    case WaitResult::Kind::killed: return {BuildOutcome::killed(), false};
    case WaitResult::Kind::status: break;
  }
  if (stopped_from_outside(inputs, waited.status)) return {BuildOutcome::killed(), false};
  return {finished_outcome(with_signal_note(std::move(console), "pdflatex", waited.status), {warm_alias(inputs.request)},
                           format, waited.status, true),
          true};
}

// Runs the engine once with plan.format as it stands at the call. run_build repeats a run without
// the format by resetting that field first.
FastRun direct_run(const BuildInputs& inputs, const BuildPlan& plan) {
  ChildCommand command =
      direct_engine_command(inputs.context.tool_path, inputs.request.engine, inputs.paths.build_dir, inputs.paths.job,
                            inputs.main_file, plan.format, plan.search_path, plan.working_dir);
  ProcessOutcome outcome = spawn_build_process(inputs.context, inputs.ticket, std::move(command), false);
  if (outcome.kind == ProcessOutcome::Kind::failed) return {BuildOutcome::failed_with(outcome.error), false};
  if (outcome.kind == ProcessOutcome::Kind::killed || stopped_from_outside(inputs, outcome.status))
    return {BuildOutcome::killed(), false};
  return {finished_outcome(with_signal_note(std::move(outcome.console), engine_program(inputs.request.engine),
                                            outcome.status),
                           {}, plan.format, outcome.status, false),
          true};
}

// Tectonic settles references itself; one more run with reruns when they are still open.
BuildOutcome run_tectonic_build(BuildContext& context, const BuildTicket& ticket,
                                const std::function<void()>& report_phase, const BuildPaths& paths,
                                const fs::path& project, const fs::path& main_file) {
  const TectonicRun run{context.tool_path, paths.shadow_dir, paths.build_dir, paths.main_folder, project, main_file,
                        &context,          ticket};
  ProcessOutcome outcome = run_tectonic(run, false);
  if (outcome.kind == ProcessOutcome::Kind::exited && outcome.status == 0) {
    // A digest here means the references call for another pass. An overtaken build skips that pass
    // and keeps the first outcome.
    if (auto digest = collect_build_outputs(context, paths, project); digest && generation_current(context, ticket)) {
      if (report_phase) report_phase();
      // The second run replaces the first, so the console and status returned are those of the
      // rerun, even when it fails.
      outcome = run_tectonic(run, true);
      record_reference_state(context, paths, project, digest);
    }
  }
  switch (outcome.kind) {
    case ProcessOutcome::Kind::failed: return BuildOutcome::failed_with(outcome.error);
    case ProcessOutcome::Kind::killed: return BuildOutcome::killed();
    case ProcessOutcome::Kind::exited: break;
  }
  return finished_outcome(std::move(outcome.console), {}, std::nullopt, outcome.status, false);
}

}  // namespace

// Picks the cheapest way that still gives settled pages. A refresh, a project rc file, an unsaved
// .bib or an incomplete earlier build goes to latexmk; otherwise a warm engine with a trusted
// format is preferred, then a direct run. Either fast run can still end in latexmk when its log or
// references ask for it.
BuildOutcome run_build(const BuildInputs& inputs) {
  BuildPlan plan;
  plan.project = fs::path(inputs.request.project);
  const fs::path& project = plan.project;
  const fs::path& bin_dir = inputs.context.tool_path;
  const BuildPaths& paths = inputs.paths;
  plan.search_path = input_search_path(paths, project);
  plan.working_dir = paths.main_folder.empty() ? project : project / paths.main_folder;
  const bool pdflatex = inputs.request.engine == TexEngine::pdflatex;

  // The preamble's fingerprint names the precompiled format this build may use.
  if (pdflatex && !inputs.context.tectonic) {
    // On bytes: a main file in Latin-1 or another 8-bit encoding gets a format too.
    if (auto text = read_file_if_readable(inputs.main_file)) {
      // Without a document start there is no preamble to precompile, and the build goes on with no
      // format request.
      if (auto start = find_document_start(*text)) {
        // The folders stand in the same order as in input_search_path, so the fingerprint looks at
        // files in the order TeX finds them.
        const std::vector<fs::path> roots{paths.shadow_dir / paths.main_folder, project / paths.main_folder, project};
        const std::string_view preamble = std::string_view(*text).substr(0, *start);
        plan.format_request = FormatRequest{preamble_fingerprint(resolve_engine_binary(bin_dir), preamble, roots),
                                            std::string(preamble), paths.build_dir / "formats"};
      }
    }
  }
  if (plan.format_request) {
    // A format is used only once a check found it gives the plain build's pages.
    const fs::path candidate = plan.format_request->formats_dir / (plan.format_request->fingerprint + ".fmt");
    const FormatTrust trust = format_trust(*inputs.context.formats, bin_dir, plan.format_request->fingerprint, candidate);
    if (trust == FormatTrust::trusted) plan.format = candidate;
    // Checked after this build, as soon as the format exists.
    else if (trust == FormatTrust::unknown) plan.unchecked_format = candidate;
  }

  // The fast ways need a complete earlier build; an unsaved .bib needs the bibliography tool.
  // A trusted rc file may change every run (its rules, the engine's options): latexmk runs them.
  bool fast = !inputs.refresh && !inputs.project_rc;
  for (const auto& overlay : inputs.request.overlays)
    if (overlay.path.size() >= 4 && overlay.path.ends_with(".bib")) fast = false;
  // For the job "main" this asks for main.fdb_latexmk, main.aux and main.pdf; one missing file is
  // enough to send the build to latexmk.
  for (const char* extension : {".fdb_latexmk", ".aux", ".pdf"})
    if (fast && !path_exists(paths.build_dir / (paths.job + extension))) fast = false;

  // Warm engines have the format already loaded, so there is no key without a trusted format.
  const std::optional<WarmKey> key =
      plan.format && pdflatex && fast
          ? std::optional<WarmKey>(WarmKey{*plan.format, plan.working_dir, plan.search_path, paths.build_dir, paths.job})
          : std::nullopt;
  std::vector<WarmEnginePtr> engines = take_warm_engine(inputs.context, key);
  WarmEnginePtr engine;
  // One engine serves this build; the others that came with it go back for later ones.
  if (!engines.empty()) {
    engine = std::move(engines.front());
    engines.erase(engines.begin());
    return_warm_engines(inputs.context, std::move(engines));
  }

  // Filled in before the choice below, since a fast run may also hand over to latexmk afterwards.
  LatexmkRun run;
  run.options.engine = inputs.request.engine;
  run.options.build_dir = paths.build_dir;
  run.options.job = paths.job;
  run.options.main_file = inputs.main_file;
  run.options.bin_dir = bin_dir;
  run.options.inputs = plan.search_path;
  run.options.working_dir = plan.working_dir;
  run.options.user_rc_files = user_latexmk_rc_files(latexmk_rc_places_from_environment());
  run.options.project_rc = inputs.project_rc;
  run.context = &inputs.context;
  run.ticket = inputs.ticket;
  run.report_phase = inputs.report_phase;
  if (plan.format_request) run.fingerprint = plan.format_request->fingerprint;

  // Without a format pdflatex alone saves latexmk no work: it typesets an unchanged document
  // that latexmk would leave alone, and each pass it leaves open costs a latexmk run besides.
  if (!fast || (pdflatex && !plan.format)) return latexmk_sequence(inputs, run, plan, inputs.refresh, std::nullopt);

  // The engine has been waiting since before this text was saved, so the body is read now. It
  // stays empty when the file can't be read or warm_body finds it unsuitable.
  std::optional<std::string> body;
  if (engine) {
    if (auto text = read_file_if_readable(inputs.main_file)) body = warm_body(*text);
  }
  FastRun fast_run;
  if (engine && body) {
    fast_run = warm_run(inputs, *key, std::move(engine), *body, plan.format);
  } else {
    // An engine that was taken but has no body to typeset is ended here; the direct run does the
    // work instead.
    kill_warm_engine(std::move(engine));
    fast_run = direct_run(inputs, plan);
  }
  if (!fast_run.examine) return std::move(fast_run.outcome);

  // A run with the format that fails runs again at once without it, whatever its log says
  // (a format can crash the engine); when that one succeeds the format is to blame.
  if (plan.format && fast_run.outcome.status != 0) {
    // The path is copied out before the reset, because distrust_format needs it afterwards.
    const fs::path used = *plan.format;
    plan.format.reset();
    fast_run = direct_run(inputs, plan);
    if (!fast_run.examine) return std::move(fast_run.outcome);
    // If the plain run fails as well, the document is at fault and the format keeps its trust.
    // Either way the plan stays without the format for the rest of this build.
    if (fast_run.outcome.status == 0) distrust_format(*inputs.context.formats, plan.format_request->fingerprint, used);
  }

  // The fast run's log decides whether latexmk has to finish the job.
  const std::string log = read_build_log(paths.build_dir / (paths.job + ".log")).text;
  // A failed fast run isn't passed on to latexmk; its errors are the result.
  if (fast_run.outcome.status == 0 && generation_current(inputs.context, inputs.ticket)) {
    // Not forced: the log itself shows open work, and latexmk decides on the passes. When only the
    // references differ, the call below forces a run, as latexmk might see nothing to do.
    if (log_needs_rerun(log, paths.job)) return latexmk_sequence(inputs, run, plan, false, std::nullopt);
    if (auto digest = collect_build_outputs(inputs.context, paths, project))
      return latexmk_sequence(inputs, run, plan, true, digest);
  }
  fast_run.outcome.format_check = format_check_of(inputs, plan);
  return std::move(fast_run.outcome);
}

Result<CompileResult> run_compile_request(BuildContext& context, CompileRequest request, bool refresh,
                                          std::function<void()> report_phase) {
  // fetch_add returns the old value, so the sum is this request's own number: from 4 the counter
  // goes to 5 and the ticket holds 5. It is raised before the build lock is taken, so a running
  // build notices at once that it has been overtaken.
  const std::uint64_t generation = context.generation.fetch_add(1) + 1;
  {
    std::lock_guard hold(context.running_lock);
    if (context.running && context.running->cancellable && context.running->group) {
      // The signal goes to the whole group, which reaches the engine that latexmk started as well
      // as latexmk. The follow-up runs on a detached thread with its own copy of the group
      // pointer, so this request doesn't wait for it.
      context.running->group->signal(SIGTERM);
      std::thread(kill_group_later, context.running->group).detach();
    }
  }
  // One build at a time works in the folders. running_lock must be released by now, since the
  // build being waited for needs it to clear its running entry.
  std::lock_guard build(context.build_lock);

  auto root = normalize_relative_path(request.root);
  if (!root) return Error{std::string(project_path_error_text(root.error()))};
  const fs::path project(request.project);
  const BuildPaths paths = build_paths(project, *root);
  // The clock starts after the lock is held, so time spent waiting for an earlier build isn't
  // counted.
  const BuildTicket ticket{std::chrono::steady_clock::now(), generation, paths.build_dir};

  // When several requests queue up, the overtaken ones end here, before they touch the shadow
  // folder.
  if (!generation_current(context, ticket))
    return new_compile_result(generation, ticket.started, paths, context.tectonic, "cancelled", "", "");

  if (auto linked = build_folder_link_error(project, true)) return Error{*linked};
  // A format check may still be copying the last build's sources.
  wait_for_format_copy(*context.formats);
  std::error_code error;
  // The shadow folder starts empty each time. An overlay left from an earlier build would
  // otherwise still hide the file that has since been saved.
  if (fs::exists(paths.shadow_dir, error)) {
    fs::remove_all(paths.shadow_dir, error);
    if (error) return Error{error_text(error)};
  }
  if (auto made = create_folders(paths.shadow_dir); !made) return made.error();
  if (auto made = create_folders(paths.build_dir); !made) return made.error();

  const fs::path rc_path = paths.build_dir / "vask.latexmkrc";
  // The file is written only when its bytes differ, so an unchanged one keeps its modification
  // time. One that can't be read is replaced.
  if (auto rc = read_file_bytes_no_link(rc_path); !rc || *rc != kLatexmkRc) {
    if (auto written = replace_file_bytes(rc_path, kLatexmkRc, {.ending = ".tmp", .sync = false}); !written)
      return Error{os_error_text(written.error())};
  }

  bool root_overlaid = false;
  // Each path is normalised before it is joined to the shadow folder, and a bad one fails the
  // request. When two overlays name the same file, the later one overwrites the earlier.
  for (const auto& overlay : request.overlays) {
    auto path = normalize_relative_path(overlay.path);
    if (!path) return Error{std::string(project_path_error_text(path.error()))};
    const fs::path target = paths.shadow_dir / *path;
    if (auto made = create_folders(target.parent_path()); !made) return made.error();
    if (auto written = write_file(target, overlay.contents); !written) return written.error();
    root_overlaid = root_overlaid || *path == *root;
  }

  const fs::path main_file = paths.shadow_dir / *root;
  // The engine reads the main file from the shadow folder, so without an overlay the saved one is
  // copied there. Other saved files aren't copied; the search path finds them in the project.
  if (!root_overlaid) {
    if (auto made = create_folders(main_file.parent_path()); !made) return made.error();
    fs::copy_file(project / *root, main_file, fs::copy_options::overwrite_existing, error);
    if (error) return Error{error_text(error)};
  }

  // Read from the shadow copy, so an \include that hasn't been saved yet gets its folder too. An
  // unreadable file simply gives none.
  for (const auto& folder : include_directories(read_file_if_readable(main_file).value_or(std::string())))
    if (auto made = create_folders(paths.build_dir / folder); !made) return made.error();

  // The project's rc file is read once: the bytes judged are the bytes latexmk gets, as a copy
  // in the build folder, whatever happens to the project's file meanwhile.
  std::optional<ProjectRc> own_rc;
  // own_rc says that the project has an rc file, trusted_rc that latexmk may use it. With own_rc
  // alone the build runs without it and the console says so.
  std::optional<fs::path> trusted_rc;
  if (!context.tectonic) {
    own_rc = read_project_rc(paths.main_folder.empty() ? project : project / paths.main_folder);
    // An empty rc_trust_file means that no rc file is trusted.
    if (own_rc && !context.rc_trust_file.empty() && rc_trusted(context.rc_trust_file, *own_rc)) {
      const fs::path copy = paths.build_dir / "project.latexmkrc";
      if (auto written = replace_file_bytes(copy, *own_rc->text, {.ending = ".tmp", .sync = false}); !written)
        return Error{os_error_text(written.error())};
      trusted_rc = copy;
    }
  }

  BuildOutcome outcome;
  if (context.tectonic) {
    outcome = run_tectonic_build(context, ticket, report_phase, paths, project, main_file);
  } else {
    outcome = run_build(BuildInputs{context, ticket, report_phase, refresh, request, paths, main_file, trusted_rc});
  }

  const fs::path log_path = paths.build_dir / (paths.job + ".log");
  switch (outcome.kind) {
    case BuildOutcome::Kind::failed: return Error{outcome.error};
    // A killed run is a cancelled result, not an error, and still carries whatever log it left.
    case BuildOutcome::Kind::killed:
      return result_with_log(
          new_compile_result(generation, ticket.started, paths, context.tectonic, "cancelled", "", ""), log_path);
    case BuildOutcome::Kind::finished: break;
  }

  // Every build says so, fast runs included.
  if (own_rc && !trusted_rc) outcome.console = project_rc_note(own_rc->name) + outcome.console;

  const fs::path pdf_path = paths.build_dir / (paths.job + ".pdf");
  // Both conditions count: an engine can exit with 0 without producing a page, and a PDF from an
  // earlier build may lie there after a failed run.
  const bool success = outcome.status == 0 && path_exists(pdf_path);
  CompileResult result = result_with_log(new_compile_result(generation, ticket.started, paths, context.tectonic,
                                                            success ? "success" : "failure", "",
                                                            std::move(outcome.console)),
                                         log_path);
  // Taken from the outcome, not the plan's first choice, so a build that fell back to a run
  // without the format reports false.
  result.preamble_cached = outcome.format.has_value();
  result.project_rc = std::move(own_rc);
  result.project_rc_trusted = trusted_rc.has_value();
  result.aliases = std::move(outcome.aliases);
  result.warm = outcome.warm;
  if (success) {
    // The preview is a separate copy, so the next run can rewrite the engine's PDF while the
    // preview keeps the last successful pages. A failed copy fails the request, whereas missing
    // SyncTeX data just leaves that field empty.
    auto pdf = copy_atomically(pdf_path, paths.job + ".preview.pdf");
    if (!pdf) return pdf.error();
    result.pdf = *pdf;
    if (auto synctex = copy_atomically(paths.build_dir / (paths.job + ".synctex.gz"), paths.job + ".preview.synctex.gz"))
      result.synctex = *synctex;
    replenish_warm_engines(context, request, paths, main_file, outcome.format);
    // Started last, once the build's files are in place. The check may go on copying sources after
    // this returns, which is why the next build waits for that copy before it clears the shadow
    // folder.
    if (outcome.format_check) start_format_check(context, std::move(*outcome.format_check));
  }
  return result;
}

}  // namespace vask
