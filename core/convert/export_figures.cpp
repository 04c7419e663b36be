/*
 * Points a document's images at files the chosen output format can use. Building a FigurePass
 * walks the tree once, collects the image targets and looks up a file for each. RewriteImages then
 * visits the nodes of the same tree and swaps targets according to the format. Both work on one
 * FigurePass, where copies, unreplaced figures and the first error gather. The visitor returns
 * nothing, so a caller learns of a failure from the pass's error after the walk.
 */
#include "core/convert/export_figures.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/convert/tree.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {

namespace fs = std::filesystem;

namespace {

// The text after the last dot, lower-cased; none for no dot or only a leading one.
std::string extension_of(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name.substr(dot + 1);
  // Folds ASCII letters only, so the result doesn't depend on the locale: "plot.v2.PDF" gives
  // "pdf".
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// Cuts at the last dot only: "a.b.md" gives "a.b", while ".md" comes back whole.
std::string stem_of(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The error_code overload turns a missing or unreadable path into false where the other would
// throw.
bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The copy's name: the file's own, else name-2, name-3 ... when another file took it.
std::string free_copy_name(const FigurePass& pass, const fs::path& file) {
  std::string name = file.filename().string();
  if (name.empty()) name = "figure";
  auto taken = [&](const std::string& candidate) {
    // Looks only at names given out in this run, not at the disk, so a second export reuses the
    // same names instead of counting on.
    return std::any_of(pass.copies.begin(), pass.copies.end(),
                       [&](const auto& copy) { return copy.second == candidate; });
  };
  if (!taken(name)) return name;
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  // After fig/plot.png, a different img/plot.png becomes "plot-2.png". The loop ends because the
  // copies are finite.
  for (unsigned n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + extension;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace

// The name serves both as a folder on disk and as text in the Markdown links, hence the conversion
// to UTF-8.
std::string figures_folder_name(const fs::path& output) {
  const std::string name = to_utf8_lossy(output.filename().string());
  if (name.empty()) return "document-figures";
  return stem_of(name) + "-figures";
}

// Judges by the extension, not the content; unlisted ones, PDF among them, get the generic type.
std::string image_mime_type(const fs::path& path) {
  const std::string extension = extension_of(path.filename().string());
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "svg") return "image/svg+xml";
  return "application/octet-stream";
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Exact final length, padding included: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Plain char may be signed; without the casts a byte above 127 would fill the upper bits with
    // ones. "Man" becomes "TWFu".
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t left = bytes.size() - i;
  // One byte left gives two characters and "==", two give three and "=": "M" is "TQ==", "Ma" is
  // "TWE=".
  if (left > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Keeps a pointer to the options' rasters, so the options must outlive the pass.
FigurePass::FigurePass(const Json& document, const fs::path& main_folder,
                       const std::vector<std::string>& graphics_folders, fs::path project,
                       const ExportOptions& options, const fs::path& output)
    : project_folder(std::move(project)), format(options.format), rasters(&options.rasters) {
  std::vector<std::string> targets;
  walk_json(const_cast<Json&>(document), CollectImageTargets{targets});
  std::vector<fs::path> folders(graphics_folders.begin(), graphics_folders.end());
  // Looks a repeated target up once. A target without a file is kept as an empty optional.
  for (const auto& target : targets)
    if (!figures.contains(target)) figures.emplace(target, resolve_figure(target, main_folder, folders));
  output_folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
  // The qualifier is needed: inside the constructor the member of the same name hides the
  // function.
  figures_folder_name = vask::figures_folder_name(output);
}

void RewriteImages::operator()(Json& value) const {
  if (pass.error) return;
  if (node_type(value) != "Image") return;
  // Pandoc stores an Image as [attributes, alt text, [target, title]], so the path is c[2][0].
  auto c = value.find("c");
  if (c == value.end() || !c->is_array() || c->size() < 3) return;
  Json& target = (*c)[2];
  if (!target.is_array() || target.empty() || !target[0].is_string()) return;
  const std::string text = target[0].get<std::string>();
  const auto found = pass.figures.find(text);
  if (found == pass.figures.end() || !found->second) return;
  const fs::path& file = *found->second;

  // Must match the keys of the rasters map: /p/fig/a.pdf in project /p is "fig/a.pdf", a file
  // outside the project goes by its target text.
  const std::string key =
      is_within(file, pass.project_folder) && file != pass.project_folder
          ? relative_slash_path(file.lexically_relative(pass.project_folder))
          : text;
  const std::string extension = extension_of(file.filename().string());

  fs::path used = file;
  const auto raster = pass.rasters->find(key);
  if (raster != pass.rasters->end() && is_regular(raster->second)) {
    used = raster->second;
  } else if (extension == "pdf" || extension == "eps") {
    // Noted once per key, however often the figure appears; the original file is still used.
    if (std::find(pass.unreplaced.begin(), pass.unreplaced.end(), key) == pass.unreplaced.end())
      pass.unreplaced.push_back(key);
  }

  std::string replacement;
  switch (pass.format) {
    case ExportFormat::docx:
    case ExportFormat::epub:
      replacement = used.string();
      break;
    case ExportFormat::html: {
      // The whole image is read into memory and embedded, so the page needs no file beside it.
      auto bytes = read_file_bytes(used);
      if (!bytes.ok()) {
        pass.error = path_io_error(used, bytes.error());
        return;
      }
      replacement = "data:" + image_mime_type(used) + ";base64," + base64_encode(*bytes);
      break;
    }
    case ExportFormat::markdown: {
      std::string name;
      // Images sharing a source file share one copy.
      if (const auto copy = pass.copies.find(used); copy != pass.copies.end()) {
        name = copy->second;
      } else {
        name = free_copy_name(pass, used);
        const fs::path folder = pass.output_folder / pass.figures_folder_name;
        const fs::path destination = folder / name;
        std::error_code error;
        fs::create_directories(folder, error);
        // Skipped when the folder couldn't be made, so the first error is the one reported.
        if (!error) fs::copy_file(used, destination, fs::copy_options::overwrite_existing, error);
        if (error) {
          pass.error = path_io_error(destination, error.value());
          return;
        }
        // Recorded only after the copy succeeded, so no link can point at a failed one.
        pass.copies.emplace(used, name);
      }
      replacement = pass.figures_folder_name + "/" + name;
      break;
    }
  }
  target[0] = std::move(replacement);
}

}  // namespace vask
