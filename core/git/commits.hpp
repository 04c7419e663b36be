// Changing the repository of the open project: committing chosen files (and finishing a merge),
// putting a project under Git, recording who commits, and discarding the change of one file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/errors.hpp"
#include "core/git/runner.hpp"
#include "core/git/status.hpp"

namespace vask::git {

// Paths among `candidates` that are chosen in `paths` and still hold conflict markers, in
// candidate order. Stops reading a file at its first marker pair.
class ConflictMarkerFiles {
 public:
  ConflictMarkerFiles(const GitContext& context, const std::vector<Change>& candidates,
                      const std::vector<std::string>& paths)
      : context_(context), candidates_(candidates), paths_(paths) {}
  std::optional<std::string> next();

 private:
  const GitContext& context_;
  const std::vector<Change>& candidates_;
  const std::vector<std::string>& paths_;
  std::size_t index_ = 0;
};

bool holds_conflict_markers(std::string_view text);
std::string gitignore_text(const std::optional<std::string>& pdf_name);

// The new commit's id.
GitResult<std::string> git_commit(const GitContext& context, std::string_view message,
                                  const std::vector<std::string>& paths);
GitUnitResult git_init(const GitContext& context, const std::optional<std::string>& ignore_pdf,
                         const std::optional<std::string>& name, const std::optional<std::string>& email,
                         std::string_view message);
GitUnitResult set_git_identity(const GitContext& context, std::string_view name, std::string_view email);

// Moves a project item to the desktop trash; the error message as the user reads it.
using TrashItem = std::function<Status(const std::filesystem::path& project, std::string_view path)>;
GitUnitResult git_discard(const GitContext& context, const Change& change, const TrashItem& trash);

}  // namespace vask::git
