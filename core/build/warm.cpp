/*
 * Keeps pdflatex processes started ahead of a build, each given \begin{document} in advance and
 * left to read the body from its standard input. start_one copies the watched build files into a
 * private scratch folder, records their digest and starts an engine on them. take_warm_engine
 * empties the pool, hands over the engines whose key and digest still fit and kills the rest,
 * while return_warm_engines puts engines back. The pool's lock guards the list; an engine taken
 * out belongs to whoever holds its pointer and should end in kill_warm_engine, which stops the
 * process and removes its folder.
 */
#include "core/build/warm.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/build/build_context.hpp"
#include "core/base/file_io.hpp"
#include "core/build/compile.hpp"
#include "core/build/engine_runs.hpp"
#include "core/build/preamble.hpp"
#include "core/build/tex.hpp"
#include "core/base/utf8.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPoolSize = 2;

// Shared by the whole program: every start attempt takes the next number.
std::atomic<std::uint64_t> scratch_counter{0};

bool write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show only here. The stream is tested after the
  // close for that reason.
  out.close();
  return static_cast<bool>(out);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The separators keep names and contents apart: without them, file "a" holding "bc" and file "ab"
// holding "c" would feed the same bytes. An unreadable file still contributes its name.
void mix_file(Fnv1a& hash, const fs::path& relative, const std::optional<std::string>& content) {
  hash.mix(to_utf8_lossy(relative.native()));
  hash.mix_separator();
  if (content) hash.mix(*content);
  hash.mix_separator();
}

bool skipped_at_top(const std::string& name, std::string_view job) {
  // The formats and the picture cache change beside builds and never feed an engine.
  if (name == "formats" || name == "snippets") return true;
  const std::string prefix = std::string(job) + ".";
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = std::string_view(name).substr(prefix.size());
  // For job "main", "main.pdf" and "main.log" are skipped but "main.aux" is watched, because the
  // engine reads it at \begin{document}. Watching files that each build rewrites would make every
  // engine look stale.
  static constexpr std::string_view kRewritten[] = {"fdb_latexmk", "synctex.gz", "pdf", "log", "fls"};
  if (std::find(std::begin(kRewritten), std::end(kRewritten), rest) != std::end(kRewritten)) return true;
  return rest.size() >= 8 && rest.starts_with("preview.");
}

void list_folder(const fs::path& build_dir, const fs::path& relative, std::string_view job,
                 std::vector<fs::path>& out) {
  std::error_code error;
  fs::directory_iterator listing(relative.empty() ? build_dir : build_dir / relative, error);
  if (error) return;
  std::vector<fs::directory_entry> entries;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(*it);
  }
  // Directory order is unspecified and the digest depends on order, so unsorted entries could give
  // two digests for the same files.
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().native();
    if (relative.empty() && skipped_at_top(name, job)) continue;
    const fs::path path = relative.empty() ? fs::path(name) : relative / name;
    std::error_code status_error;
    // Links are not followed: a linked file or folder is left out, and a link back to a parent
    // can't cause endless recursion.
    const fs::file_status status = entry.symlink_status(status_error);
    if (status_error) continue;
    if (fs::is_regular_file(status)) {
      out.push_back(path);
    } else if (fs::is_directory(status)) {
      list_folder(build_dir, path, job, out);
    }
  }
}

bool still_running(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves an exited child waitable, so the process group can still reap it later. With
  // WNOHANG, si_pid stays 0 while the child hasn't exited; an error counts as not running.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return info.si_pid == 0;
}

bool same_key(const WarmKey& engine, const WarmKey& wanted) {
  return same_path_components(engine.format, wanted.format) &&
         same_path_components(engine.working_dir, wanted.working_dir) &&
         same_path_components(engine.build_dir, wanted.build_dir) && engine.search_path == wanted.search_path &&
         engine.job == wanted.job;
}

fs::path temporary_folder() {
  const char* value = std::getenv("TMPDIR");
  return value != nullptr && *value != '\0' ? fs::path(value) : fs::path("/tmp");
}

// One engine for `key`, or nothing. The pool's lock is held by the caller.
WarmEnginePtr start_one(const fs::path& bin_dir, const WarmKey& key, const fs::path& build_dir) {
  const std::uint64_t number = scratch_counter.fetch_add(1);
  const std::string name = "vask-warm-" + std::to_string(::getpid()) + "-" + std::to_string(number);
  // TeX splits file names at spaces, so the shim's paths must have none.
  std::string pattern = (temporary_folder() / name).native();
  if (pattern.find(' ') != std::string::npos) return nullptr;
  // A private folder with an unguessable name: nobody else can put files where the engine
  // reads and writes.
  pattern += "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return nullptr;

  auto engine = std::make_unique<WarmEngine>();
  engine->key = key;
  engine->folder = pattern;
  // For failures before the child has started: only the scratch folder needs removing.
  auto give_up = [&]() -> WarmEnginePtr {
    std::error_code ignored;
    fs::remove_all(engine->folder, ignored);
    engine->folder.clear();
    return nullptr;
  };

  const fs::path out = engine->folder / "out";
  std::error_code error;
  fs::create_directories(out, error);
  if (error) return give_up();

  Fnv1a hash;
  // The engine gets through \begin{document} before the body arrives, so it needs the auxiliary
  // files now. The digest is taken from the very bytes copied; a later change in the build folder
  // then shows as a mismatch.
  for (const auto& relative : list_watched_files(key.build_dir, key.job)) {
    const auto content = read_file_if_readable(key.build_dir / relative);
    if (!content) return give_up();
    fs::create_directories((out / relative).parent_path(), error);
    if (error || !write_bytes(out / relative, *content)) return give_up();
    mix_file(hash, relative, content);
  }
  engine->digest = hash.hex();

  const fs::path map = engine->folder / "preload.map";
  const fs::path shim = engine->folder / "shim.tex";
  // The shim begins the document and then reads the body from standard input, where the engine
  // waits. \csname is needed because "@" isn't a letter in document text, so LaTeX's saved \input
  // primitive can't be written directly.
  if (!write_bytes(map, "") ||
      !write_bytes(shim, "\\begin{document}\\pdfmapfile{+" + map.native() + "}\n\\csname @@input\\endcsname \"/dev/stdin\"\n"))
    return give_up();

  ChildCommand command;
  command.program = bin_dir / "pdflatex";
  command.args = {"-no-parse-first-line"};
  for (auto& arg : engine_arguments(out, key.job, shim, key.format)) command.args.push_back(std::move(arg));
  command.working_dir = key.working_dir;
  apply_tex_environment(command, bin_dir, key.search_path, build_dir / "formats");
  SpawnResult spawned = start_child(command, true);
  if (!spawned.ok) return give_up();
  engine->child = spawned.child;

  try {
    // The descriptor passes to the reader, and -1 keeps close_fd from closing it a second time.
    // The lambda copies what it needs and never touches the engine object, which may be gone
    // before the thread ends.
    engine->out_reader = std::thread([fd = engine->child.stdout_fd, text = engine->out_text] { *text = read_pipe_text(fd); });
    engine->child.stdout_fd = -1;
    engine->err_reader = std::thread([fd = engine->child.stderr_fd, text = engine->err_text] { *text = read_pipe_text(fd); });
    engine->child.stderr_fd = -1;
  } catch (const std::system_error&) {
    // A reader that can't start would leave the engine blocked on a full pipe later.
    kill_warm_engine(std::move(engine));
    return nullptr;
  }
  return engine;
}

}  // namespace

WarmEngine::~WarmEngine() {
  close_fd(child.stdin_fd);
  close_fd(child.stdout_fd);
  close_fd(child.stderr_fd);
  // Destroying a joinable std::thread ends the program, so a reader still attached is let go here.
  // Waiting for it could block while the engine runs; kill_warm_engine joins the readers after
  // stopping the process.
  if (out_reader.joinable()) out_reader.detach();
  if (err_reader.joinable()) err_reader.detach();
}

WarmPool::~WarmPool() {
  for (auto& engine : engines) kill_warm_engine(std::move(engine));
}

std::string with_build_folder_paths(std::string text, const fs::path& scratch_out, const fs::path& build_dir) {
  // The trailing slash stops "/tmp/w/out" from matching inside "/tmp/w/output". The search resumes
  // after the inserted path, so a build folder whose path contains the scratch path can't cause an
  // endless loop.
  const std::string from = scratch_out.native() + "/";
  const std::string to = build_dir.native() + "/";
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Rewrites the log in the scratch folder itself, so messages name files in the build folder
// instead of copies that will be removed. A missing log is left alone.
void map_log_to_build_folder(const WarmEngine& engine) {
  const fs::path out = engine.folder / "out";
  const fs::path log = out / (engine.key.job + ".log");
  if (auto text = read_file_if_readable(log)) write_bytes(log, with_build_folder_paths(std::move(*text), out, engine.key.build_dir));
}

std::optional<std::string> warm_body(std::string_view text) {
  const auto start = find_document_start(text);
  if (!start) return std::nullopt;
  static constexpr std::string_view kBegin = "\\begin{document}";
  const std::string_view rest = text.substr(*start + kBegin.size());
  // The shim has already issued a font map command before the body is read, so a body with its own
  // \pdfmap commands isn't given to a warm engine.
  if (rest.find("\\pdfmap") != std::string_view::npos) return std::nullopt;
  const auto lines = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(*start), '\n');
  std::string body(static_cast<std::size_t>(lines), '\n');
  body.append(rest);
  return body;
}

std::vector<fs::path> list_watched_files(const fs::path& build_dir, std::string_view job) {
  std::vector<fs::path> out;
  list_folder(build_dir, {}, job, out);
  return out;
}

std::string watched_files_digest(const fs::path& build_dir, std::string_view job) {
  Fnv1a hash;
  for (const auto& relative : list_watched_files(build_dir, job)) mix_file(hash, relative, read_file_if_readable(build_dir / relative));
  return hash.hex();
}

// Tops the pool up to kPoolSize and stops at the first failure; the next call tries again. The
// lock is held throughout, so two callers can't both fill the same gap.
void start_warm_engine(BuildContext& context, const fs::path& bin_dir, const WarmKey& key, const fs::path& build_dir) {
  std::lock_guard hold(context.warm_pool.lock);
  auto& engines = context.warm_pool.engines;
  while (engines.size() < kPoolSize) {
    WarmEnginePtr engine = start_one(bin_dir, key, build_dir);
    if (!engine) return;
    engines.push_back(std::move(engine));
  }
}

std::vector<WarmEnginePtr> take_warm_engine(BuildContext& context, const std::optional<WarmKey>& key) {
  // Computed before the lock is taken, so reading the files doesn't hold up other users of the
  // pool. Without a key nothing can match, and every pooled engine is killed.
  const std::string digest = key ? watched_files_digest(key->build_dir, key->job) : std::string();
  std::vector<WarmEnginePtr> kept;
  std::lock_guard hold(context.warm_pool.lock);
  std::vector<WarmEnginePtr> engines = std::move(context.warm_pool.engines);
  context.warm_pool.engines.clear();
  for (auto& engine : engines) {
    if (key && same_key(engine->key, *key) && engine->digest == digest && still_running(engine->child.pid)) {
      kept.push_back(std::move(engine));
    } else {
      kill_warm_engine(std::move(engine));
    }
  }
  return kept;
}

void return_warm_engines(BuildContext& context, std::vector<WarmEnginePtr> engines) {
  std::lock_guard hold(context.warm_pool.lock);
  for (auto& engine : engines) context.warm_pool.engines.push_back(std::move(engine));
}

// The order matters: the readers finish only when the pipes close, so the process group is killed
// before they are joined. The folder goes last, when the engine can no longer write to it. A null
// pointer is ignored.
void kill_warm_engine(WarmEnginePtr engine) {
  if (!engine) return;
  close_fd(engine->child.stdin_fd);
  if (engine->child.group) {
    engine->child.group->signal(SIGKILL);
    engine->child.group->reap();
  }
  if (engine->out_reader.joinable()) engine->out_reader.join();
  if (engine->err_reader.joinable()) engine->err_reader.join();
  if (!engine->folder.empty()) {
    std::error_code ignored;
    fs::remove_all(engine->folder, ignored);
  }
}

void stop_warm_engines(BuildContext& context) {
  std::vector<WarmEnginePtr> engines;
  std::lock_guard hold(context.warm_pool.lock);
  engines.swap(context.warm_pool.engines);
  // Still under the lock, so a thread that wants to start new engines waits until the old ones are
  // gone.
  for (auto& engine : engines) kill_warm_engine(std::move(engine));
}

void replenish_warm_engines(BuildContext& context, const CompileRequest& request, const BuildPaths& paths,
                            const fs::path& main_file, const std::optional<fs::path>& format) {
  // Warm engines exist only for pdflatex with a prepared format. These early returns leave the
  // pool as it is.
  if (context.tectonic || !format || request.engine != TexEngine::pdflatex) return;
  const auto text = read_file_if_readable(main_file);
  if (!text || !warm_body(*text)) return;
  const fs::path project(request.project);
  const WarmKey key{*format, project / paths.main_folder, input_search_path(paths, project), paths.build_dir,
                    paths.job};
  // Taking and returning drops the stale engines: with one match and one mismatch, the mismatch is
  // killed, the match goes back and start_warm_engine adds one. The inner call has released the
  // lock before the outer one takes it.
  return_warm_engines(context, take_warm_engine(context, key));
  start_warm_engine(context, context.tool_path, key, paths.build_dir);
}

}  // namespace vask
