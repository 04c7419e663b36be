/*
 * Reads the state of a project's repository in one go and converts it to and from JSON.
 * read_git_status starts a batch of git queries side by side and judges the answers in a fixed
 * order: work tree and prefix, changes, unfinished operation, remotes, identity. The parsing
 * functions take plain text and run no git. Git reports paths from the top of the work tree, and
 * project_relative makes them relative to the project folder, so the prefix must be known before
 * the changes are parsed.
 */
#include "core/git/status.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/base/atomic_file.hpp"
#include "core/base/file_io.hpp"
#include "core/git/text.hpp"

namespace vask::git {
namespace {

// Indexed by the value of ChangeKind, so the order must match the enumerators.
// Decode<git::Change>::from lists the same names in the same order; change all of them together.
constexpr std::string_view kChangeKindNames[] = {"modified", "added", "deleted", "renamed", "untracked", "conflicted"};

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::string_view operation_name(MergeOperation operation) {
  switch (operation) {
    case MergeOperation::merging: return "merging";
    case MergeOperation::rebasing: return "rebasing";
    case MergeOperation::other: return "other";
  }
  return "other";
}

// Takes a header without its "# ". "branch.ab +2 -1" sets ahead to 2 and behind to 1, and a number
// that can't be parsed counts as 0. Unknown keys are ignored.
void read_header(std::string_view header, BranchState& branch) {
  const std::size_t blank = header.find(' ');
  const std::string_view key = header.substr(0, blank);
  const std::string_view value = blank == std::string_view::npos ? std::string_view() : header.substr(blank + 1);
  if (key == "branch.oid") {
    // Git writes "(initial)" before the first commit and "(detached)" when HEAD is on no branch;
    // both become an absent value.
    branch.oid = value == "(initial)" ? std::nullopt : std::optional<std::string>(std::string(value));
  } else if (key == "branch.head") {
    branch.head = value == "(detached)" ? std::nullopt : std::optional<std::string>(std::string(value));
  } else if (key == "branch.upstream") {
    branch.upstream = std::string(value);
  } else if (key == "branch.ab") {
    for (std::string_view token : split(value, " ")) {
      if (token.starts_with('+')) branch.ahead = parse_u32(token.substr(1)).value_or(0);
      if (token.starts_with('-')) branch.behind = parse_u32(token.substr(1)).value_or(0);
    }
  }
}

// A missing or unreadable file and one that is not valid UTF-8 all give an empty text, so callers
// need no error path.
std::string read_text_file(const std::filesystem::path& path) {
  std::string text = read_file_if_readable(path).value_or(std::string());
  return is_valid_utf8(text) ? text : std::string();
}

}  // namespace

void PrintTo(const Change& change, std::ostream* out) {
  *out << "{" << change.path << ", " << change.old_path.value_or("(none)") << ", " << change_kind_name(change.kind) << "}";
}

std::string_view change_kind_name(ChangeKind kind) { return kChangeKindNames[static_cast<std::size_t>(kind)]; }

// Reduces git's pair of letters, staged state then work tree state, to one kind. The order of the
// tests decides mixed pairs: "AD" is deleted because y is tested before 'A', "RD" stays renamed
// because 'R' comes before y, and "AM" is added. A '.' means unchanged, so ".M" ends as modified.
ChangeKind change_kind_from_xy(std::string_view xy) {
  const char x = xy.empty() ? '.' : xy[0];
  if (xy.size() <= 1) {
    if (x == 'A') return ChangeKind::added;
    if (x == 'C' || x == 'R') return ChangeKind::renamed;
    if (x == 'D') return ChangeKind::deleted;
    return ChangeKind::modified;
  }
  const char y = xy[1];
  if (x == 'C') return ChangeKind::renamed;
  if (x == 'D') return ChangeKind::deleted;
  if (x == 'R') return ChangeKind::renamed;
  if (y == 'D') return ChangeKind::deleted;
  if (x == 'A') return ChangeKind::added;
  return ChangeKind::modified;
}

// With prefix "chapters/", "chapters/one.tex" becomes "one.tex". Paths outside the prefix and the
// prefix itself give nullopt; git ends the prefix with a slash, so "chapters2/one.tex" doesn't
// match. At the top of the work tree the prefix is empty and every non-empty path passes
// unchanged.
std::optional<std::string> project_relative(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

PorcelainStatus parse_porcelain_status(std::string_view output, std::string_view prefix) {
  PorcelainStatus status;
  // The records below are views into this string, so it has to live as long as they do.
  const std::string text = decode_lossy(output);
  std::vector<std::string_view> records;
  for (std::string_view record : split(text, std::string_view("\0", 1)))
    if (!record.empty()) records.push_back(record);

  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string_view record = records[i];
    if (record.starts_with("# ")) {
      read_header(record.substr(2), status.branch);
      continue;
    }
    const char type = record[0];
    std::string_view rest = record.substr(1);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    std::optional<std::string> path;
    std::optional<std::string> old_path;
    ChangeKind kind = ChangeKind::modified;
    if (type == '1') {
      // An ordinary record has seven fields before the path. The limit of 8 leaves the path in the
      // last piece, even when it contains blanks.
      auto pieces = split_n(rest, ' ', 8);
      if (pieces.size() < 8) continue;
      kind = change_kind_from_xy(pieces[0]);
      path = project_relative(pieces[7], prefix);
    } else if (type == '2') {
      // The path before the rename is the next record, whatever this one holds.
      std::string_view before;
      // The index moves on before any check can skip this record. Otherwise a former path such as
      // "? a.tex" would be taken for an untracked file on the next turn.
      if (i + 1 < records.size()) before = records[++i];
      auto pieces = split_n(rest, ' ', 9);
      if (pieces.size() < 9) continue;
      path = project_relative(pieces[8], prefix);
      // A copy leaves its source in place, so it is shown as a new file without an old path.
      if (pieces[0].starts_with('C')) {
        kind = ChangeKind::added;
      } else {
        kind = change_kind_from_xy(pieces[0]);
        // Stays empty when the file was moved in from outside the project folder; the change is
        // still a rename.
        old_path = project_relative(before, prefix);
      }
    } else if (type == 'u') {
      // An unmerged record carries three stages of modes and object names, which puts the path in
      // the tenth piece.
      auto pieces = split_n(rest, ' ', 10);
      if (pieces.size() < 10) continue;
      kind = ChangeKind::conflicted;
      path = project_relative(pieces[9], prefix);
    } else if (type == '?') {
      kind = ChangeKind::untracked;
      path = project_relative(rest, prefix);
    } else {
      continue;
    }
    if (!path) continue;
    status.changes.push_back(Change{std::move(*path), std::move(old_path), kind});
  }
  // Gives the list a fixed order by path bytes; entries with equal paths keep the order git
  // reported.
  std::stable_sort(status.changes.begin(), status.changes.end(),
                   [](const Change& a, const Change& b) { return a.path < b.path; });
  return status;
}

namespace {

// Git may answer with a path relative to its working folder, which is context.dir and not this
// process's own, so such a path is joined to it.
GitResult<std::string> git_path_from(const GitContext& context, GitResult<GitOutput> output) {
  auto stdout_bytes = strict_output(std::move(output));
  if (!stdout_bytes) return stdout_bytes.error();
  std::string path(strip_trailing_newlines(decode_lossy(*stdout_bytes)));
  if (path.starts_with('/')) return path;
  return (context.dir / path).string();
}

std::vector<std::string> git_path_args(std::string_view name) { return {"rev-parse", "--git-path", std::string(name)}; }

}  // namespace

// Asking git instead of appending to ".git" also gives the right place in a linked work tree,
// where `.git` is a file.
GitResult<std::string> git_path(const GitContext& context, std::string_view name) {
  return git_path_from(context, run_git_output(context, git_path_args(name)));
}

// Takes the first quoted name on the first line: "Merge branch 'draft'" gives "draft", and "Merge
// branch 'main' of host" gives "main on the server". If the closing quote is missing, the rest of
// the line is used.
std::optional<std::string> merging_branch(std::string_view text) {
  auto all = lines(text);
  if (all.empty()) return std::nullopt;
  const std::string_view line = all[0];
  const std::size_t first = line.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = line.find('\'', first + 1);
  std::string branch(line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
  if (line.find("' of ") != std::string_view::npos) branch += " on the server";
  return branch;
}

// Drops git's comment lines, then rewords the first remaining line if it names a branch of another
// repository: "Merge branch 'main' of host" becomes "Merge main from the server". "Merge branch
// 'draft'" stays as it is. The final trim removes blank lines left at either end.
std::string merge_message(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string_view line : lines(text))
    if (!line.starts_with('#')) kept.emplace_back(line);
  if (!kept.empty()) {
    std::string& first = kept.front();
    if (first.size() >= 14 && first.starts_with("Merge branch '") && first.find("' of ") != std::string::npos) {
      const std::size_t open = first.find('\'');
      const std::size_t close = first.find('\'', open + 1);
      first = "Merge " + first.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1) +
              " from the server";
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) joined += '\n';
    joined += kept[i];
  }
  return std::string(trim(joined));
}

// Lists files whose conflicts were already resolved, from the undo records git keeps in the index.
// The "." limits the query to the project folder, while --full-name makes the paths start at the
// top, as project_relative expects.
GitResult<std::vector<std::string>> resolved_files(const GitContext& context, std::string_view prefix) {
  auto output = run_git(context, {"ls-files", "-z", "--full-name", "--resolve-undo", "--", "."});
  if (!output) return output.error();
  const std::string text = decode_lossy(*output);
  std::vector<std::string> files;
  for (std::string_view record : split(text, std::string_view("\0", 1))) {
    // Mode, object name and stage stand before the tab, the path after it.
    const std::size_t tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    if (auto path = project_relative(record.substr(tab + 1), prefix)) files.push_back(std::move(*path));
  }
  // One file can appear once per stage, up to three times. unique() removes only neighbours, so
  // the sort has to come first.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// A name or email that isn't set stays empty in the result and is no error.
GitResult<GitIdentity> read_git_identity(const GitContext& context) {
  auto name = git_config_get(context, "user.name");
  if (!name) return name.error();
  auto email = git_config_get(context, "user.email");
  if (!email) return email.error();
  return GitIdentity{std::move(*name), std::move(*email)};
}

GitResult<std::optional<GitStatus>> read_git_status(const GitContext& plain) {
  auto inside = is_inside_work_tree(plain);
  if (!inside) return inside.error();
  // An empty optional means "not in a work tree", which callers must tell apart from an error.
  if (!*inside) return std::optional<GitStatus>();
  auto view = read_only_view(plain);
  if (!view) return view.error();
  const GitContext& context = *view;

  // The reads below don't depend on one another, so they run side by side; their answers are
  // judged in the order of the steps, so the first failing step still decides the error.
  const std::pair<std::string_view, MergeOperation> markers[] = {
      {"MERGE_HEAD", MergeOperation::merging},    {"rebase-merge", MergeOperation::rebasing},
      {"rebase-apply", MergeOperation::rebasing}, {"CHERRY_PICK_HEAD", MergeOperation::other},
      {"REVERT_HEAD", MergeOperation::other}};
  // The order of this list is a contract with the take() calls below: insert or move a run and the
  // matching take() must move too. The status run covers only the project folder, leaves out .vask
  // and the temporary files of saving, and lists each file of a new folder by itself.
  std::vector<std::vector<std::string>> runs = {
      {"rev-parse", "--show-toplevel", "--show-prefix"},
      {"status", "--porcelain=v2", "-z", "--branch", "--untracked-files=all", "--", ".", ":(exclude).vask",
       ":(exclude,glob)" + std::string(kSavingTemporaryGlob)}};
  for (const auto& marker : markers) runs.push_back(git_path_args(marker.first));
  runs.push_back(git_path_args("MERGE_MSG"));
  runs.push_back({"remote"});
  runs.push_back({"config", "--get", "user.name"});
  runs.push_back({"config", "--get", "user.email"});
  auto outputs = run_git_outputs(context, runs);
  std::size_t next = 0;
  // Hands out the next answer and moves it away, so each one can be taken once. A step that
  // ignores its answer must still call take(), or all later steps read the wrong one.
  const auto take = [&]() { return std::move(outputs[next++]); };

  GitStatus status;
  auto top = strict_output(take());
  if (!top) return top.error();
  const std::string top_text = decode_lossy(*top);
  auto top_lines = lines(strip_trailing_newlines(top_text));
  if (top_lines.size() > 0) status.root = std::string(top_lines[0]);
  // At the top of the work tree git prints an empty second line. Stripping the trailing newlines
  // removes it, and the prefix keeps its empty default.
  if (top_lines.size() > 1) status.prefix = std::string(top_lines[1]);

  auto porcelain = strict_output(take());
  if (!porcelain) return porcelain.error();
  PorcelainStatus parsed = parse_porcelain_status(*porcelain, status.prefix);
  status.branch = std::move(parsed.branch);
  status.changes = std::move(parsed.changes);

  for (const auto& marker : markers) {
    // Taken before the test below, so the position stays right after a marker has been found. The
    // first marker that exists wins, which puts a merge ahead of the others.
    auto path = git_path_from(context, take());
    if (status.operation) continue;  // a later name is never asked for
    if (!path) return path.error();
    std::error_code error;
    // The error code version doesn't throw; a path that can't be examined counts as absent.
    if (std::filesystem::exists(*path, error)) status.operation = marker.second;
  }

  // Taken even when no merge is running, because the remotes are next in line.
  auto message_path = take();
  if (status.operation == MergeOperation::merging) {
    auto path = git_path_from(context, std::move(message_path));
    if (!path) return path.error();
    const std::string text = read_text_file(*path);
    status.merging_branch = merging_branch(text);
    std::string message = merge_message(text);
    if (!message.empty()) status.merge_message = std::move(message);
    // Starts one more git run, needed only during a merge and therefore not part of the batch.
    auto resolved = resolved_files(context, status.prefix);
    if (!resolved) return resolved.error();
    status.resolved = std::move(*resolved);
  }

  auto remotes = remote_names(take());
  if (!remotes) return remotes.error();
  status.remotes = std::move(*remotes);
  auto name = config_value(take());
  if (!name) return name.error();
  auto email = config_value(take());
  if (!email) return email.error();
  status.identity = GitIdentity{std::move(*name), std::move(*email)};
  return std::optional<GitStatus>(std::move(status));
}

Json change_json(const Change& change) {
  return Json{{"path", change.path}, {"oldPath", optional_json(change.old_path)}, {"kind", change_kind_name(change.kind)}};
}

// Absent values are written as null instead of being left out, so a reader finds the same keys
// every time.
Json git_status_json(const GitStatus& status) {
  Json changes = Json::array();
  for (const auto& change : status.changes) changes.push_back(change_json(change));
  const BranchState& b = status.branch;
  return Json{{"root", status.root},
              {"prefix", status.prefix},
              {"branch",
               {{"head", optional_json(b.head)},
                {"oid", optional_json(b.oid)},
                {"upstream", optional_json(b.upstream)},
                {"ahead", b.ahead},
                {"behind", b.behind}}},
              {"changes", changes},
              {"operation", status.operation ? Json(operation_name(*status.operation)) : Json(nullptr)},
              {"mergingBranch", optional_json(status.merging_branch)},
              {"mergeMessage", optional_json(status.merge_message)},
              {"resolved", status.resolved},
              {"remotes", status.remotes},
              {"identity", {{"name", optional_json(status.identity.name)}, {"email", optional_json(status.identity.email)}}}};
}

}  // namespace vask::git

namespace vask {

git::Change Decode<git::Change>::from(const Json& value) {
  RecordReader reader(value, "Change");
  git::Change change;
  reader.required("path", change.path);
  if (!reader.has("kind")) throw DecodeFailure{"missing field `kind`"};
  Json kind_value;
  reader.required("kind", kind_value);
  // The position of the matching name becomes the enum value, as in kChangeKindNames: "deleted" is
  // at position 2 in both.
  change.kind = static_cast<git::ChangeKind>(
      decode_variant(kind_value, {"modified", "added", "deleted", "renamed", "untracked", "conflicted"}));
  reader.required("oldPath", change.old_path);
  return change;
}

}  // namespace vask
