/*
 * Runs TeX for one picture and sorts the ending into rendered, failed, plan_failed or cancelled.
 * build_snippet derives the prefix, for pdflatex lets prepare_format find or dump a precompiled
 * format, writes the source, runs the engine and, for DVI output, dvisvgm. When
 * run_snippet_process gives nothing back, the attempt ends as cancelled. The context's table of
 * per-key locks and its set of failed format keys are shared state, each behind its own mutex.
 */
#include "core/pictures/tex_run.hpp"

#include <sys/wait.h>

#include <system_error>
#include <thread>
#include <vector>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/build/preamble.hpp"
#include "core/build/tex.hpp"
#include "core/pictures/cache.hpp"
#include "core/pictures/document.hpp"
#include "core/pictures/log_reading.hpp"
#include "core/pictures/process.hpp"

namespace vask {
namespace fs = std::filesystem;

// Indexed by the enum's number, so the rows must stay in the order of TexEngine. The table is
// static, which keeps the returned reference valid. With -no-pdf, XeTeX stops at its extended DVI
// file, hence the .xdv name.
const EngineRoute& engine_route(TexEngine engine) {
  static const EngineRoute routes[] = {
      {"pdflatex", "-output-format=dvi", "snippet.dvi"},
      {"xelatex", "-no-pdf", "snippet.xdv"},
      {"lualatex", "--output-format=dvi", "snippet.dvi"},
  };
  return routes[static_cast<int>(engine)];
}

// The output mode is mixed in, so one prefix has separate formats for DVI and PDF. A separator
// follows each part to mark where it ends.
std::string format_key(std::string_view prefix, std::uint8_t output_mode, std::string_view format_inputs) {
  Fnv1a hash;
  hash.mix(prefix);
  hash.mix_separator();
  hash.mix(output_mode == 0 ? "svg" : "pdf");
  hash.mix_separator();
  hash.mix(format_inputs);
  hash.mix_separator();
  return hash.hex();
}

namespace {

// Takes the error_code overload, so a path that can't be examined counts as absent instead of
// throwing.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool write_file(const fs::path& path, std::string_view text) {
  std::error_code error;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose runs even after a short write, and its result counts because buffered bytes may reach
  // the file only then.
  return std::fclose(file) == 0 && written;
}

// WEXITSTATUS has a meaning only after a normal exit, so a process ended by a signal counts as
// failed.
bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Removes the run folder when the attempt ends, unless it is kept for the render flow.
class RunFolder {
 public:
  explicit RunFolder(fs::path path) : path_(std::move(path)) {}
  ~RunFolder() {
    if (!kept_) remove_quietly(path_);
  }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

// `ready` means the attempt may go on, with or without a format: plan.format stays empty when the
// key's build has failed.
enum class FormatStep { ready, cancelled };

// Fills in `plan.format` with a precompiled format of `prefix` when one exists or can be
// made; a key whose build failed is not tried again in this context.
FormatStep prepare_format(SnippetContext& context, const SnippetRequest& request, std::string_view preamble,
                          std::string_view prefix, SnippetPlan& plan, std::uint64_t generation,
                          const fs::path& formats_dir, bool& made) {
  const fs::path main_folder = snippet_main_folder(request.project, request.root);
  // The preamble text goes in so that editing a file it \inputs makes another format.
  const std::string inputs = preamble_fingerprint(resolve_engine_binary(context.bin_dir), preamble, {main_folder});
  const std::string key = format_key(prefix, plan.output_mode, inputs);

  std::shared_ptr<std::mutex> key_lock;
  {
    // The table's lock is held only for the lookup, while the key's own mutex is held through the
    // build. A second render with the same key waits for that mutex and then finds the finished
    // file below; renders with other keys aren't held up.
    std::lock_guard hold(context.format_locks_lock);
    auto& stored = context.format_locks[key];
    if (!stored) stored = std::make_shared<std::mutex>();
    key_lock = stored;
  }
  std::lock_guard hold_key(*key_lock);

  const fs::path format = formats_dir / (key + ".fmt");
  if (is_regular(format)) {
    plan.format = format;
    return FormatStep::ready;
  }
  {
    std::lock_guard hold(context.failed_formats_lock);
    if (context.failed_formats.contains(key)) return FormatStep::ready;
  }
  std::error_code error;
  fs::create_directories(formats_dir, error);
  const fs::path dump_source = formats_dir / (key + "-dump.tex");
  if (error || !write_file(dump_source, std::string(prefix) + "\n\\begin{document}\n\\end{document}\n"))
    return FormatStep::cancelled;

  ChildCommand command = snippet_command(context, "pdflatex", request.project, request.root, formats_dir);
  // In -ini mode, mylatexformat is loaded on top of the pdflatex format, reads the source's
  // preamble and dumps the result as a new format.
  command.args = {"-ini", "-interaction=nonstopmode", "-halt-on-error"};
  if (plan.output_mode == 0) command.args.emplace_back("-output-format=dvi");
  command.args.push_back("-jobname=" + key + "-dump");
  command.args.push_back("-output-directory=" + formats_dir.native());
  command.args.emplace_back("&pdflatex");
  command.args.emplace_back("mylatexformat.ltx");
  command.args.push_back(dump_source.native());
  const auto run = run_snippet_process(context, command, request.slot, generation);

  // TeX dumps under a -dump name and only a finished file is renamed, so a half-written dump
  // doesn't stand under the name that the check above accepts.
  const fs::path dumped = formats_dir / (key + "-dump.fmt");
  bool built = false;
  if (run && exited_cleanly(run->status)) {
    std::error_code rename_error;
    fs::rename(dumped, format, rename_error);
    built = !rename_error;
  }
  for (const char* suffix : {"-dump.tex", "-dump.log", "-dump.fmt"}) {
    std::error_code ignored;
    fs::remove(formats_dir / (key + suffix), ignored);
  }
  // Checked before a failure is recorded: a cancelled run says nothing about the prefix, and its
  // key must stay open for another try.
  if (!run) return FormatStep::cancelled;
  if (built) {
    prune_formats(formats_dir);
    plan.format = format;
    made = true;
  } else {
    std::lock_guard hold(context.failed_formats_lock);
    context.failed_formats.insert(key);
  }
  return FormatStep::ready;
}

SnippetBuildOutcome outcome(SnippetBuildOutcome::Kind kind, SnippetResult result) { return {kind, std::move(result)}; }

SnippetBuildOutcome cancelled() { return {SnippetBuildOutcome::Kind::cancelled, {}}; }

}  // namespace

// `plan` is both input and output: a format found or made here stays in it for the caller.
// `failed` is kept for errors in the log that lie outside the preamble; trouble with files, the
// preamble or dvisvgm gives plan_failed.
SnippetBuildOutcome build_snippet(SnippetContext& context, const SnippetRequest& request, std::string_view preamble,
                           SnippetPlan& plan, std::uint64_t generation, const fs::path& snippets_dir) {
  const std::string prefix = document_prefix(preamble, plan);
  const fs::path formats_dir = snippets_dir / "formats";
  // A memoised format that was pruned since is made again: running without it would fail a
  // sound picture, and that failure would then be remembered.
  if (plan.format && !is_regular(*plan.format)) plan.format.reset();
  bool made_format = false;
  // The order of the conditions matters, because prepare_format can itself start TeX: it is called
  // only for pdflatex and only when the plan has no usable format.
  if (request.engine == TexEngine::pdflatex && !plan.format &&
      prepare_format(context, request, preamble, prefix, plan, generation, formats_dir, made_format) ==
          FormatStep::cancelled)
    return cancelled();
  // The new format is expanded for the pictures after this one while this one's engine reads
  // it as TeX dumped it; the attempt ends only when the expansion has.
  std::jthread expanding;
  if (made_format) {
    try {
      // The path is copied into the thread, so the thread doesn't touch `plan`. If no thread can
      // be started, the expansion runs here, before the engine does.
      expanding = std::jthread([format = *plan.format] { expand_format(format); });
    } catch (const std::system_error&) {
      expand_format(*plan.format);
    }
  }

  Fnv1a body_hash;
  body_hash.mix(request.body);
  body_hash.mix_separator();
  std::error_code error;
  // The generation in the name keeps runs of the same body apart: a body hash h gives h-7 and h-8
  // for generations 7 and 8.
  const fs::path run_path = snippets_dir / "work" / (body_hash.hex() + "-" + std::to_string(generation));
  fs::create_directories(run_path, error);
  if (error) return outcome(SnippetBuildOutcome::Kind::plan_failed, snippet_failure("Vask couldn't write the picture's build files."));
  // From here on each return removes the folder unless keep() was called, so what the answer needs
  // must be in memory by then.
  RunFolder run_folder(run_path);
  const fs::path source = run_path / "snippet.tex";
  if (!write_file(source, snippet_source(prefix, request.body)))
    return outcome(SnippetBuildOutcome::Kind::plan_failed, snippet_failure("Vask couldn't write the picture's build files."));

  const EngineRoute& route = engine_route(request.engine);
  const bool dvi_route = plan.output_mode == 0;
  ChildCommand engine = snippet_command(context, route.program, request.project, request.root, formats_dir);
  if (dvi_route) engine.args.emplace_back(route.dvi_flag);
  engine.args.emplace_back("-interaction=nonstopmode");
  engine.args.emplace_back("-halt-on-error");
  engine.args.emplace_back("-file-line-error");
  // Only the stem is passed: a format file k.fmt gives -fmt=k. Its folder went to snippet_command
  // as formats_dir.
  if (plan.format) engine.args.push_back("-fmt=" + plan.format->stem().native());
  engine.args.push_back("-output-directory=" + run_path.native());
  engine.args.emplace_back("-jobname=snippet");
  engine.args.push_back(source.native());
  const auto run = run_snippet_process(context, engine, request.slot, generation);
  if (!run) return cancelled();

  // A missing log reads as empty text, which the failure path below tests for. TeX may write bytes
  // that aren't UTF-8, hence the lossy conversion.
  const std::string log = to_utf8_lossy(read_file_if_readable(run_path / "snippet.log").value_or(""));
  const fs::path output = run_path / (dvi_route ? std::string(route.dvi_output) : std::string("snippet.pdf"));
  if (exited_cleanly(run->status) && is_regular(output)) {
    SnippetResult result;
    result.status = SnippetStatus::rendered;
    result.marks = read_marks(log);
    if (!dvi_route) {
      // The PDF answer is a path into the run folder, so the folder must outlive this call; the
      // SVG answer is text, and its folder can go.
      result.pdf = output.native();
      run_folder.keep();
      return outcome(SnippetBuildOutcome::Kind::rendered, std::move(result));
    }
    ChildCommand dvisvgm;
    dvisvgm.program = context.bin_dir / "dvisvgm";
    dvisvgm.working_dir = run_path;
    // %f stands for the input's name without its suffix, so the output is snippet.svg in the
    // working folder, where it is read back below.
    dvisvgm.args = {"--no-fonts", "--bbox=papersize", "--precision=3", "--output=%f.svg", output.native()};
    apply_tex_environment(dvisvgm, context.bin_dir, snippet_search_path(request.project, request.root), formats_dir);
    dvisvgm.stdin_null = true;
    const auto converted = run_snippet_process(context, dvisvgm, request.slot, generation);
    if (!converted) return cancelled();
    const auto svg = read_file_if_readable(run_path / "snippet.svg");
    if (exited_cleanly(converted->status) && svg && is_valid_utf8(*svg)) {
      result.svg = svg_from_output(*svg);
      return outcome(SnippetBuildOutcome::Kind::rendered, std::move(result));
    }
    return outcome(SnippetBuildOutcome::Kind::plan_failed, snippet_failure("dvisvgm couldn't convert the picture."));
  }

  // With no log, the engine's own output is searched instead.
  SnippetError error_found = extract_tex_error(log.empty() ? run->output : log, prefix);
  // Worked out before error_found is moved into the result. An empty log or a preamble error
  // counts against the plan, an error in the body against the picture.
  const bool plan_failed = log.empty() || error_found.preamble;
  SnippetResult result;
  result.status = SnippetStatus::failed;
  result.errors.push_back(std::move(error_found));
  return outcome(plan_failed ? SnippetBuildOutcome::Kind::plan_failed : SnippetBuildOutcome::Kind::failed, std::move(result));
}

}  // namespace vask
