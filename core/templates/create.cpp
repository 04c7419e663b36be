// A new project from a stored template; Pandoc-kind templates render main.tex.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/templates/helpers.hpp"
#include "core/templates/operations.hpp"
#include "core/workspace/project_paths.hpp"

extern char** environ;

namespace vask {
namespace fs = std::filesystem;
namespace {

// `wait_status` is the raw value from waitpid and has to be read with the W... macros; it isn't an
// exit code.
struct ChildOutput {
  std::string out, err;
  int wait_status = 0;
};

// Runs `program` in `folder` with stdin from /dev/null and both outputs captured whole; the
// errno when it can't be started.
Result<ChildOutput, int> run_captured(const fs::path& program, const std::vector<std::string>& arguments,
                                      const fs::path& folder) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends themselves out of the child, which gets only the copies that
  // dup2 makes as 1 and 2. A write end leaked into another process would hold back end of file
  // here.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return errno;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Runs in the child before the program starts, so a relative program path would be looked up
  // from `folder`.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> argv_text{program.native()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, so that vector must not change between here and the spawn.
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, and it doesn't search PATH.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write ends are closed right after this, whether or not the spawn worked. While
  // one stayed open here, the reads below would not see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return spawned;
  }
  ChildOutput output;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&output.out, &output.err};
  int open_count = 2;
  char buffer[65536];
  // Both pipes are drained together. Reading one to its end first could block forever, with the
  // child stuck writing to the other once that pipe is full. There is no time limit: the loop runs
  // until both ends are closed.
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // then returns 0 and retires it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores entries with a negative descriptor, so the other pipe can go on alone in
        // the same array.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  // Waits only after both pipes are done, and repeats when a signal interrupts it; this also reaps
  // the child.
  while (::waitpid(pid, &output.wait_status, 0) < 0 && errno == EINTR) {
  }
  return output;
}

// Sets `error` to 0 on success and to the errno on failure, when the returned path is empty. The
// folder must exist, since realpath resolves each component on disk.
fs::path canonical_path(const fs::path& folder, int& error) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
  if (!real) {
    error = errno;
    return {};
  }
  error = 0;
  return fs::path(real.get());
}

}  // namespace

// Stops at the first bad path and returns no partial list. Order and duplicates are kept, so when
// two entries name the same file, the later one is written over the earlier.
TemplateResult<std::vector<std::pair<std::string, std::string>>> normalize_template_files(
    const std::vector<TemplateFile>& files) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& file : files) {
    auto normalized = normalize_relative_path(file.path);
    if (!normalized) {
      TemplateError error = TemplateError::of(TemplateError::Kind::new_project);
      error.project = NewProjectError{NewProjectError::Kind::bad_starter_path, to_utf8_lossy(file.path),
                                      std::string(project_path_error_text(normalized.error()))};
      return error;
    }
    out.emplace_back(std::move(*normalized), file.contents);
  }
  return out;
}

// No input file is named, so Pandoc reads its standard input, which run_captured ties to
// /dev/null: the document comes from the template and the metadata alone.
std::vector<std::string> template_render_arguments(const fs::path& files_folder, const TemplateMeta& meta) {
  std::vector<std::string> arguments = {"--from", "markdown", "--to", "latex", "--standalone", "--template",
                                        (files_folder / "template.latex").native()};
  auto pair = [&](std::string_view key, std::string_view value) {
    const std::string_view trimmed = trim_whitespace(value);
    // A blank value is left out altogether, so the template sees the variable as unset rather than
    // empty. A title of " My Paper " gives "-M" and "title=My Paper".
    if (trimmed.empty()) return;
    arguments.push_back("-M");
    arguments.push_back(std::string(key) + "=" + std::string(trimmed));
  };
  pair("title", meta.title);
  // Pandoc gathers a repeated key into a list, so each author gets an option of its own.
  for (const auto& author : meta.authors) pair("author", author);
  pair("date", meta.date);
  return arguments;
}

// Joins the first three non-blank lines of the error output with spaces: "a\n\nb\n" gives "a b".
// Only when there are none does the wait status supply the text.
std::string render_failure_detail(std::string_view standard_error, int wait_status) {
  const std::string text = to_utf8_lossy(standard_error);
  std::string detail;
  int lines = 0;
  std::size_t start = 0;
  while (start <= text.size() && lines < 3) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_whitespace(line);
    if (!line.empty()) {
      if (!detail.empty()) detail += ' ';
      detail += line;
      ++lines;
    }
    // For a last line without a newline `end` is the text's size, so `start` goes one past it and
    // the loop stops.
    start = end + 1;
  }
  if (!detail.empty()) return detail;
  if (WIFSIGNALED(wait_status))
    return "it exited with signal " + std::to_string(WTERMSIG(wait_status)) + " (" + strsignal(WTERMSIG(wait_status)) + ")";
  return "it exited with exit status " + std::to_string(WEXITSTATUS(wait_status));
}

// Whatever can be checked without writing comes first, so a bad id, a bad caller path or a missing
// Pandoc creates nothing. After that files are laid down in layers: the template's files, the
// rendered main.tex, then the caller's files, each replacing an earlier file of the same path.
TemplateResult<fs::path> create_project_from_template(const fs::path& store, std::string_view id,
                                                      const fs::path& parent, std::string_view name,
                                                      const TemplateMeta& meta, const std::vector<TemplateFile>& files,
                                                      const std::optional<fs::path>& pandoc) {
  auto folder = template_folder(store, id);
  if (!folder) return folder.error();
  auto info = read_template_info(*folder);
  if (!info) return info.error();
  const fs::path files_folder = *folder / "files";
  auto caller_files = normalize_template_files(files);
  if (!caller_files) return caller_files.error();
  const bool rendered = info->kind == TemplateKind::pandoc;
  if (rendered && !pandoc) return TemplateError::of(TemplateError::Kind::pandoc_missing);

  auto created = create_project_folder(parent, name, {});
  if (!created) {
    TemplateError error = TemplateError::of(TemplateError::Kind::new_project);
    error.project = created.error();
    return error;
  }
  const fs::path project = *created;
  // Every failure after the folder is created goes through here, so no half-made project is left
  // as a result.
  auto fail = [&](TemplateError error) -> TemplateResult<fs::path> {
    remove_tree_quietly(project);
    return error;
  };

  std::vector<TreeFile> listed;
  if (auto walked = collect_tree_files(files_folder, files_folder, 0, {}, listed); !walked)
    return fail(walked.error());
  for (const auto& file : listed) {
    // Only the top-level template.latex is held back, being Pandoc's input; "sub/template.latex"
    // doesn't match and is copied.
    if (rendered && file.path.native() == "template.latex") continue;
    if (auto copied = copy_file_into(files_folder / file.path, project / file.path); !copied) return fail(copied.error());
  }
  if (rendered) {
    auto run = run_captured(*pandoc, template_render_arguments(files_folder, meta), files_folder);
    if (!run) return fail(template_io_error(*pandoc, run.error()));
    TemplateError render = TemplateError::of(TemplateError::Kind::pandoc_render);
    render.text = info->name;
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal counts as a failed render.
    if (!WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) {
      render.detail = render_failure_detail(run->err, run->wait_status);
      return fail(render);
    }
    if (!is_valid_utf8(run->out)) {
      render.detail = "the output isn't valid UTF-8";
      return fail(render);
    }
    const fs::path main = project / "main.tex";
    if (int error = write_whole_file(main, run->out)) return fail(template_io_error(main, error));
  }
  for (const auto& [relative, contents] : *caller_files) {
    const fs::path target = project / relative;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return fail(template_io_error(target.parent_path(), error.value()));
    if (int failure = write_whole_file(target, contents)) return fail(template_io_error(target, failure));
  }
  int error = 0;
  fs::path canonical = canonical_path(project, error);
  if (error) return fail(template_io_error(project, error));
  return canonical;
}

}  // namespace vask
