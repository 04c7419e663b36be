// One build request from the compile command to its result: the request and result records,
// the shadow folder that lays unsaved buffers over the project, the build folder and its
// preview copies, and the orchestrator that decides which runs make the PDF.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/build/rc_trust.hpp"
#include "core/build/build_context.hpp"
#include "core/build/format_check.hpp"
#include "core/json/decode.hpp"
#include "core/build/latexmk.hpp"
#include "core/base/result.hpp"

namespace vask {

struct Overlay {
  std::string path;      // relative to the project
  std::string contents;  // the buffer's whole text
};

struct CompileRequest {
  std::string project;  // canonical once the project check has run
  std::string root;     // the main file, relative to the project
  std::vector<Overlay> overlays;
  TexEngine engine = TexEngine::pdflatex;
};

template <>
struct Decode<TexEngine> {
  static TexEngine from(const Json& value);
};
template <>
struct Decode<Overlay> {
  static Overlay from(const Json& value);
};
template <>
struct Decode<CompileRequest> {
  static CompileRequest from(const Json& value);
};

struct BuildPaths {
  std::filesystem::path shadow_dir;   // <project>/.vask/shadow
  std::filesystem::path build_dir;    // <project>/.vask/build
  std::filesystem::path main_folder;  // the root's folder, relative; empty at the top
  std::string job;
};

// A build and a clean remove and write below `.vask`; a link there, wherever it leads, would
// carry that to other files, even the project's own. The message naming the first link among
// `.vask`, `.vask/shadow` and `.vask/build` (the last two only when `with_outputs`), else nothing.
std::optional<std::string> build_folder_link_error(const std::filesystem::path& project, bool with_outputs);

// `root` is already normalised.
BuildPaths build_paths(const std::filesystem::path& project, std::string_view root);

// The main file's folder in the shadow, in the project, then the project, each with one "/"
// and a ":" after it. A main file at the top gets no "//", which would make TeX search every
// subfolder.
std::string input_search_path(const BuildPaths& paths, const std::filesystem::path& project);

// The folders of the files that the main file's \include commands name, for the build folder.
std::vector<std::filesystem::path> include_directories(std::string_view text);

struct Alias {
  std::string path;  // the name in the log
  std::string file;  // the main file, relative, "/"-separated
};

struct CompileResult {
  std::string status;  // "success", "failure", "cancelled"
  std::uint64_t build = 0;
  std::uint64_t duration_ms = 0;
  std::string log;
  bool log_cut = false;  // the log was longer than the program reads; `log` holds its ends
  std::string console;
  std::string job;
  std::filesystem::path shadow_dir;
  std::filesystem::path build_dir;
  std::optional<std::string> pdf;
  std::optional<std::string> synctex;
  bool preamble_cached = false;
  std::string backend;
  std::vector<Alias> aliases;
  bool warm = false;
  // The project's own rc file, when it has one, and whether this build ran it.
  std::optional<ProjectRc> project_rc;
  bool project_rc_trusted = false;
};

CompileResult new_compile_result(std::uint64_t generation, std::chrono::steady_clock::time_point started,
                                 const BuildPaths& paths, bool tectonic, std::string status, std::string log,
                                 std::string console);

// The answer's JSON with its keys in order; fails for a path that isn't UTF-8.
Result<nlohmann::ordered_json> encode_compile_result(const CompileResult& result);

// Copies `source` to "." + name + ".tmp" beside it and renames that to `name`.
Result<std::string> copy_atomically(const std::filesystem::path& source, const std::string& name);

// Moves the files of `source` into `target` (copying where a rename can't cross file systems),
// folders recursively; links and other entries are left behind. Errors are ignored.
void copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

struct BuildOutcome {
  enum class Kind { failed, killed, finished };
  Kind kind = Kind::failed;
  std::string error;
  std::string console;
  std::vector<Alias> aliases;
  std::optional<std::filesystem::path> format;
  std::uint32_t status = 0;
  bool warm = false;
  // A plain build whose fingerprint has a format not checked yet: checked after success.
  std::optional<FormatCheckRequest> format_check;

  static BuildOutcome failed_with(std::string text) {
    BuildOutcome out;
    out.error = std::move(text);
    return out;
  }
  static BuildOutcome killed() {
    BuildOutcome out;
    out.kind = Kind::killed;
    return out;
  }
};

struct BuildInputs {
  BuildContext& context;
  BuildTicket ticket;
  std::function<void()> report_phase;
  bool refresh = false;
  const CompileRequest& request;
  const BuildPaths& paths;
  std::filesystem::path main_file;  // <shadow>/<root>
  // The copy of the project's trusted rc file that latexmk reads, when there is one.
  std::optional<std::filesystem::path> project_rc = std::nullopt;
};

// The runs of one build with an installed TeX distribution; `build_lock` is held.
BuildOutcome run_build(const BuildInputs& inputs);

// The blocking part of the compile command, on a worker thread: numbers the request, stops
// an older cancellable run, prepares the folders and runs the build. `request.project` is the
// canonical folder. Errors are the system's texts without the path.
Result<CompileResult> run_compile_request(BuildContext& context, CompileRequest request, bool refresh,
                                          std::function<void()> report_phase);

}  // namespace vask
