// Kept-warm pdflatex engines: started ahead of a build with the project's precompiled preamble,
// past "\begin{document}" and blocked reading the rest of the document from standard input, so a
// build only pays for typesetting the body. At most two per build context.
//
//   start ──> pooled ──take (matches)──> fed the body ──> output moved into the build folder
//               │
//               └──take (no match, ended) / stop──> killed, scratch folder removed
//
// The pool's lock is held for a whole start and a whole take; any thread may call these.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/build/build_process.hpp"

namespace vask {

struct BuildContext;
struct BuildPaths;
struct CompileRequest;

// The setting an engine was started for; a build may use it only with the same setting.
struct WarmKey {
  std::filesystem::path format;       // <build>/formats/<fingerprint>.fmt
  std::filesystem::path working_dir;  // the main file's folder in the project
  std::string search_path;
  std::filesystem::path build_dir;
  std::string job;
};

// Owns its process. Releasing a record without `kill_warm_engine` closes its pipe handles and
// detaches its readers but leaves the process running.
struct WarmEngine {
  WarmEngine() = default;
  WarmEngine(const WarmEngine&) = delete;
  WarmEngine& operator=(const WarmEngine&) = delete;
  ~WarmEngine();

  WarmKey key;
  std::string digest;  // of the watched files when the engine started
  std::filesystem::path folder;  // its scratch folder
  StartedChild child;            // standard input still open
  std::shared_ptr<std::string> out_text = std::make_shared<std::string>();
  std::shared_ptr<std::string> err_text = std::make_shared<std::string>();
  std::thread out_reader;
  std::thread err_reader;
};

using WarmEnginePtr = std::unique_ptr<WarmEngine>;

struct WarmPool {
  WarmPool() = default;
  WarmPool(const WarmPool&) = delete;
  WarmPool& operator=(const WarmPool&) = delete;
  // Stops every pooled engine: the last reference to a context takes its engines along.
  ~WarmPool();

  std::mutex lock;
  std::vector<WarmEnginePtr> engines;  // guarded by lock
};

// The body to feed a warm engine: the text after the first "\begin{document}" outside a
// comment, after as many line feeds as the preamble has, so line numbers stay the main
// file's. None without "\begin{document}" or when the body sets font maps ("\pdfmap").
std::optional<std::string> warm_body(std::string_view text);

// The build folder's files that decide what an engine read at its start, relative and in name
// order: the outputs that a run rewrites anyway (log, pdf, synctex, fls, latexmk's database,
// preview copies), the formats and the picture cache are left out.
std::vector<std::filesystem::path> list_watched_files(const std::filesystem::path& build_dir, std::string_view job);

// FNV-1a over every watched file's relative path and content.
std::string watched_files_digest(const std::filesystem::path& build_dir, std::string_view job);

// Tops the pool up to two engines for `key`. Failures leave the pool smaller; nothing is
// reported.
void start_warm_engine(BuildContext& context, const std::filesystem::path& bin_dir, const WarmKey& key,
                       const std::filesystem::path& build_dir);

// Empties the pool: gives the running engines that match `key` and the build folder as it is
// now, in pool order, and stops the others. Without a key every engine is stopped.
std::vector<WarmEnginePtr> take_warm_engine(BuildContext& context, const std::optional<WarmKey>& key);

// Puts engines a build didn't use back at the end of the pool.
void return_warm_engines(BuildContext& context, std::vector<WarmEnginePtr> engines);

// The engine names its outputs by its scratch folder, which is gone once its build is done:
// `text` with every "<scratch output folder>/" written as "<build folder>/", where the
// outputs are copied.
std::string with_build_folder_paths(std::string text, const std::filesystem::path& scratch_out,
                                    const std::filesystem::path& build_dir);

// Writes the log of an engine's run in its output folder with the build folder's paths.
void map_log_to_build_folder(const WarmEngine& engine);

// Closes its input, kills its process group, reaps it, joins its readers and removes its
// scratch folder.
void kill_warm_engine(WarmEnginePtr engine);

// Stops every pooled engine; a build that runs now is left alone.
void stop_warm_engines(BuildContext& context);

// After a successful build: stops the engines that no longer fit and fills the pool again.
// Only for pdflatex with a format in effect and a main file that gives a body.
void replenish_warm_engines(BuildContext& context, const CompileRequest& request, const BuildPaths& paths,
                            const std::filesystem::path& main_file, const std::optional<std::filesystem::path>& format);

}  // namespace vask
