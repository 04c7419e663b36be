// The ways a template enters the store (a saved project, a journal's class kit, a Pandoc
// LaTeX template) and the ways a new project comes from one, or from a source archive.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/convert/archive.hpp"
#include "core/templates/store.hpp"

namespace vask {

TemplateResult<TemplateInfo> save_project_as_template(const std::filesystem::path& store,
                                                      const std::filesystem::path& project, std::string_view name,
                                                      std::string_view description);

TemplateResult<TemplateInfo> import_class_kit(const std::filesystem::path& store,
                                              const std::vector<std::filesystem::path>& selection);

TemplateResult<TemplateInfo> import_pandoc_template(const std::filesystem::path& store,
                                                    const std::filesystem::path& path);

struct TemplateMeta {
  std::string title;
  std::string date;
  std::vector<std::string> authors;
};

struct TemplateFile {
  std::string path;
  std::string contents;
};

TemplateResult<std::vector<std::pair<std::string, std::string>>> normalize_template_files(
    const std::vector<TemplateFile>& files);

// The Pandoc arguments that render a Pandoc-kind template with the document's metadata.
std::vector<std::string> template_render_arguments(const std::filesystem::path& files_folder,
                                                   const TemplateMeta& meta);

// The detail of a failed render: the first three non-empty lines of standard error.
std::string render_failure_detail(std::string_view standard_error, int wait_status);

// A new project parent/name from the stored template `id`. `pandoc` is the program found,
// if any. Any failure after the folder exists removes it.
TemplateResult<std::filesystem::path> create_project_from_template(
    const std::filesystem::path& store, std::string_view id, const std::filesystem::path& parent,
    std::string_view name, const TemplateMeta& meta, const std::vector<TemplateFile>& files,
    const std::optional<std::filesystem::path>& pandoc);

// Budget of one archive import.
struct ExtractLimits {
  std::filesystem::path work_folder;
  std::uint64_t byte_budget = 524288000;
  std::uint64_t file_limit = 20000;
  std::uint64_t files_written = 0;
  std::uint64_t bytes_written = 0;
};

bool skip_archive_entry(const std::filesystem::path& relative);

// Unpacks `archive` into the existing, empty `project` folder. `limits` gives the budget
// (its work folder is set here).
Result<Unit, ArchiveError> import_archive(const std::filesystem::path& project, const std::filesystem::path& archive,
                                          ArchiveKind kind, ExtractLimits limits = {});

// The text a failed archive import shows, {name} being the archive's display name.
std::string archive_import_error_text(const ArchiveError& error, std::string_view name);

// The whole command: sniff, create parent/name, unpack, answer the canonical folder or the
// message; nothing stays behind on failure.
Result<std::filesystem::path> create_project_from_archive(const std::filesystem::path& archive,
                                                          const std::filesystem::path& parent, std::string_view name,
                                                          ExtractLimits limits = {});

}  // namespace vask
