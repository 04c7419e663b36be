// What a submission package holds: the project files a document needs, with the text each one
// carries in the archive (comments removed, the main file merged), and the warnings the user
// sees before saving. Planning only reads the project and its build folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/decode.hpp"

namespace vask {

struct SubmissionOptions {
  bool flatten = false;
  bool include_bbl = false;
  bool strip_comments = false;
};

template <>
struct Decode<SubmissionOptions> {
  static SubmissionOptions from(const Json& value);
};

struct SubmissionFile {
  std::string path;  // archive path: project-relative, "/"-separated
  std::uint64_t size = 0;
};

struct SubmissionPlan {
  std::vector<SubmissionFile> files;  // in byte order of their paths
  std::uint64_t total_size = 0;
  std::vector<std::string> warnings;
  // The bytes each file carries in the archive, one per element of `files`, same order.
  std::vector<std::pair<std::string, std::string>> contents;
};

enum class SubmissionErrorKind { MissingRoot, Io, Archive };

struct SubmissionError {
  SubmissionErrorKind kind = SubmissionErrorKind::Io;
  std::string root;                // MissingRoot: as the caller gave it
  std::filesystem::path path;      // Io: absolute
  std::string system_error;        // Io: the system's text
  std::string message;             // Archive: the writer's description
};

std::string archive_error_text(const SubmissionError& error);

// `project` is the canonical project folder. The root and every packaged file must stay inside
// it by the project-path rules: no "..", no absolute path, no link that leads out.
Result<SubmissionPlan, SubmissionError> plan_submission(const std::filesystem::path& project, std::string_view root,
                                                        const SubmissionOptions& options);

// The brace arguments of every use of \`name` in `text`, untrimmed, left to right.
std::vector<std::string> command_arguments(std::string_view text, std::string_view name);

// The archive path of the first of `name`, then `name` + "." + each extension, below
// `base` (an archive path, or empty for the top) that is a regular file inside the project.
std::optional<std::string> resolve_project_file(const std::filesystem::path& project, std::string_view base,
                                                std::string_view name, const std::vector<std::string_view>& extensions);

// The archive paths of the project files a build's recorder file says it read, in file order
// with repeats. Files read in the shadow folder count as the project's own.
std::vector<std::string> read_fls_inputs(std::string_view text, const std::filesystem::path& project,
                                         const std::filesystem::path& shadow);

// The bytes of `file` with its \input and \include lines replaced by the files' bytes, at most
// 16 levels deep. Files merged go into `inlined`.
Result<std::string, SubmissionError> flatten_file(const std::filesystem::path& project, const std::string& file,
                                                  int depth, std::set<std::string>& inlined,
                                                  std::vector<std::string>& warnings);

// The text without its comments; verbatim environments, \verb and open \url or \href
// arguments keep their "%". Works on bytes: any encoding passes through unchanged.
std::string strip_comments(std::string_view text);

}  // namespace vask
