// File and TeX-text helpers the template operations share: the tree lister with its limits,
// the capped text reader, copies into template folders and the scanners that read class
// names, options and descriptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/templates/store.hpp"

namespace vask {

inline constexpr std::size_t kTreeFileLimit = 10000;
inline constexpr unsigned kTreeDepthLimit = 8;
inline constexpr std::uint64_t kTextReadLimit = 5242880;
inline constexpr std::uint64_t kTemplateSizeLimit = 209715200;

struct TreeFile {
  std::filesystem::path path;  // relative to the walk's root
  std::uint64_t size = 0;
};

using FolderFilter = std::function<bool(std::string_view name)>;

// Appends the regular files below `folder` (names in byte order, links neither listed nor
// followed, folders eight levels deep at most, `skip` naming folders not to enter).
TemplateStatus collect_tree_files(const std::filesystem::path& folder, const std::filesystem::path& root,
                                  unsigned depth, const FolderFilter& skip, std::vector<TreeFile>& out);

TemplateResult<std::string> read_text_capped(const std::filesystem::path& path);

// The last name's extension, ASCII lower-cased; "" for none.
std::string extension_lower(const std::filesystem::path& path);

// The last name when it is a plain name, as text; "" otherwise.
std::string file_name_string(const std::filesystem::path& path);

// The last name up to its last dot, as text (case kept).
std::string file_stem_string(const std::filesystem::path& path);

// Creates the folders above `to`, then copies `from` with its permission bits.
TemplateStatus copy_file_into(const std::filesystem::path& from, const std::filesystem::path& to);

// False for build output: aux, log and friends, .DS_Store, and top-level PDFs of a
// top-level document in `tex_stems`.
bool keep_template_file(const std::set<std::string>& tex_stems, const std::filesystem::path& path);

std::string strip_tex_comments(std::string_view text);
std::optional<std::pair<std::string, std::string>> take_group(std::string_view text, char open, char close);
std::optional<std::string> command_argument(std::string_view text, std::string_view command);
std::optional<std::string> read_documentclass(std::string_view text);
std::optional<std::string> provides_class(std::string_view text);
std::vector<std::string> declared_options(std::string_view text);

// Writes `bytes` to `path`, created or truncated; 0 or the errno.
int write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Removes a folder tree without following links inside it; failures are ignored.
void remove_tree_quietly(const std::filesystem::path& path);

}  // namespace vask
