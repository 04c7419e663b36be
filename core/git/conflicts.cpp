/*
 * Reads the versions of a conflicted path from git's index and settles the conflict by changing
 * the working file and the index. The unmerged stages drive both halves: git_conflict loads their
 * blobs and derives the kind of conflict from which ones exist, and git_resolve_side uses them to
 * choose between checking out a side and deleting the file. Reading goes through a read-only view
 * of the context, while the settling functions use the context they are given.
 */
#include "core/git/conflicts.hpp"

#include <sys/stat.h>

#include "core/base/file_io.hpp"
#include "core/git/links.hpp"
#include "core/git/status.hpp"
#include "core/git/text.hpp"

namespace vask::git {
namespace {

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::string_view conflict_kind_name(ConflictKind kind) {
  switch (kind) {
    case ConflictKind::text: return "text";
    case ConflictKind::binary: return "binary";
    case ConflictKind::deleted_by_us: return "deletedByUs";
    case ConflictKind::deleted_by_them: return "deletedByThem";
    case ConflictKind::both_added: return "bothAdded";
  }
  return "text";
}

// An unreadable file gives nothing instead of an error, so a conflict whose working file is gone
// can still be shown.
std::optional<std::string> read_working_copy(const std::filesystem::path& path) {
  auto bytes = read_file_if_readable(path);
  if (!bytes) return std::nullopt;
  return decode_lossy(*bytes);
}

// A path without unmerged entries is no error here: the output is empty and so are all three
// stages. Callers have to test for that.
GitResult<UnmergedStages> read_stages(const GitContext& context, std::string_view path) {
  auto output = run_git(context, literal_pathspec_args({"ls-files", "-u", "-z"}, {std::string(path)}));
  if (!output) return output.error();
  return unmerged_stages(*output);
}

// Stops at the first failing command and does not undo the ones before it.
GitUnitResult run_steps(const GitContext& context, std::initializer_list<std::vector<std::string>> steps) {
  for (const auto& args : steps)
    if (auto done = run_git(context, args); !done) return done.error();
  return Unit{};
}

}  // namespace

// Each entry reads "mode object stage", a tab, then the path. "100644 abc123 2", tab, "main.tex"
// puts "abc123" into stages[1]. The path is not looked at and a repeated stage overwrites the
// earlier one, so the output should cover a single file.
UnmergedStages unmerged_stages(std::string_view output) {
  UnmergedStages stages;
  const std::string text = decode_lossy(output);
  // The explicit length is needed: built from the bare literal, the view would end at the NUL and
  // be empty.
  for (std::string_view entry : split(text, std::string_view("\0", 1))) {
    const std::size_t tab = entry.find('\t');
    if (tab == std::string_view::npos) continue;
    const auto fields = split(entry.substr(0, tab), " ");
    if (fields.size() < 3) continue;
    const auto stage = parse_u32(fields[2]);
    // The range test protects the array index below.
    if (!stage || *stage < 1 || *stage > 3 || fields[2].starts_with('+')) continue;
    stages[*stage - 1] = std::string(fields[1]);
  }
  return stages;
}

// Text that isn't UTF-8 counts as binary too. A Latin-1 file with an accented letter before a
// plain one is reported without its contents.
bool is_binary_blob(std::string_view bytes) { return has_nul_prefix(bytes) || !is_valid_utf8(bytes); }

// Absent versions become null, which keeps "no such version" apart from an empty file.
Json git_conflict_json(const GitConflict& conflict) {
  Json incoming = nullptr;
  if (conflict.incoming)
    incoming = Json{{"author", conflict.incoming->author},
                    {"time", conflict.incoming->time},
                    {"summary", conflict.incoming->summary},
                    {"short", conflict.incoming->short_id}};
  return Json{{"path", conflict.path},
              {"kind", conflict_kind_name(conflict.kind)},
              {"base", optional_json(conflict.base)},
              {"ours", optional_json(conflict.ours)},
              {"theirs", optional_json(conflict.theirs)},
              {"working", optional_json(conflict.working)},
              {"incoming", incoming}};
}

GitResult<GitConflict> git_conflict(const GitContext& plain, std::string_view path) {
  auto view = read_only_view(plain);
  if (!view) return view.error();
  const GitContext& context = *view;
  auto stages = read_stages(context, path);
  if (!stages) return stages.error();
  // A base entry alone, left when both sides removed the file, also ends here, although
  // git_resolve_side still accepts it.
  if (!(*stages)[1] && !(*stages)[2]) return GitError::failed(std::string(path) + " has no conflicts anymore.");

  GitConflict conflict;
  conflict.path = std::string(path);
  std::array<std::optional<std::string>, 3> versions;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(*stages)[i]) continue;
    // Blobs are read by object name and come back as stored, without line-ending conversion or
    // filters.
    auto blob = run_git(context, {"cat-file", "blob", *(*stages)[i]});
    if (!blob) return blob.error();
    versions[i] = std::move(*blob);
  }
  // One binary version is enough to withhold all the texts, the working copy included.
  bool binary = false;
  for (const auto& version : versions)
    if (version && is_binary_blob(*version)) {
      binary = true;
      break;
    }
  if (binary) {
    conflict.kind = ConflictKind::binary;
  } else {
    // The order matters: a missing base means both_added only once both sides are known to exist.
    // Stages 1 and 3 without 2 give deleted_by_us; 2 and 3 without 1 give both_added.
    conflict.kind = !versions[1]   ? ConflictKind::deleted_by_us
                    : !versions[2] ? ConflictKind::deleted_by_them
                    : !versions[0] ? ConflictKind::both_added
                                   : ConflictKind::text;
    conflict.base = std::move(versions[0]);
    conflict.ours = std::move(versions[1]);
    conflict.theirs = std::move(versions[2]);
    const std::filesystem::path working = context.dir / std::string(path);
    // A path that leads out of the project is not read, and `working` stays empty.
    if (!leads_outside(context.dir, working)) conflict.working = read_working_copy(working);
  }

  auto merge_head = git_path(context, "MERGE_HEAD");
  if (!merge_head) return merge_head.error();
  std::error_code error;
  // MERGE_HEAD exists only while a merge is open. Conflicts from a rebase or cherry-pick therefore
  // carry no incoming commit.
  if (std::filesystem::exists(*merge_head, error)) {
    // Finds the newest commit on the merged side that touched this path, which need not be
    // MERGE_HEAD itself. The unit separator keeps spaces in names and summaries from splitting a
    // field.
    auto log = run_git(context, literal_pathspec_args({"log", "-1", "--no-show-signature", "--format=%an%x1f%at%x1f%s%x1f%h", "MERGE_HEAD"},
                                                      {std::string(path)}));
    if (!log) return log.error();
    const std::string text = decode_lossy(*log);
    const std::string_view kept = trim(text);
    // Cuts at the end of the trimmed view but starts at the beginning of the text, so only
    // trailing whitespace, such as the final newline, is lost.
    const auto fields = split(std::string_view(text).substr(0, kept.data() + kept.size() - text.data()), "\x1f");
    if (fields.size() == 4) {
      const auto seconds = parse_u64(fields[1]);
      // Seconds become milliseconds: 1700000000 turns into 1700000000000. A value that can't be
      // parsed, or would overflow when multiplied, becomes 0.
      conflict.incoming = IncomingCommit{std::string(fields[0]),
                                         seconds && *seconds <= UINT64_MAX / 1000 ? *seconds * 1000 : 0,
                                         std::string(fields[2]), std::string(fields[3])};
    }
  }
  return conflict;
}

// Takes the state on disk as the answer: an existing file is staged, a missing one is recorded as
// deleted. Leftover markers are not looked for here; git_commit does that.
GitUnitResult git_mark_resolved(const GitContext& context, std::string_view path) {
  struct stat info {};
  const bool present = ::lstat((context.dir / std::string(path)).c_str(), &info) == 0;
  const std::vector<std::string> paths = {std::string(path)};
  if (present) return run_steps(context, {literal_pathspec_args({"add"}, paths)});
  return run_steps(context, {literal_pathspec_args({"rm", "--cached", "--quiet", "--ignore-unmatch"}, paths)});
}

GitUnitResult git_resolve_side(const GitContext& context, std::string_view path, ResolveSide side) {
  auto stages = read_stages(context, path);
  if (!stages) return stages.error();
  // A path with no unmerged entry was settled elsewhere; taking a side must not delete it.
  if (!(*stages)[0] && !(*stages)[1] && !(*stages)[2])
    return GitError::failed(std::string(path) + " has no conflicts anymore.");
  const std::vector<std::string> paths = {std::string(path)};
  const auto remove = [&] {
    // --force is needed because `git rm` otherwise refuses a file that differs from HEAD. This
    // deletes the working file as well as the index entry.
    return run_steps(context, {literal_pathspec_args({"rm", "--quiet", "--force", "--ignore-unmatch"}, paths)});
  };
  switch (side) {
    case ResolveSide::ours:
      // No stage 2 means our side deleted the file, so keeping ours means removing it.
      if (!(*stages)[1]) return remove();
      // `checkout --ours` writes only the working file and leaves the path unmerged; the `add`
      // after it is what settles the conflict.
      return run_steps(context, {literal_pathspec_args({"checkout", "--ours"}, paths), literal_pathspec_args({"add"}, paths)});
    case ResolveSide::theirs:
      if (!(*stages)[2]) return remove();
      return run_steps(context,
                       {literal_pathspec_args({"checkout", "--theirs"}, paths), literal_pathspec_args({"add"}, paths)});
    case ResolveSide::remove:
      return remove();
  }
  return Unit{};
}

// Git itself reports an error when no merge is open, and that is passed on.
GitUnitResult git_abort_merge(const GitContext& context) { return run_steps(context, {{"merge", "--abort"}}); }

}  // namespace vask::git
