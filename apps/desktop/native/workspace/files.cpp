/*
 * Answers the "files_…" commands by resolving the project folder, checking the given path against
 * it and only then touching the item. The command functions report a refusal through `fail`, while
 * the functions shared through the header return an error or errno that the commands turn into a
 * message. New names are claimed in one system step, with O_EXCL for files and RENAME_NOREPLACE
 * for renames; earlier existence checks serve mainly to give a clear message. Both imports read
 * their request from headers and a raw body and end in the same writer, which picks a free name.
 * Nothing is kept between calls.
 */
#include "apps/desktop/native/workspace/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/workspace/project_files.hpp"
#include "core/workspace/project_folder.hpp"
#include "core/workspace/project_paths.hpp"
#include "core/workspace/project_tree.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;

// 64 MiB, handed to the reader as its limit, so that a larger file comes back as `too_large`.
constexpr std::uint64_t kPreviewLimit = 67'108'864;

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// No null check is needed: unique_ptr calls its deleter only for a pointer that isn't null.
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};

// The error text of a D-Bus reply without GDBus's remote-error prefix.
std::string error_text(GError* error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

// The last line dereferences the result, so this and the similar helpers below count on `fail` not
// returning.
fs::path folder_of(CommandContext& context) {
  auto folder = resolve_project_folder(context.arg<std::filesystem::path>("project").string());
  if (!folder) fail(folder.error().message);
  return std::move(*folder);
}

// A path argument, trimmed and checked against the project; "{path}: {reason}" when refused.
fs::path project_path(const fs::path& folder, std::string_view given) {
  const std::string trimmed(trim_whitespace(given));
  auto resolved = resolve_project_path(folder, trimmed);
  if (!resolved) fail(trimmed + ": " + std::string(project_path_error_text(resolved.error())));
  return std::move(*resolved);
}

// Uses lstat, so a link counts as an item of its own, even one whose target is gone. Pass `info`
// to learn the device and inode as well.
bool exists_without_following(const fs::path& path, struct stat* info = nullptr) {
  struct stat own {};
  return ::lstat(path.c_str(), info ? info : &own) == 0;
}

// Goes by the name alone, before the file is opened. "Plot.PDF" gives "pdf" and passes; ".png" has
// its only dot at 0 and "plot." has nothing after it, so both are refused.
bool is_previewable(const fs::path& path) {
  static constexpr std::string_view kExtensions[] = {"png", "jpg", "jpeg", "gif", "svg", "pdf", "bmp", "webp"};
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return false;
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

// Lowers by Unicode rules, so "É.tex" and "é.tex" compare equal, which lowering byte by byte
// wouldn't achieve. The length is passed on because a string_view needn't end in a null byte.
std::string lower_case(std::string_view text) {
  std::unique_ptr<gchar, GFreeDeleter> lower(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
  return lower.get();
}

// Creates missing parents too. A folder that is already there is no error, so a caller that wants
// a new folder has to check for it first.
int make_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  return error ? error.value() : 0;
}

std::string file_create(CommandContext& context) {
  const fs::path folder = folder_of(context);
  const fs::path path = project_path(folder, context.arg<std::string>("path"));
  const bool make_folder = context.arg<bool>("folder");
  if (auto refused = check_new_name(path)) fail(*refused);
  const std::string display = display_relative_path(folder, path);
  // For a folder this check is what refuses an existing one, as make_folders would report success.
  // For a file it only gives the message early; O_EXCL below decides.
  if (exists_without_following(path)) fail(already_exists_text(folder, path));
  if (make_folder) {
    if (int error = make_folders(path)) fail(display + ": " + os_error_text(error));
    return display;
  }
  if (int error = make_folders(path.parent_path())) fail(os_error_text(error));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Something took the name after the check above; it gets the same message as if it had been
    // there from the start.
    if (errno == EEXIST) fail(already_exists_text(folder, path));
    fail(display + ": " + os_error_text(errno));
  }
  ::close(fd);
  return display;
}

std::string file_rename(CommandContext& context) {
  const fs::path folder = folder_of(context);
  const fs::path from = project_path(folder, context.arg<std::string>("from"));
  const fs::path to = project_path(folder, context.arg<std::string>("to"));
  if (auto refused = check_new_name(to)) fail(*refused);
  const std::string from_display = display_relative_path(folder, from);
  const std::string to_display = display_relative_path(folder, to);

  struct stat from_info {}, to_info {};
  if (!exists_without_following(from, &from_info)) fail(from_display + " doesn't exist anymore.");
  if (from == to) return to_display;
  // Compares the whole project paths, so "Img/a.png" to "img/a.png" is a case change as well,
  // while "a.png" to "img/A.png" is not.
  const bool case_only = lower_case(from_display) == lower_case(to_display);
  const bool target_exists = exists_without_following(to, &to_info);
  // Where letter case is ignored, `to` is `from` itself; where it is told apart, `to` is
  // another item, which must never be replaced.
  const bool same_item = target_exists && from_info.st_dev == to_info.st_dev && from_info.st_ino == to_info.st_ino;
  // Both conditions are needed. Two hard links to one file share device and inode, but "a.tex" and
  // "b.tex" differ in more than case and are refused. "Fig.tex" and "fig.tex" as separate files
  // differ only in case, but aren't the same item.
  if (target_exists && !(case_only && same_item)) fail(already_exists_text(folder, to));
  // Checked before the parent folders are made: moving "a" to "a/b/c" would otherwise leave a new
  // folder "a/b" behind before the rename failed.
  if (is_within(to, from)) fail("A folder can't be moved into itself.");
  if (int error = make_folders(to.parent_path())) fail(os_error_text(error));

  // Past the check above, `same_item` implies a change of case only. In the other case `to` was
  // free a moment ago, and the rename itself answers EEXIST if that has changed.
  const int error = same_item ? rename_case_only(from, to) : rename_without_replacing(from, to);
  if (error == EEXIST) fail(already_exists_text(folder, to));
  if (error != 0) fail(from_display + ": " + os_error_text(error));
  return to_display;
}

Bytes file_read(CommandContext& context) {
  const fs::path folder = folder_of(context);
  const auto given = context.arg<std::string>("path");
  const fs::path path = project_path(folder, given);
  // Other names are refused before anything is read from the disk.
  if (!is_previewable(path)) fail(given + " can't be previewed.");
  auto bytes = read_regular_file_bytes(path, kPreviewLimit);
  if (!bytes) {
    switch (bytes.error().kind) {
      case FileReadRefusal::Kind::not_regular: fail(given + " isn't a regular file.");
      case FileReadRefusal::Kind::too_large: fail(given + " is too large to preview.");
      case FileReadRefusal::Kind::system: fail(given + ": " + os_error_text(bytes.error().error));
    }
  }
  return std::move(*bytes);
}

// The last component of `name` taken as a "/" path: none for "..", "/" or an empty name.
std::optional<std::string_view> last_component(std::string_view name) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // The last part ends at size(), which moves `start` to size() + 1 and ends the loop. With "<="
  // an empty name makes one pass that finds nothing.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// What both imports take from a call. `bytes` borrows the body instead of copying it, so the
// request must not outlive the context it was read from.
struct ImportRequest {
  std::string project;
  std::string name;
  std::string folder;
  const Bytes* bytes = nullptr;
};

ImportRequest import_request(CommandContext& context, std::string_view body_message) {
  ImportRequest request;
  // Fails with the name of the absent header, for example "missing x-vask-name". The folder is
  // read without this helper because it may be left out.
  auto required = [&](std::string_view header) {
    auto value = context.header(header);
    if (!value) fail("missing " + std::string(header));
    return std::move(*value);
  };
  request.project = required("x-vask-project");
  request.name = required("x-vask-name");
  try {
    request.folder = context.header("x-vask-folder").value_or("");
  } catch (const CommandFailure&) {
    request.folder.clear();  // an undecodable folder is the default one
  }
  request.bytes = &context.raw_body(body_message);
  return request;
}

// Gives the same trimming and refusal text as project_path, for a folder that came in a header
// instead of an argument.
fs::path import_folder(const fs::path& project, std::string_view folder) {
  const std::string trimmed(trim_whitespace(folder));
  auto resolved = resolve_project_path(project, trimmed);
  if (!resolved) fail(trimmed + ": " + std::string(project_path_error_text(resolved.error())));
  return std::move(*resolved);
}

std::string import_file(CommandContext& context) {
  const ImportRequest request = import_request(context, "expected the file bytes");
  auto project = resolve_project_folder(request.project);
  if (!project) fail(project.error().message);
  // A blank folder means the project folder itself here, whereas import_figure falls back to
  // "figures".
  const fs::path folder = trim_whitespace(request.folder).empty() ? *project : import_folder(*project, request.folder);

  std::string stem, extension;
  // A picture gets the cleaned figure name, so "My plot.png" comes in as "My-plot.png". Other
  // files keep their name apart from leading dots.
  if (auto figure = figure_name(request.name)) {
    stem = std::move(figure->stem);
    extension = std::move(figure->extension);
  } else {
    // Dropped names never make hidden files: ".latexmkrc" comes in as "latexmkrc".
    const std::string_view last = last_component(request.name).value_or("");
    const auto start = last.find_first_not_of('.');
    const std::string name(start == std::string_view::npos ? std::string_view() : last.substr(start));
    // A name of dots only, such as "...", is empty by now and is refused here as an empty name.
    if (auto refused = check_name(name)) fail(*refused);
    // Split at the last dot so that a number can go before the extension: "data.tar.gz" becomes
    // "data.tar" and "gz", and a second copy is "data.tar-2.gz". Without a dot, substr(0, npos)
    // keeps the whole name as the stem.
    const auto dot = name.rfind('.');
    stem = name.substr(0, dot);
    if (dot != std::string::npos) extension = name.substr(dot + 1);
  }
  auto written = write_unique_file(*project, folder, stem, extension, *request.bytes);
  if (!written) fail(written.error().message);
  return *written;
}

std::string import_figure(CommandContext& context) {
  const ImportRequest request = import_request(context, "expected the image bytes");
  auto project = resolve_project_folder(request.project);
  if (!project) fail(project.error().message);
  auto figure = figure_name(request.name);
  // Unlike import_file, which takes any extension, this command refuses what figure_name doesn't
  // accept.
  if (!figure) fail("\"" + request.name + "\" isn't an image LaTeX can include.");
  const std::string_view trimmed = trim_whitespace(request.folder);
  const fs::path folder = import_folder(*project, trimmed.empty() ? std::string_view("figures") : trimmed);
  auto written = write_unique_file(*project, folder, figure->stem, figure->extension, *request.bytes);
  if (!written) fail(written.error().message);
  return *written;
}

}  // namespace

std::optional<std::string> check_new_name(const fs::path& path) {
  // "." and ".." name existing folders, not new items, so they are turned into an empty name and
  // refused with that message.
  const std::string last = path.filename().native();
  return check_name(last == "." || last == ".." ? std::string() : to_utf8_lossy(last));
}

std::optional<std::string> check_name(std::string_view name) {
  if (trim_whitespace(name).empty()) return "The name is empty.";
  // The length 3 is needed because the set starts with a null byte, which would end a plain C
  // string at once. "/" isn't looked for: callers pass the last component of a path.
  if (name.find_first_of(std::string_view("\0:\\", 3)) != std::string::npos)
    return "\"" + std::string(name) + "\" contains a character that isn't allowed in file names.";
  return std::nullopt;
}

// RENAME_NOREPLACE makes the kernel check and rename in one step. A file system that doesn't
// support the flag reports an error, which is returned like any other.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int rename_case_only(const fs::path& from, const fs::path& to) {
  // Through a hidden name: a file system that ignores case sees "to" as "from" and would
  // leave the name as it was.
  const fs::path step = to.parent_path() / ("." + to.filename().native() + ".renaming");
  if (int error = rename_without_replacing(from, step)) return error;
  // When the second step fails, the item is moved back to its old name, and the error of this step
  // is the one returned.
  if (int error = rename_without_replacing(step, to)) {
    ::rename(step.c_str(), from.c_str());
    return error;
  }
  return 0;
}

std::string display_relative_path(const fs::path& project, const fs::path& path) {
  return display_project_path(project, path);
}

std::string already_exists_text(const fs::path& project, const fs::path& path) {
  return display_relative_path(project, path) + " already exists.";
}

// Returns its refusals instead of calling `fail`, so it can also be used outside a command. A link
// is itself the item to trash, so one whose target is gone still counts as existing.
Status trash_project_item(const fs::path& project, std::string_view path) {
  const std::string trimmed(trim_whitespace(path));
  auto resolved = resolve_project_path(project, trimmed);
  if (!resolved) return Error{trimmed + ": " + std::string(project_path_error_text(resolved.error()))};
  const std::string display = display_relative_path(project, *resolved);
  if (!exists_without_following(*resolved)) return Error{display + " doesn't exist anymore."};
  GObjectPtr<GFile> file(g_file_new_for_path(resolved->c_str()));
  GError* raw_error = nullptr;
  if (!g_file_trash(file.get(), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return Error{"Couldn't move " + display + " to the Trash: " + error->message};
  }
  return ok_status();
}

// Asks the file manager over the session bus first and goes on to the portal if that call fails
// for whatever reason. Only the portal's error is then reported. Without a session bus neither can
// be reached and the function ends at once.
Status reveal_item(const fs::path& item) {
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  if (!bus) {
    GErrorPtr error(raw_error);
    return Error{error_text(error.get())};
  }
  std::unique_ptr<gchar, GFreeDeleter> uri(g_filename_to_uri(item.c_str(), nullptr, &raw_error));
  if (!uri) {
    GErrorPtr error(raw_error);
    return Error{error_text(error.get())};
  }
  // "^as" in the format below reads a null-terminated array of strings, hence the closing nullptr.
  // The -1 in both calls selects the default D-Bus timeout.
  const gchar* uris[] = {uri.get(), nullptr};
  GVariant* shown = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error);
  if (shown) {
    g_variant_unref(shown);
    return ok_status();
  }
  // The first failure isn't reported, and GLib expects the error pointer to be null again before
  // the next call may set it.
  g_clear_error(&raw_error);

  // The portal opens the folder of the file behind a descriptor it is handed.
  const int fd = ::open(item.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  GObjectPtr<GUnixFDList> descriptors(g_unix_fd_list_new_from_array(&fd, 1));  // takes the descriptor
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // The 0 for "h" is an index into `descriptors`, not a descriptor number. Building the arguments
  // also uses up `options`, so there is nothing to clear afterwards.
  GVariant* opened = g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenDirectory", g_variant_new("(sha{sv})", "", 0, &options), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, descriptors.get(), nullptr, nullptr, &raw_error);
  if (!opened) {
    GErrorPtr error(raw_error);
    return Error{error_text(error.get())};
  }
  g_variant_unref(opened);
  return ok_status();
}

// "img/My Photo (1).PNG" is cut to its last component and lowered to the extension "png". The
// space and the brackets become "-", with runs merged, which gives "My-Photo-1-" and, once the
// ends are trimmed, the stem "My-Photo-1".
std::optional<FigureName> figure_name(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {"png", "jpg", "jpeg", "pdf", "eps", "svg"};
  const auto last = last_component(name);
  if (!last) return std::nullopt;
  const auto dot = last->rfind('.');
  // Unlike in is_previewable, a dot at the start is accepted: ".png" has an empty stem and ends up
  // as "figure".
  if (dot == std::string_view::npos || dot + 1 == last->size()) return std::nullopt;
  std::string extension(last->substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
  if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) == std::end(kExtensions))
    return std::nullopt;
  // Bytes of a non-ASCII character all turn into one "-", as the character itself would.
  std::string stem;
  for (unsigned char c : last->substr(0, dot)) {
    // The c < 0x80 test keeps the result to ASCII whatever the locale takes for a letter.
    if (std::isalnum(c) && c < 0x80) {
      stem += static_cast<char>(c);
    } else if (c == '_') {
      stem += '_';
    } else if (stem.empty() || stem.back() != '-') {
      stem += '-';
    }
  }
  // Trims "-" and "_" from both ends, so the stem starts with a letter or digit and can't be read
  // as an option or a hidden name.
  const auto first = stem.find_first_not_of("-_");
  stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of("-_") - first + 1);
  if (stem.empty()) stem = "figure";
  return FigureName{std::move(stem), std::move(extension)};
}

Result<std::string> write_unique_file(const fs::path& project, const fs::path& folder, std::string_view stem,
                                      std::string_view extension, const std::vector<std::uint8_t>& bytes) {
  // Also makes the default "figures" folder on the first import.
  if (int error = make_folders(folder))
    return Error{display_relative_path(project, folder) + ": " + os_error_text(error)};
  const std::string suffix = extension.empty() ? std::string() : "." + std::string(extension);
  // Tries "plot.png", then "plot-2.png", "plot-3.png" and so on; the first copy carries no number.
  // Only EEXIST moves on to the next name, so an error such as a denied permission ends the search
  // instead of repeating forever.
  for (std::uint64_t n = 1;; ++n) {
    const std::string name = std::string(stem) + (n == 1 ? "" : "-" + std::to_string(n)) + suffix;
    const fs::path target = folder / name;
    // Create-new makes the choice of a free name safe against other imports and programs.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Error{display_relative_path(project, target) + ": " + os_error_text(errno)};
    }
    std::size_t done = 0;
    int error = 0;
    // A write may take only part of the bytes, so `done` marks where the next one starts. An
    // interrupted write (EINTR) sets no error and is tried again. A write of 0 bytes becomes EIO,
    // as the loop might otherwise never end. Empty input skips the loop and leaves an empty file.
    while (done < bytes.size() && error == 0) {
      const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno != EINTR) error = errno;
      if (written == 0) error = EIO;
      if (written > 0) done += static_cast<std::size_t>(written);
    }
    // Some file systems report a failed write only at close, so its result counts too, but it
    // doesn't hide an earlier error.
    if (::close(fd) != 0 && error == 0) error = errno;
    // A file that couldn't be written completely is removed, so no partial import stays in the
    // project and its name is free again.
    if (error != 0) {
      ::unlink(target.c_str());
      return Error{display_relative_path(project, target) + ": " + os_error_text(error)};
    }
    return display_relative_path(project, target);
  }
}

// The handlers that do more than forward to a function above turn a returned error into a failure
// themselves. Reads answer with raw bytes, the others with JSON: a path or a list, or null where
// there is nothing to tell.
void register_files_commands(CommandTable& table) {
  table.set_handler("files_list", [](CommandContext& context) {
    const fs::path folder = folder_of(context);
    std::vector<ProjectFile> files;
    if (auto error = list_project_files(folder, folder, 0, files)) fail(os_error_text(error.value()));
    Json list = Json::array();
    for (const auto& file : files) list.push_back(to_json(file));
    return Answer::json(std::move(list));
  });
  table.set_handler("files_tree", [](CommandContext& context) {
    const fs::path folder = folder_of(context);
    std::vector<TreeEntry> entries;
    if (auto error = walk_project_files(folder, folder, 0, entries)) fail(os_error_text(error.value()));
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(to_json(entry));
    return Answer::json(std::move(list));
  });
  table.set_handler("files_read", [](CommandContext& context) { return Answer::raw(file_read(context)); });
  table.set_handler("files_create", [](CommandContext& context) { return Answer::json(file_create(context)); });
  table.set_handler("files_rename", [](CommandContext& context) { return Answer::json(file_rename(context)); });
  table.set_handler("files_trash", [](CommandContext& context) {
    const fs::path folder = folder_of(context);
    auto trashed = trash_project_item(folder, context.arg<std::string>("path"));
    if (!trashed) fail(trashed.error().message);
    return Answer::json(nullptr);
  });
  table.set_handler("files_reveal", [](CommandContext& context) {
    const fs::path folder = folder_of(context);
    const fs::path path = project_path(folder, context.arg<std::string>("path"));
    // Resolves links, so the desktop is shown the real item. A missing item already fails here,
    // with the system's own error text, before the bus is asked.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) fail(os_error_text(errno));
    auto revealed = reveal_item(real.get());
    if (!revealed) fail(revealed.error().message);
    return Answer::json(nullptr);
  });
  table.set_handler("files_import", [](CommandContext& context) { return Answer::json(import_file(context)); });
  table.set_handler("files_import_figure", [](CommandContext& context) { return Answer::json(import_figure(context)); });
}

}  // namespace vask::app
