// The submission archive on disk: a plan's contents written as a ZIP file through a temporary
// file beside the target, which takes the target's name only once the archive is complete.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "core/submission/submission.hpp"

namespace vask {

// The target with its extension replaced by "zip.part" (a "." in first position starts no
// extension): paper-arxiv.zip → paper-arxiv.zip.part, paper and paper.tar → paper.zip.part.
std::filesystem::path submission_temp_path(const std::filesystem::path& target);

// Writes every entry of `plan.contents` in order, then renames the temporary file over
// `target`. The message on failure is the user's; a temporary file left by a failure stays.
// Any thread; blocks on the file system.
Status write_submission_archive(const SubmissionPlan& plan, const std::filesystem::path& target);

}  // namespace vask
