// Saving a project, importing a class kit and importing a Pandoc template.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>

#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/templates/helpers.hpp"
#include "core/templates/operations.hpp"
#include "core/workspace/project_files.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {
namespace fs = std::filesystem;
namespace {

// Tells a direct child of the walk's root from a deeper file: "main.tex" passes,
// "sections/intro.tex" does not. It takes the path relative to that root, since an absolute path
// always contains a slash.
bool is_top_level_name(const fs::path& path) {
  const std::string& text = path.native();
  return !text.empty() && text.find('/') == std::string::npos && text != "." && text != "..";
}

// A folder picked with a trailing slash, such as "kit/", has an empty filename, so the name is
// then taken from the parent path and still comes out as "kit".
std::string last_component_text(const fs::path& path) {
  fs::path name = path.filename();
  if (name.empty()) name = path.parent_path().filename();
  return to_utf8_lossy(name.native());
}

// Paths compared name by name, each by its bytes; a prefix sorts first.
bool path_less(const fs::path& a, const fs::path& b) {
  // Comparing whole strings would put "a.b/x" before "a/x", because "." is a lower byte than "/";
  // going name by name, "a" sorts before "a.b".
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

// Compares the names as written, without touching the disk, so two spellings of one folder that
// differ by a link or a "." count as different. Paths of unequal length are never equal.
bool same_folder(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const fs::path& x, const fs::path& y) { return x.native() == y.native(); });
}

// Changes only the bytes A to Z, whatever the locale, so multi-byte UTF-8 characters pass through
// intact.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// Resolves the project folder, lists its files, drops build output and checks the size before
// make_template is called, so a refused project never gets that far. The main file's class is
// looked up along the way and recorded when there is one.
TemplateResult<TemplateInfo> save_project_as_template(const fs::path& store, const fs::path& project,
                                                      std::string_view name, std::string_view description) {
  // realpath allocates the buffer it returns, so the unique_ptr hands it to free on each way out.
  // The resolved path also gives a project passed as "." or through a link its real folder name.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(project.c_str(), nullptr), &std::free);
  if (!real) return template_io_error(project, errno);
  const fs::path root(real.get());
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return TemplateError::message(to_utf8_lossy(root.native()) + " isn't a folder.");

  std::vector<TreeFile> entries;
  auto walked = collect_tree_files(root, root, 0, template_skip_name, entries);
  if (!walked) return walked.error();

  // The stems need a pass of their own before any file is judged: names arrive in byte order, so
  // "main.pdf" comes before the "main.tex" that marks it as build output.
  std::set<std::string> tex_stems;
  for (const auto& entry : entries)
    if (is_top_level_name(entry.path) && extension_lower(entry.path) == "tex")
      tex_stems.insert(file_stem_string(entry.path));
  std::vector<TreeFile> kept;
  for (auto& entry : entries)
    if (keep_template_file(tex_stems, entry.path)) kept.push_back(std::move(entry));

  const std::string folder_name = last_component_text(root);
  if (kept.empty()) return TemplateError::message(folder_name + " has no files to save as a template.");
  // Only kept files count towards the limit, so a large log can't block a save. A total of exactly
  // 209715200 bytes still passes.
  std::uint64_t total = 0;
  for (const auto& entry : kept) total += entry.size;
  if (total > kTemplateSizeLimit)
    return TemplateError::message(folder_name +
                                  " is larger than 200 MB, so it can't be saved as a template. Remove large files "
                                  "such as datasets or videos and try again.");

  std::string template_name(trim_whitespace(name));
  if (template_name.empty()) template_name = file_name_string(root);

  std::vector<ProjectFile> listing;
  if (auto error = list_project_files(root, root, 0, listing)) return template_io_error(root, error.value());
  TemplateInfo record;
  // The class is optional: with no main file, or one that can't be read, class_name stays unset
  // and the save goes on.
  if (auto main = find_main_file(root, listing))
    if (auto text = read_project_text(root, *main)) record.class_name = class_of_text(*text);
  record.name = template_name;
  record.description = std::string(trim_whitespace(description));
  record.kind = TemplateKind::project;

  // The callback holds kept and root by reference, so it must run before this function returns.
  // Relative paths are joined to both folders, which keeps the project's layout, and the first
  // failed copy ends the loop with its error.
  return make_template(store, template_name, std::move(record), [&](const fs::path& files) -> TemplateStatus {
    for (const auto& entry : kept) {
      auto copied = copy_file_into(root / entry.path, files / entry.path);
      if (!copied) return copied;
    }
    return Unit{};
  });
}

// Gathers candidates from the picked files and folders, sorts them, and splits them into kit
// files, images and samples. The kit is what gets copied; samples only help to choose the main
// class and the bibliography style. Order matters throughout, because ties go to the earlier
// candidate.
TemplateResult<TemplateInfo> import_class_kit(const fs::path& store, const std::vector<fs::path>& selection) {
  if (selection.empty()) return TemplateError::message("Pick the class files or the folder from the journal's author kit.");
  struct Candidate {
    unsigned depth;
    fs::path path;
  };
  std::vector<Candidate> candidates;
  const auto skip_hidden_or_macosx = [](std::string_view folder) {
    return (!folder.empty() && folder.front() == '.') || folder == "__MACOSX";
  };
  // Becomes true only when the selection is a single folder, so that the missing-class message can
  // name that folder.
  bool one_folder = false;
  for (const auto& selected : selection) {
    struct stat info {};
    if (::stat(selected.c_str(), &info) != 0) return template_io_error(selected, errno);
    if (S_ISDIR(info.st_mode)) {
      one_folder = selection.size() == 1;
      std::vector<TreeFile> found;
      auto walked = collect_tree_files(selected, selected, 0, skip_hidden_or_macosx, found);
      if (!walked) return walked.error();
      for (auto& file : found) {
        // Counts the names in the relative path: "a.cls" gives 1 and "tex/a.cls" gives 2. Files
        // picked directly get 0 and so sort ahead of anything found in a folder.
        const auto depth = static_cast<unsigned>(std::distance(file.path.begin(), file.path.end()));
        candidates.push_back({depth, selected / file.path});
      }
    } else {
      candidates.push_back({0, selected});
    }
  }
  // Shallow files come first, then path order. This decides the default main class, which sample
  // is asked first and which of two files with the same name is copied.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    return path_less(a.path, b.path);
  });
  static const std::set<std::string> kit_extensions = {"cls", "sty", "clo", "def", "cfg", "bst", "bbx", "cbx", "fd",
                                                       "vf",  "tfm", "pfb", "pfm", "afm", "ttf", "otf", "map", "enc"};
  static const std::set<std::string> image_extensions = {"png", "jpg", "jpeg", "pdf", "eps", "svg"};
  std::vector<fs::path> kit, images, samples;
  for (const auto& candidate : candidates) {
    const std::string extension = extension_lower(candidate.path);
    if (kit_extensions.contains(extension)) kit.push_back(candidate.path);
    else if (image_extensions.contains(extension)) images.push_back(candidate.path);
    else if (extension == "tex" || extension == "ltx") samples.push_back(candidate.path);
  }
  std::vector<std::pair<fs::path, std::string>> sources;
  // Only classes and styles are searched for image names, with comments stripped so that a
  // commented-out logo doesn't count. An unreadable one fails the import, while unreadable samples
  // further down are passed over.
  for (const auto& file : kit) {
    const std::string extension = extension_lower(file);
    if (extension != "cls" && extension != "sty") continue;
    auto text = read_text_capped(file);
    if (!text) return text.error();
    sources.emplace_back(file.parent_path(), strip_tex_comments(*text));
  }
  // An image joins the kit only if a class or style in its own folder mentions it. For "logo.pdf"
  // that means the text "logo.pdf" or "{logo}", the form used when the extension is left out.
  for (const auto& image : images) {
    const std::string file_name = file_name_string(image);
    const std::string braced = "{" + file_stem_string(image) + "}";
    const bool named = std::any_of(sources.begin(), sources.end(), [&](const auto& source) {
      return same_folder(source.first, image.parent_path()) &&
             (source.second.find(file_name) != std::string::npos || source.second.find(braced) != std::string::npos);
    });
    if (named) kit.push_back(image);
  }
  std::vector<fs::path> classes;
  for (const auto& file : kit)
    if (extension_lower(file) == "cls") classes.push_back(file);
  if (classes.empty()) {
    if (one_folder)
      return TemplateError::message(last_component_text(selection.front()) +
                                    " has no .cls file. Pick the folder from the journal's author kit.");
    return TemplateError::message(
        "The selection has no .cls file. Pick the .cls file or the folder from the journal's author kit.");
  }
  std::uint64_t total = 0;
  for (const auto& file : kit) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) total += static_cast<std::uint64_t>(info.st_size);
  }
  if (total > kTemplateSizeLimit)
    return TemplateError::message("The class files add up to more than 200 MB. Pick only the files the class needs.");

  // The first class is the default. With several classes, the first sample whose \documentclass
  // names one of them decides: given a.cls, b.cls and a sample using b, the main class is b.cls.
  fs::path main_class = classes.front();
  if (classes.size() >= 2 && !samples.empty()) {
    bool chosen = false;
    for (const auto& sample : samples) {
      auto text = read_text_capped(sample);
      if (!text) continue;
      const auto named = read_documentclass(*text);
      if (!named) continue;
      for (const auto& cls : classes)
        if (file_stem_string(cls) == *named) {
          main_class = cls;
          chosen = true;
          break;
        }
      if (chosen) break;
    }
  }
  auto main_text = read_text_capped(main_class);
  if (!main_text) return main_text.error();
  const std::string class_stem = file_stem_string(main_class);

  std::vector<std::string> bst_stems;
  for (const auto& file : kit)
    if (extension_lower(file) == "bst") bst_stems.push_back(file_stem_string(file));
  // A lone .bst is taken without further checks. With several, a sample's \bibliographystyle
  // decides if it names one in the kit, then a likeness to the class name; if neither settles it,
  // the style stays unset.
  std::optional<std::string> style;
  if (bst_stems.size() == 1) {
    style = bst_stems.front();
  } else {
    if (bst_stems.size() >= 2)
      for (const auto& sample : samples) {
        auto text = read_text_capped(sample);
        if (!text) continue;
        const auto argument = command_argument(strip_tex_comments(*text), "\\bibliographystyle");
        if (argument && std::find(bst_stems.begin(), bst_stems.end(), *argument) != bst_stems.end()) {
          style = *argument;
          break;
        }
      }
    if (!style) {
      const std::string lowered_class = lower_ascii(class_stem);
      std::vector<std::string> matches;
      for (const auto& stem : bst_stems) {
        const std::string lowered = lower_ascii(stem);
        // Either name may contain the other, ignoring ASCII case. For the class "Acta", "acta-num"
        // matches and "plain" doesn't; with "acta-year" also present there are two matches, and
        // neither is chosen.
        if (lowered.find(lowered_class) != std::string::npos || lowered_class.find(lowered) != std::string::npos)
          matches.push_back(stem);
      }
      if (matches.size() == 1) style = matches.front();
    }
  }

  TemplateInfo record;
  record.name = class_stem;
  record.description = provides_class(*main_text).value_or("");
  record.kind = TemplateKind::class_kit;
  record.class_name = class_stem;
  record.class_options = declared_options(*main_text);
  record.bibliography_style = style;
  // The kit is flattened: files land at the top of the template folder under their bare names.
  return make_template(store, class_stem, std::move(record), [&](const fs::path& files) -> TemplateStatus {
    std::set<std::string> copied;
    for (const auto& file : kit) {
      const std::string name = file.filename().native();
      // The first file with a given name wins and later ones are skipped. The main class was also
      // picked as the first with its stem, so the class described in the record is the one copied.
      if (!copied.insert(name).second) continue;
      auto done = copy_file_into(file, files / name);
      if (!done) return done;
    }
    return Unit{};
  });
}

// Checks the extension, then the body placeholder in either spelling Pandoc accepts, before
// anything is stored.
TemplateResult<TemplateInfo> import_pandoc_template(const fs::path& store, const fs::path& path) {
  const std::string extension = extension_lower(path);
  const std::string shown = file_name_string(path);
  if (extension != "tex" && extension != "latex")
    return TemplateError::message(shown + " isn't a Pandoc LaTeX template. Pick a .latex or .tex file.");
  auto text = read_text_capped(path);
  if (!text) return text.error();
  if (text->find("$body$") == std::string::npos && text->find("${body}") == std::string::npos)
    return TemplateError::message(shown +
                                  " has no $body$ placeholder, so Pandoc can't use it. Pick a template made for "
                                  "Pandoc's LaTeX output.");
  TemplateInfo record;
  record.name = file_stem_string(path);
  record.kind = TemplateKind::pandoc;
  record.class_name = read_documentclass(*text);
  // A class given as a template variable, as in \documentclass{$documentclass$}, is known only at
  // render time, so no class is recorded.
  if (record.class_name && record.class_name->find('$') != std::string::npos) record.class_name.reset();
  // The record is passed without std::move because the same call also reads record.name, which a
  // move could leave empty.
  return make_template(store, record.name, record, [&](const fs::path& files) -> TemplateStatus {
    // The stored name is fixed, whatever the picked file was called; the original stem survives as
    // the record's name.
    const fs::path target = files / "template.latex";
    if (int error = write_whole_file(target, *text)) return template_io_error(target, error);
    return Unit{};
  });
}

}  // namespace vask
