/*
 * Finds diagram sources whose PDF is missing or older, creates new source files without
 * overwriting existing ones, and converts SVG text to PDF. An export resolves its target, converts
 * wholly in memory with librsvg and cairo, and only then touches the disk, so a failed conversion
 * leaves an earlier PDF alone. Text is drawn through a font map that is set once per thread over a
 * font configuration shared by the process. Creating and exporting return failures as message
 * texts; the scan skips what it can't read.
 */
#include "core/pictures/diagram.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/base/atomic_file.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// The root is level 0, so a/b/c/d/e/f/x.mmd is still found, while a folder below f is not entered.
constexpr int kDeepestLevel = 6;

// Follows links, so a linked file counts with its target's time. On failure the time is left as it
// was.
bool modification_time(const fs::path& path, timespec& time) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  time = info.st_mtim;
  return true;
}

void scan_stale_diagrams(const fs::path& root, const fs::path& folder, int level, std::vector<std::string>& found) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(error)) {
    if (error) return;
    const std::string name = entry->path().filename().string();
    if (name.starts_with(".") || name == "node_modules") continue;
    std::error_code type_error;
    // Doesn't follow links, so a linked folder is neither entered nor able to lead the scan in a
    // circle, and a linked source is not listed.
    const auto status = entry->symlink_status(type_error);
    if (type_error) continue;
    if (fs::is_directory(status)) {
      if (level < kDeepestLevel) scan_stale_diagrams(root, entry->path(), level + 1, found);
    } else if (fs::is_regular_file(status) && name.size() >= 4 && name.ends_with(".mmd")) {
      if (is_output_stale(entry->path(), fs::path(entry->path()).replace_extension("pdf")))
        found.push_back(relative_slash_path(entry->path().lexically_relative(root)));
    }
  }
}

std::string system_error_text(int code) { return std::strerror(code); }

// Writes a new file only where nothing is at the name, a link included: 0, or the errno
// (EEXIST when something is there). A file that couldn't be written whole is removed.
int create_new_file(const fs::path& path, std::string_view contents) {
  // O_EXCL makes the test for an existing name and the creation one step, so of two callers racing
  // for a name only one gets it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int failure = 0;
  for (std::size_t written = 0; written < contents.size() && failure == 0;) {
    // A write may take only part of the bytes, so each round goes on from what was accepted; an
    // interrupted call is repeated from the same place.
    const ssize_t step = ::write(fd, contents.data() + written, contents.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) failure = errno;
    else written += static_cast<std::size_t>(step);
  }
  // Closing can report a write error that was held back until now. An earlier error is kept, as it
  // came first.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // Removes only what this call created: a name that was already taken has returned above.
  if (failure != 0) ::unlink(path.c_str());
  return failure;
}

// The installed face the system's configuration gives for `family` (its metric aliases make
// "Helvetica" a Helvetica-compatible face), or "" when the best match doesn't have the wanted
// spacing, which means the system knows no stand-in for the name.
std::string installed_face(FcConfig* config, const char* family, bool monospaced) {
  std::string face;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (!pattern) return face;
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
    FcChar8* name = nullptr;
    // Stays proportional when the matched pattern states no spacing, so such a face is accepted
    // for Helvetica and refused for Menlo.
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
    // The name belongs to the matched pattern, so it is copied into the string before the pattern
    // is destroyed.
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && (spacing == FC_MONO) == monospaced)
      face = reinterpret_cast<const char*>(name);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return face;
}

// A font name may contain characters that are markup in XML and would make the whole rule text
// unreadable to fontconfig.
std::string xml_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// A rule putting `family`, then the face standing in for it, before the generic family's own.
std::string prefer_rule(const char* generic, const char* family, const std::string& face) {
  std::string rule = std::string("<match target=\"pattern\"><test name=\"family\"><string>") + generic +
                     "</string></test><edit name=\"family\" mode=\"prepend_first\" binding=\"strong\"><string>" +
                     family + "</string>";
  if (!face.empty() && face != family) rule += "<string>" + xml_text(face) + "</string>";
  return rule + "</edit></match>";
}

// The converter's fonts: the system's, with the generic sans-serif and monospace families
// drawn in Helvetica and Menlo (or the faces the system gives for those names). Built once per
// process, at the first export; each thread that exports gets a font map over it, since text
// layout takes its font map per thread.
FcConfig* diagram_fonts() {
  // Initialization of a local static runs once even when several threads arrive together, the
  // others waiting for it. A null result is kept too, so a failed load isn't tried again. The
  // configuration is never released, because the threads' font maps go on using it.
  static FcConfig* config = []() -> FcConfig* {
    FcConfig* made = FcInitLoadConfigAndFonts();
    if (!made) return nullptr;
    // Both faces are looked up before the rules are loaded into the same configuration, so the
    // answers come from the system's own settings.
    const std::string rules = "<?xml version=\"1.0\"?><fontconfig>" +
                              prefer_rule("sans-serif", "Helvetica", installed_face(made, "Helvetica", false)) +
                              prefer_rule("monospace", "Menlo", installed_face(made, "Menlo", true)) + "</fontconfig>";
    FcConfigParseAndLoadFromMemory(made, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue);
    return made;
  }();
  return config;
}

void use_diagram_fonts_on_this_thread() {
  thread_local bool done = false;
  if (done) return;
  // Set before the work, so a thread on which it fails doesn't try again and keeps pango's default
  // font map.
  done = true;
  FcConfig* config = diagram_fonts();
  if (!config) return;
  // The FreeType kind is asked for by name because only a fontconfig-based map can take the
  // configuration set below.
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!map) return;
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
  // The default setter holds its own reference, so the one from creation is given back.
  g_object_unref(map);
}

// Cairo calls this with successive pieces of the PDF, in order. The string behind the closure must
// outlive the surface, since finishing the surface still writes.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The picture's size in user units: its own width and height when they are absolute, else
// its viewBox, else a viewport of 100 by 100.
void picture_size(RsvgHandle* handle, double& width, double& height) {
  // Fails for sizes such as a width of 100%, which have no pixel value by themselves. With a
  // viewBox of 0 0 640 480 the page then becomes 640 by 480.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0) return;
  gboolean has_viewbox = FALSE;
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_viewbox, &viewbox);
  if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) {
    width = viewbox.width;
    height = viewbox.height;
  } else {
    width = height = 100;
  }
}

}  // namespace

// A missing source is never stale, as there is nothing to rebuild from, while a missing output is.
// Equal times count as fresh; within the same second the nanoseconds decide, so an output at 400
// ns is stale against a source at 500 ns.
bool is_output_stale(const fs::path& source, const fs::path& output) {
  timespec source_time{}, output_time{};
  if (!modification_time(source, source_time)) return false;
  if (!modification_time(output, output_time)) return true;
  return output_time.tv_sec < source_time.tv_sec ||
         (output_time.tv_sec == source_time.tv_sec && output_time.tv_nsec < source_time.tv_nsec);
}

std::vector<std::string> stale_diagram_sources(const fs::path& root) {
  std::vector<std::string> found;
  scan_stale_diagrams(root, root, 0, found);
  // Directory order is unspecified, so sorting gives the same list for the same files.
  std::sort(found.begin(), found.end());
  return found;
}

Result<std::string> create_diagram_source(const fs::path& root, const std::string& source, std::string_view contents,
                                          bool unique) {
  const auto dot = source.rfind('.');
  const std::string stem = dot == std::string::npos ? source : source.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : source.substr(dot + 1);
  // The first try uses the name as given, later ones put a number before the extension:
  // figs/a.mmd, figs/a-2.mmd, up to figs/a-999.mmd. Without `unique` there is a single try.
  for (int number = 1; number <= (unique ? 999 : 1); ++number) {
    const std::string name =
        number == 1 ? source : stem + "-" + std::to_string(number) + (extension.empty() ? "" : "." + extension);
    auto path = resolve_project_path(root, name);
    if (!path) return Result<std::string>::failure(std::string(project_path_error_text(path.error())));
    std::error_code error;
    fs::create_directories(path->parent_path(), error);
    if (error) return Result<std::string>::failure(name + ": " + error.message());
    const int made = create_new_file(*path, contents);
    if (made == 0) return name;
    // Whatever is at the name (a file, a folder, a link) is kept, never emptied or followed.
    if (made == EEXIST) {
      // Without `unique`, a taken name counts as success: the caller gets the name back, and the
      // contents are not written.
      if (!unique) return name;
      continue;
    }
    return Result<std::string>::failure(name + ": " + system_error_text(made));
  }
  return Result<std::string>::failure(source + ": no free file name");
}

Result<std::string> diagram_pdf(std::string_view svg) {
  use_diagram_fonts_on_this_thread();
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), static_cast<gsize>(svg.size()), &error);
  if (!handle) {
    std::string message = error ? error->message : "the text can't be read";
    if (error) g_error_free(error);
    return Result<std::string>::failure("The diagram isn't valid SVG: " + message);
  }
  // Set before the size is taken, because physical units depend on it: at 96 dpi a width of 1in
  // becomes 96 units.
  rsvg_handle_set_dpi(handle, 96);
  double width = 0, height = 0;
  picture_size(handle, width, height);

  // Declared before the surface, which keeps its address and appends to it until finished.
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &pdf, width, height);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, width, height};
  const gboolean drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF, so the status is read after it to include errors from
  // that last part, and before the destroy call that gives up the surface.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!drawn) {
    std::string message = error ? error->message : "the picture can't be drawn";
    if (error) g_error_free(error);
    return Result<std::string>::failure("The diagram couldn't be converted to PDF: " + message);
  }
  if (status != CAIRO_STATUS_SUCCESS)
    return Result<std::string>::failure(std::string("The diagram couldn't be converted to PDF: ") +
                                        cairo_status_to_string(status));
  // The writer marks its files 1.5, whose features 1.7 readers all take.
  if (pdf.starts_with("%PDF-1.")) pdf[7] = '7';
  return pdf;
}

Status export_diagram(const fs::path& root, const std::string& output, std::string_view svg) {
  auto target = resolve_project_path(root, output);
  if (!target) return Status::failure(std::string(project_path_error_text(target.error())));
  auto pdf = diagram_pdf(svg);
  if (!pdf) return Status::failure(pdf.error().message);
  std::error_code error;
  // Parent folders are made only once there is a PDF to put in them, so invalid SVG leaves no
  // empty folders behind.
  fs::create_directories(target->parent_path(), error);
  if (error) return Status::failure(output + ": " + error.message());
  auto written = replace_file_bytes(*target, *pdf);
  if (!written) return Status::failure(output + ": " + system_error_text(written.error()));
  return ok_status();
}

}  // namespace vask
