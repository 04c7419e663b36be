/*
 * Reads commits and old file contents by running git, and writes a file back into the project.
 * git_log asks for a page in a format built from control-character separators, and
 * parse_log_output takes the text apart with the same separators, so the format string and the
 * parser have to change together. show_file_at_revision fetches raw bytes both for git_show_text,
 * which returns them only if they are text, and for git_restore_file, which writes them to disk
 * unchanged.
 */
#include "core/git/history.hpp"

#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/atomic_file.hpp"
#include "core/git/links.hpp"
#include "core/git/process.hpp"
#include "core/git/text.hpp"
#include "core/base/os_error.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask::git {
namespace {

// The explicit length matters: built from the literal alone, the view would stop at the NUL and be
// empty.
constexpr std::string_view kNul("\0", 1);
constexpr std::string_view kRecordSeparator = "\x1e";
constexpr std::string_view kFieldSeparator = "\x1f";

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json optional_json(const std::optional<std::uint32_t>& value) { return value ? Json(*value) : Json(nullptr); }

std::string_view drop_leading_newlines(std::string_view text) {
  while (text.starts_with('\n')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::vector<GitCommit> parse_log_output(std::string_view output) {
  const std::string text = decode_lossy(output);
  std::vector<GitCommit> commits;
  auto records = split(text, kRecordSeparator);
  // Each commit begins with a record separator, so the piece before the first one is no commit.
  // The views point into the local `text`, which is why values are copied into the commit.
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::string_view record = records[r];
    const std::size_t nul = record.find('\0');
    std::string_view header = record.substr(0, nul);
    const std::string_view rest = nul == std::string_view::npos ? std::string_view() : record.substr(nul + 1);
    header = strip_trailing_newlines(header);

    std::vector<std::string_view> fields;
    std::string_view remaining = header;
    // Cuts at no more than six separators and leaves the rest to the seventh field, so a separator
    // inside the summary stays there.
    while (fields.size() < 6) {
      const std::size_t at = remaining.find(kFieldSeparator);
      if (at == std::string_view::npos) break;
      fields.push_back(remaining.substr(0, at));
      remaining.remove_prefix(at + 1);
    }
    fields.push_back(remaining);
    if (fields.size() < 7) continue;

    GitCommit commit;
    commit.id = std::string(fields[0]);
    commit.short_id = std::string(fields[1]);
    commit.author = std::string(fields[2]);
    commit.email = std::string(fields[3]);
    const auto seconds = parse_u64(fields[4]);
    // Seconds become milliseconds, 1700000000 to 1700000000000; a value that doesn't parse or
    // would overflow becomes 0.
    commit.time = seconds && *seconds <= UINT64_MAX / 1000 ? *seconds * 1000 : 0;
    for (std::string_view parent : split(fields[5], " "))
      if (!parent.empty()) commit.parents.emplace_back(parent);
    commit.summary = std::string(fields[6]);

    auto entries = split(drop_leading_newlines(rest), kNul);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const auto parts = split_n(drop_leading_newlines(entries[e]), '\t', 3);
      if (parts.size() < 3) continue;
      CommitFile file;
      if (!parts[2].empty()) {
        file.path = std::string(parts[2]);
      } else {
        // With -z a rename leaves the third part empty and puts both names in the next two
        // entries: "1\t2\t", "old.txt", "new.txt" gives old_path old.txt and path new.txt.
        // Skipping two entries keeps the names from being read as further counts.
        file.old_path = e + 1 < entries.size() ? std::string(entries[e + 1]) : std::string();
        file.path = e + 2 < entries.size() ? std::string(entries[e + 2]) : std::string();
        e += 2;
      }
      // Git prints "-" instead of counts for a binary file, hence the optional fields.
      file.added = parse_u32(parts[0]);
      file.removed = parse_u32(parts[1]);
      commit.files.push_back(std::move(file));
    }
    commits.push_back(std::move(commit));
  }
  return commits;
}

Json git_commit_json(const GitCommit& commit) {
  Json files = Json::array();
  for (const auto& file : commit.files)
    files.push_back({{"path", file.path},
                     {"oldPath", optional_json(file.old_path)},
                     {"added", optional_json(file.added)},
                     {"removed", optional_json(file.removed)}});
  return Json{{"id", commit.id},         {"short", commit.short_id}, {"author", commit.author},
              {"email", commit.email},   {"time", commit.time},      {"parents", commit.parents},
              {"summary", commit.summary}, {"files", std::move(files)}};
}

GitResult<std::vector<GitCommit>> git_log(const GitContext& plain, const std::optional<std::string>& path,
                                          std::uint64_t skip, std::uint64_t limit) {
  auto view = read_only_view(plain);
  if (!view) return view.error();
  const GitContext& context = *view;
  const std::uint64_t page = std::min(limit, kLogPageLimit);
  // git reads --skip as an int and wraps larger numbers; no history is that long.
  if (skip > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::vector<GitCommit>();
  auto head = run_git_output(context, {"rev-parse", "--verify", "--quiet", "HEAD"});
  if (!head) return head.error();
  // A repository without commits has no HEAD to resolve; that is an empty history here, not an
  // error.
  if (!head->success) return std::vector<GitCommit>();

  // --no-show-signature and --no-ext-diff keep configured extras out of the text to be parsed.
  // With first-parent diffs a merge lists its changes relative to its first parent.
  std::vector<std::string> args = {"log",
                                   "-z",
                                   "-M",
                                   "--numstat",
                                   "--no-textconv",
                                   "--no-ext-diff",
                                   "--no-show-signature",
                                   "--relative",
                                   "--diff-merges=first-parent",
                                   "--format=%x1e%H%x1f%h%x1f%an%x1f%ae%x1f%at%x1f%P%x1f%s",
                                   "--skip=" + std::to_string(skip),
                                   "--max-count=" + std::to_string(page)};
  if (path) args.emplace_back("--follow");
  args.emplace_back("HEAD");
  auto output = run_git(context, literal_pathspec_args(std::move(args), {path ? *path : std::string(".")}));
  if (!output) return output.error();
  return parse_log_output(*output);
}

GitResult<std::string> show_file_at_revision(const GitContext& context, std::string_view rev, std::string_view path) {
  // Git would read a revision with a leading dash as an option.
  if (rev.starts_with('-')) return GitError::failed("That version doesn't exist.");
  // The "./" makes the path relative to the folder git runs in rather than to the top of the
  // repository.
  return run_git(context, {"show", "--no-textconv", std::string(rev) + ":./" + std::string(path)});
}

GitResult<std::optional<std::string>> git_show_text(const GitContext& plain, std::string_view rev,
                                                    std::string_view path) {
  auto view = read_only_view(plain);
  if (!view) return view.error();
  auto bytes = show_file_at_revision(*view, rev, path);
  if (!bytes) return bytes.error();
  // A NUL byte is valid UTF-8, so it needs a test of its own. Content that isn't text is a success
  // without a value, distinct from a failed read.
  if (has_nul_prefix(*bytes) || !is_valid_utf8(*bytes)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*bytes));
}

GitUnitResult git_restore_file(const GitContext& context, std::string_view rev, std::string_view path,
                                 std::string_view target) {
  // Fetched first, so an unknown revision or path fails before anything on disk changes. `path`
  // names the file in the revision and `target` the place to write, so the two may differ after a
  // rename.
  auto bytes = show_file_at_revision(context, rev, path);
  if (!bytes) return bytes.error();
  auto normalized = normalize_relative_path(target);
  if (!normalized) return GitError::failed(std::string(project_path_error_text(normalized.error())));
  const std::filesystem::path destination = context.dir / *normalized;
  // Has to precede create_directories, which would otherwise follow a link and make folders
  // outside the project.
  if (leads_outside(context.dir, destination))
    return GitError::failed(std::string(project_path_error_text(ProjectPathError::ThroughLink)));

  std::error_code error;
  std::filesystem::create_directories(destination.parent_path(), error);
  if (error) return git_start_error(error.value());

  // Through a temporary, so a full disk leaves the uncommitted text as it was.
  if (auto written = replace_file_bytes(destination, *bytes); !written)
    return GitError::failed(std::string(target) + ": " + os_error_text(written.error()));
  return Unit{};
}

}  // namespace vask::git
