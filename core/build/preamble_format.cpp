/*
 * Dumps a preamble into a TeX format in a child process, on a worker thread, with the bookkeeping
 * in a FormatState guarded by its lock. start_format_build claims the fingerprint in `building`;
 * build_preamble_format then writes the source, runs the engine through run_format_child, renames
 * the result into place and gives up the claim, adding to `failed` if no format was made.
 * run_format_child lists its process group in `children`, where stop_format_builds finds it to
 * kill. The lock is held while a child is started, but not while its end is awaited.
 */
#include "core/build/preamble_format.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/base/atomic_file.hpp"
#include "core/build/build_context.hpp"
#include "core/build/tex.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

bool write_text(const fs::path& path, const std::string& text) {
  return replace_file_bytes(path, text, {.ending = ".tmp", .sync = false}).ok();
}

// mylatexformat defers each \openout of the preamble to the document's run but takes the file
// name up to the next space, which \makenomenclature's "=\jobname\@outputfileextension" never
// gives. This \openout reads the name as TeX does (characters and expansions up to a space or
// anything else, or a name in braces) and defers the same open, \jobname left for the
// document's own job.
constexpr std::string_view kDeferredOpens = R"tex(\ifdefined\MYLATEX@openout
\def\openout{\afterassignment\vask@openeq\chardef\vask@stream=}%
\def\vask@openeq{\def\vask@file{}\futurelet\vask@next\vask@openeq@}%
\def\vask@openeq@{\ifx\vask@next=\expandafter\vask@eq\else\expandafter\vask@scan\fi}%
\def\vask@eq={\vask@scan}%
\def\vask@scan{\futurelet\vask@next\vask@scan@}%
\def\vask@scan@{\let\vask@do\vask@end
  \ifcat\noexpand\vask@next\bgroup\ifx\vask@file\@empty\let\vask@do\vask@braced\fi
  \else\ifx\vask@next\@sptoken\let\vask@do\vask@space
  \else\ifx\vask@next\jobname\let\vask@do\vask@add
  \else\ifcat\noexpand\vask@next a\let\vask@do\vask@add
  \else\ifcat\noexpand\vask@next .\let\vask@do\vask@add
  \else\expandafter\ifx\noexpand\vask@next\vask@next\else\let\vask@do\vask@expand\fi
  \fi\fi\fi\fi\fi\vask@do}%
\def\vask@braced#1{\def\vask@file{{#1}}\vask@end}%
\def\vask@add#1{\expandafter\def\expandafter\vask@file\expandafter{\vask@file#1}\vask@scan}%
\def\vask@expand{\expandafter\vask@scan}%
\expandafter\def\expandafter\vask@space\space{%
  \ifx\vask@file\@empty\expandafter\vask@scan\else\expandafter\vask@end\fi}%
\def\vask@end{\edef\vask@do{\noexpand\g@addto@macro\noexpand\MYLATEX@opens
  {\noexpand\immediate\noexpand\openout\the\vask@stream=\unexpanded\expandafter{\vask@file} }}\vask@do}%
\fi
)tex";

bool has_exited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves an exited child unreaped, so its pid can't be reused before group->reap(). With
  // WNOHANG, si_pid stays 0 while the child runs.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;  // nothing left to wait for
  }
  return info.si_pid != 0;
}

}  // namespace

bool run_format_child(const ChildCommand& command, FormatState& formats, std::string* output) {
  std::chrono::steady_clock::duration limit;
  std::shared_ptr<ProcessGroup> group;
  SpawnResult spawned;
  {
    // The stop check, the start and the listing share one hold of the lock. stop_format_builds
    // therefore either comes first and prevents the start, or finds the group in `children` and
    // kills it.
    std::lock_guard hold(formats.lock);
    if (formats.stopped) return false;
    limit = formats.build_time_limit;
    spawned = start_child(command);
    if (!spawned.ok) return false;
    group = spawned.child.group;
    formats.children.push_back(group);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int outputs[2] = {spawned.child.stdout_fd, spawned.child.stderr_fd};
  bool timed_out = false;
  char buffer[65536];
  // Reads what the pipes hold, waiting up to `wait_ms`; false once nothing came.
  auto read_outputs = [&](int wait_ms) {
    pollfd watched[2];
    nfds_t count = 0;
    for (int fd : outputs)
      if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
    // False on a timeout, on a failed poll, and at once when both pipes are closed.
    if (count == 0 || ::poll(watched, count, wait_ms) <= 0) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        // Standard error is read as well, though dropped: a child blocks once a pipe nobody
        // empties is full.
        if (output != nullptr && watched[i].fd == outputs[0]) output->append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      for (int& fd : outputs) {
        if (fd == watched[i].fd) {
          ::close(fd);
          // End of file or a read error. The -1 keeps the descriptor out of later polls and out of
          // the closing loop at the end.
          fd = -1;
        }
      }
    }
    return true;
  };
  while (!has_exited(spawned.child.pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      timed_out = true;
      group->signal(SIGKILL);
      break;
    }
    // A child may close both pipes and run on. read_outputs would then return without waiting, so
    // this sleep keeps the loop from spinning.
    if (outputs[0] < 0 && outputs[1] < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    read_outputs(10);
  }
  // The child's last output may still be in the pipes when its exit is seen.
  if (!timed_out)
    while (read_outputs(0)) {
    }
  {
    // Taken off the list before the reap: afterwards the system may reuse the process id, and a
    // stop could signal a stranger.
    std::lock_guard hold(formats.lock);
    std::erase(formats.children, group);
  }
  const int status = group->reap();
  for (int fd : outputs)
    if (fd >= 0) ::close(fd);
  return !timed_out && status == 0;
}

void start_format_build(BuildContext& context, const fs::path& bin_dir, const FormatRequest& request,
                        const std::string& search_path, const fs::path& working_dir) {
  FormatState& formats = *context.formats;
  {
    // Checking and claiming under one hold keeps two callers from both starting the same
    // fingerprint.
    std::lock_guard hold(formats.lock);
    if (formats.stopped || formats.failed.contains(request.fingerprint) ||
        formats.building.contains(request.fingerprint))
      return;
    std::error_code error;
    if (fs::exists(request.formats_dir / (request.fingerprint + ".fmt"), error)) return;
    formats.building.insert(request.fingerprint);
  }
  try {
    // The thread works on its own copies and a shared pointer to the state, so it doesn't depend
    // on `context` or the arguments outliving this call.
    start_format_worker(context.formats, [bin_dir, request, search_path, working_dir, formats = context.formats] {
      build_preamble_format(bin_dir, request, search_path, working_dir, formats);
    });
  } catch (const std::system_error&) {
    // Without a thread the format can't be made now; builds go on without it.
    std::lock_guard hold(formats.lock);
    formats.building.erase(request.fingerprint);
    formats.failed.insert(request.fingerprint);
  }
}

void build_preamble_format(fs::path bin_dir, FormatRequest request, std::string search_path, fs::path working_dir,
                           std::shared_ptr<FormatState> formats) {
  // The suffix keeps the unfinished "<fingerprint>-dump.fmt" apart from "<fingerprint>.fmt", the
  // name start_format_build looks for.
  const std::string job = request.fingerprint + "-dump";
  const fs::path& folder = request.formats_dir;
  const fs::path source = folder / (job + ".tex");
  const fs::path ready = folder / (request.fingerprint + ".fmt");
  bool made = false;

  std::error_code error;
  fs::create_directories(folder, error);
  // A link there would carry the dump and its outputs elsewhere.
  const bool linked = !error && fs::is_symlink(fs::symlink_status(folder, error));
  if (!error && !linked && write_text(source, std::string(kDeferredOpens) + request.preamble +
                                                  "\n\\begin{document}\n\\end{document}\n") &&
      !is_miktex(bin_dir)) {
    ChildCommand command;
    command.program = bin_dir / "pdflatex";
    // "-ini" lets the engine dump a format, and "&pdflatex" loads the existing one as its base.
    // Nonstop mode with "-halt-on-error" turns a TeX error into a failed exit instead of a prompt.
    command.args = {"-ini",
                    "-interaction=nonstopmode",
                    "-halt-on-error",
                    "-jobname=" + job,
                    "-output-directory=" + folder.native(),
                    "&pdflatex",
                    "mylatexformat.ltx",
                    source.native()};
    command.working_dir = working_dir;
    apply_tex_environment(command, bin_dir, search_path, folder);
    if (run_format_child(command, *formats)) {
      fs::rename(folder / (job + ".fmt"), ready, error);
      made = !error;
    }
    // Runs after a failed dump too. It overwrites `error`, so `made` has to be settled before it.
    for (const char* extension : {".tex", ".log", ".fmt"}) fs::remove(folder / (job + extension), error);
  }

  if (made) {
    // Only the newest format stays.
    fs::directory_iterator listing(folder, error);
    if (!error) {
      std::vector<fs::path> older;
      for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path extension = it->path().extension();
        // Comparing stems spares both the new ".fmt" and a ".trust" of the same fingerprint. Paths
        // are gathered first, so nothing is removed while the folder is being listed.
        if ((extension == ".fmt" || extension == ".trust") && it->path().stem() != ready.stem())
          older.push_back(it->path());
      }
      for (const auto& path : older) fs::remove(path, error);
    }
  }

  {
    // Every way of not making the format ends here with `made` false: a bad folder, MiKTeX, a
    // failed child or rename, or a stop.
    std::lock_guard hold(formats->lock);
    formats->building.erase(request.fingerprint);
    if (!made) formats->failed.insert(request.fingerprint);
  }
  formats->built.notify_all();
}

void stop_format_builds(FormatState& formats) {
  std::lock_guard hold(formats.lock);
  // Set under the lock and never cleared here. A killed child gives run_format_child a nonzero
  // status, so its build ends as a failure.
  formats.stopped = true;
  for (const auto& group : formats.children) group->signal(SIGKILL);
  formats.built.notify_all();
}

}  // namespace vask
