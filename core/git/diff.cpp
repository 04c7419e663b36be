/*
 * Turns git's unified diff text into records of numbered lines, and builds the same kind of record
 * straight from disk when there is no committed version to compare with. parse_diff walks the
 * output once, switching between header lines and hunk bodies while two counters follow the old
 * and new line numbers. git_diff compares a working file with HEAD, and git_commit_diff looks at
 * one past commit; both then pick a single record. Collected lines are capped, and a record that
 * lost some is marked truncated.
 */
#include "core/git/diff.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/file_io.hpp"
#include "core/git/links.hpp"
#include "core/git/process.hpp"
#include "core/git/text.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask::git {
namespace {

// Removes the CR of a CRLF ending. A line whose ending alone changed thus shows as removed and
// added with equal text.
std::string_view strip_carriage_returns(std::string_view text) {
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

std::string_view line_kind_name(DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::context: return "context";
    case DiffLineKind::added: return "added";
    case DiffLineKind::removed: return "removed";
  }
  return "context";
}

Json optional_number(const std::optional<std::uint32_t>& value) { return value ? Json(*value) : Json(nullptr); }

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Undoes the C-style quoting git uses for unusual file names. Bytes are gathered first and decoded
// together at the end, because one character can span several escapes: \303\251 gives the bytes C3
// A9, which are "é".
std::string unquote(std::string_view quoted) {
  std::string bytes;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++i >= quoted.size()) break;  // a backslash at the very end is dropped
    const char next = quoted[i];
    if (is_octal(next)) {
      unsigned value = 0;
      std::size_t digits = 0;
      while (digits < 3 && i < quoted.size() && is_octal(quoted[i])) {
        value = value * 8 + static_cast<unsigned>(quoted[i] - '0');
        ++i;
        ++digits;
      }
      // The loop ends one past the last digit; without this step back, the outer ++i would skip a
      // character.
      --i;
      // Three octal digits can exceed a byte: \777 is 511 and is reduced to 255.
      bytes += static_cast<char>(value % 256);
    } else if (next == 'n') {
      bytes += '\n';
    } else if (next == 't') {
      bytes += '\t';
    } else {
      // Covers the escaped quote and backslash, which stand for themselves.
      bytes += next;
    }
  }
  return decode_lossy(bytes);
}

struct ReadFailure {
  int error_number;
};

// The whole file, or the errno of the failed open or read.
Result<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return ReadFailure{bytes.error()};
  return std::move(bytes).value();
}

FileDiff empty_record(std::string path, std::optional<std::string> old_path) {
  FileDiff diff;
  diff.path = std::move(path);
  diff.old_path = std::move(old_path);
  return diff;
}

}  // namespace

// Git leaves out a count of one, so "12,3" gives {12, 3} and "12" gives {12, 1}. A start that
// can't be parsed becomes 0.
std::pair<std::uint32_t, std::uint32_t> parse_hunk_range(std::string_view range) {
  const std::size_t comma = range.find(',');
  const std::string_view start = range.substr(0, comma);
  const std::string_view count = comma == std::string_view::npos ? std::string_view("1") : range.substr(comma + 1);
  return {parse_u32(start).value_or(0), parse_u32(count).value_or(1)};
}

// Git ends a name containing spaces with a tab on the --- and +++ lines, so tabs go first. The
// prefix sits inside the quotes and can only be removed after unquoting: "b/caf\303\251.tex" in
// quotes becomes café.tex. It is removed once, so b/b/x keeps its own folder b.
std::string parse_diff_paths(std::string_view raw, std::string_view side_prefix) {
  while (!raw.empty() && raw.back() == '\t') raw.remove_suffix(1);
  std::string path;
  if (raw.size() > 1 && raw.front() == '"' && raw.back() == '"')
    path = unquote(raw.substr(1, raw.size() - 2));
  else
    path = std::string(raw);
  if (!side_prefix.empty() && path.starts_with(side_prefix)) path.erase(0, side_prefix.size());
  return path;
}

std::vector<FileDiff> parse_diff(std::string_view output) {
  const std::string text = decode_lossy(output);
  std::vector<FileDiff> records;
  bool in_hunk = false;
  std::uint32_t old_line = 0, new_line = 0;
  // Counts over the whole output, so many files in one diff share the same cap.
  std::size_t collected = 0;

  for (std::string_view line : split(text, "\n")) {
    // Can be tested even inside a hunk, because body lines start with a space, +, - or a backslash
    // and never with "diff".
    if (line.starts_with("diff --git ") || line.starts_with("diff --cc ") || line.starts_with("diff --combined ")) {
      records.emplace_back();
      in_hunk = false;
      continue;
    }
    if (records.empty()) continue;
    FileDiff& record = records.back();
    // Header lines count only outside a hunk. A removed line "-- x" appears in the body as "--- x"
    // and would otherwise be taken for a file name.
    if (!in_hunk) {
      if (line.starts_with("--- ")) {
        // /dev/null marks a side that doesn't exist; its path stays empty here and is dealt with
        // after the loop.
        if (line.substr(4) != "/dev/null") record.old_path = parse_diff_paths(line.substr(4), "a/");
      } else if (line.starts_with("+++ ")) {
        if (line.substr(4) != "/dev/null") record.path = parse_diff_paths(line.substr(4), "b/");
      } else if (line.starts_with("rename from ")) {
        // Rename lines carry no a/ or b/ prefix, so none is removed; a real folder called "a"
        // survives.
        record.old_path = parse_diff_paths(line.substr(12), "");
      } else if (line.starts_with("rename to ")) {
        record.path = parse_diff_paths(line.substr(10), "");
      } else if (line.starts_with("Binary files ") || line == "GIT binary patch") {
        record.binary = true;
      }
    }
    if (line.starts_with("@@ ")) {
      const auto pieces = split(line.substr(3), " ");
      std::string_view old_range = pieces.size() > 0 ? pieces[0] : "-0";
      std::string_view new_range = pieces.size() > 1 ? pieces[1] : "+0";
      while (old_range.starts_with('-')) old_range.remove_prefix(1);
      while (new_range.starts_with('+')) new_range.remove_prefix(1);
      DiffHunk hunk;
      std::tie(hunk.old_start, hunk.old_lines) = parse_hunk_range(old_range);
      std::tie(hunk.new_start, hunk.new_lines) = parse_hunk_range(new_range);
      old_line = hunk.old_start;
      new_line = hunk.new_start;
      record.hunks.push_back(std::move(hunk));
      in_hunk = true;
      continue;
    }
    if (!in_hunk) continue;
    // The empty piece after the last newline becomes NUL here, which closes the hunk.
    const char first = line.empty() ? '\0' : line[0];
    if (first == ' ' || first == '+' || first == '-') {
      // Past the cap the body is still walked, so later files and hunk headers are recorded, only
      // without lines. Skipped lines don't advance the counters, but the next hunk header sets
      // them afresh.
      if (collected >= kDiffLineCap) {
        record.truncated = true;
        continue;
      }
      DiffLine diff_line;
      diff_line.text = std::string(strip_carriage_returns(line.substr(1)));
      // Context advances both counters, the other kinds only their own side. From 12 and 14, the
      // lines " a", "-b", "+c" get 12/14, old 13 and new 15.
      if (first == ' ') {
        diff_line.kind = DiffLineKind::context;
        diff_line.old_line = old_line++;
        diff_line.new_line = new_line++;
      } else if (first == '+') {
        diff_line.kind = DiffLineKind::added;
        diff_line.new_line = new_line++;
      } else {
        diff_line.kind = DiffLineKind::removed;
        diff_line.old_line = old_line++;
      }
      record.hunks.back().lines.push_back(std::move(diff_line));
      ++collected;
    } else if (first != '\\') {
      in_hunk = false;
    }
  }

  for (FileDiff& record : records) {
    // A deleted file has only its old name, which becomes its path. The next test then clears
    // old_path wherever both names agree, so it remains only when the file had another name.
    if (record.path.empty() && record.old_path) record.path = *record.old_path;
    if (record.old_path == record.path) record.old_path.reset();
  }
  return records;
}

// The line counts come from the hunk header, so in a truncated diff they can exceed the number of
// lines listed.
Json file_diff_json(const FileDiff& diff) {
  Json hunks = Json::array();
  for (const DiffHunk& hunk : diff.hunks) {
    Json lines = Json::array();
    for (const DiffLine& line : hunk.lines)
      lines.push_back({{"kind", line_kind_name(line.kind)},
                       {"text", line.text},
                       {"old", optional_number(line.old_line)},
                       {"new", optional_number(line.new_line)}});
    hunks.push_back({{"oldStart", hunk.old_start},
                     {"oldLines", hunk.old_lines},
                     {"newStart", hunk.new_start},
                     {"newLines", hunk.new_lines},
                     {"lines", std::move(lines)}});
  }
  return Json{{"path", diff.path},
              {"oldPath", diff.old_path ? Json(*diff.old_path) : Json(nullptr)},
              {"binary", diff.binary},
              {"truncated", diff.truncated},
              {"hunks", std::move(hunks)}};
}

std::string serialize_file_diff(const FileDiff& diff) { return file_diff_json(diff).dump(); }

GitResult<FileDiff> file_as_added_diff(const std::filesystem::path& project, std::string_view path) {
  auto normalized = normalize_relative_path(path);
  if (!normalized) return GitError::failed(std::string(project_path_error_text(normalized.error())));
  // The page names the file: a link must not let it read something outside the project.
  if (leads_outside(project, project / *normalized))
    return GitError::failed(std::string(project_path_error_text(ProjectPathError::ThroughLink)));
  // Must stay after the link test above, which decides whether this path may be read at all.
  auto bytes = read_whole_file(project / *normalized);
  if (!bytes) return git_start_error(bytes.error().error_number);

  FileDiff diff = empty_record(std::string(path), std::nullopt);
  // Binary files are reported by the flag alone, without hunks.
  if (has_nul_prefix(*bytes)) {
    diff.binary = true;
    return diff;
  }
  const std::string text = decode_lossy(*bytes);
  DiffHunk hunk;
  // The old side keeps start 0 and length 0, the form git uses for a new file.
  hunk.new_start = 1;
  std::uint32_t number = 0;
  for (std::string_view line : lines(text)) {
    if (number == kDiffLineCap) {
      diff.truncated = true;
      break;
    }
    ++number;
    hunk.lines.push_back(DiffLine{DiffLineKind::added, std::string(strip_carriage_returns(line)), std::nullopt, number});
  }
  // An empty file yields a record without hunks.
  if (!hunk.lines.empty()) {
    hunk.new_lines = number;
    diff.hunks.push_back(std::move(hunk));
  }
  return diff;
}

GitResult<FileDiff> git_diff(const GitContext& plain, const Change& change) {
  if (change.kind == ChangeKind::untracked) return file_as_added_diff(plain.dir, change.path);
  auto view = read_only_view(plain);
  if (!view) return view.error();
  const GitContext& context = *view;
  auto head = run_git_output(context, {"rev-parse", "--verify", "--quiet", "HEAD"});
  if (!head) return head.error();
  // Before the first commit there is no HEAD to compare with, so the whole file counts as added.
  if (!head->success) return file_as_added_diff(context.dir, change.path);

  std::vector<std::string> paths = {change.path};
  // Git can pair a rename only if both names are in the path list; with the new name alone it
  // would show a plain addition.
  if (change.old_path) paths.push_back(*change.old_path);
  // Comparing with HEAD covers staged and unstaged edits together. Configured external diff and
  // text conversion programs are turned off, since their output would not be the unified format
  // parse_diff reads.
  auto output = run_git(context, literal_pathspec_args({"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--relative", "-M", "HEAD"},
                                                       paths));
  if (!output) return output.error();
  auto records = parse_diff(*output);
  FileDiff diff = records.empty() ? empty_record(change.path, std::nullopt) : std::move(records.back());
  // Git may find the two files too different to pair; the old name known from the status is then
  // filled in.
  if (change.kind == ChangeKind::renamed && !diff.old_path) diff.old_path = change.old_path;
  return diff;
}

GitResult<FileDiff> git_commit_diff(const GitContext& plain, std::string_view rev, std::string_view path,
                                    const std::optional<std::string>& old_path) {
  // The revision is passed before the path list, where git would take a leading dash for an
  // option.
  if (rev.starts_with('-')) return GitError::failed("That version doesn't exist.");
  auto view = read_only_view(plain);
  if (!view) return view.error();
  const GitContext& context = *view;
  std::vector<std::string> paths = {std::string(path)};
  if (old_path) paths.push_back(*old_path);
  // The empty format leaves out the commit message. First-parent mode gives a merge an ordinary
  // two-sided diff; the combined form has "@@@" hunk headers, which parse_diff does not read as
  // hunks.
  auto output = run_git(context, literal_pathspec_args({"show", "--format=", "--no-ext-diff", "--no-textconv", "--no-show-signature", "--no-color", "--relative",
                                                        "-M", "--diff-merges=first-parent", std::string(rev)},
                                                       paths));
  if (!output) return output.error();
  // The output may also hold a separate record for the old name, so the record is chosen by its
  // path.
  for (FileDiff& record : parse_diff(*output))
    if (record.path == path) return std::move(record);
  // A commit that did not touch the path gives an empty record, not an error.
  return empty_record(std::string(path), old_path);
}

}  // namespace vask::git
