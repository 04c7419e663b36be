// The user's template store: one folder per template under the data folder's "templates",
// each holding template.json and a files folder. New templates are made in a hidden draft
// folder and appear with one rename.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/decode.hpp"
#include "core/templates/project_files.hpp"

namespace vask {

enum class TemplateKind { class_kit, project, pandoc };

std::string_view template_kind_name(TemplateKind kind);

struct TemplateInfo {
  std::string id;
  std::string name;
  std::string description;
  TemplateKind kind = TemplateKind::project;
  std::optional<std::string> class_name;
  std::vector<std::string> class_options;
  std::optional<std::string> bibliography_style;
  std::vector<std::string> files;
  std::string created_at;
};

struct TemplateError {
  enum class Kind { message, missing, pandoc_missing, pandoc_render, new_project, access };
  Kind kind = Kind::message;
  std::string text;    // message: the sentence; pandoc_render: the template's name
  std::string detail;  // pandoc_render: the detail
  std::filesystem::path path;  // access
  int system_error = 0;        // access
  std::optional<NewProjectError> project;

  static TemplateError message(std::string text) { return {Kind::message, std::move(text), {}, {}, 0, {}}; }
  static TemplateError of(Kind kind) { return {kind, {}, {}, {}, 0, {}}; }
};

template <class T>
using TemplateResult = Result<T, TemplateError>;
using TemplateStatus = Result<Unit, TemplateError>;

std::string template_error_text(const TemplateError& error);

// The access kind naming `path`.
TemplateError template_io_error(const std::filesystem::path& path, int error_number);

// The store folder below the data folder; nullopt for an empty data folder.
std::optional<std::filesystem::path> templates_dir(const std::filesystem::path& data_dir);

// 1 to 32 bytes of a-z, 0-9 and "-", never starting or ending with "-"; "template" when the
// name gives nothing.
std::string template_slug(std::string_view name);
std::string random_base36();
std::string new_template_id(const std::filesystem::path& store, std::string_view name);
std::string utc_timestamp();
// The same from a number of seconds since 1970.
std::string utc_timestamp_of(long long seconds);

bool is_valid_template_id(std::string_view id);

// template.json's exact text: two-space layout, keys in field order, no final line break.
std::string template_info_text(const TemplateInfo& info);
TemplateStatus write_template_info(const std::filesystem::path& folder, const TemplateInfo& info);
TemplateResult<TemplateInfo> read_template_info(const std::filesystem::path& folder);

TemplateResult<std::filesystem::path> template_folder(const std::filesystem::path& store, std::string_view id);
TemplateResult<std::vector<TemplateInfo>> list_templates(const std::filesystem::path& store);
TemplateResult<TemplateInfo> rename_template(const std::filesystem::path& store, std::string_view id,
                                             std::string_view name, std::string_view description);
TemplateStatus remove_template(const std::filesystem::path& store, std::string_view id);

// Makes a template by the draft protocol: `fill` puts the files below the draft's files folder
// (given as its argument); the record's id, files and createdAt are then set here. The draft
// is removed on any failure.
TemplateResult<TemplateInfo> make_template(const std::filesystem::path& store, std::string_view slug_source,
                                           TemplateInfo record,
                                           const std::function<TemplateStatus(const std::filesystem::path&)>& fill);

// The record as one line of JSON, keys in field order, as the commands answer it.
std::string template_info_compact(const TemplateInfo& info);

}  // namespace vask
