// The X11 clipboard through GTK. GTK may be used on the main thread only, so a worker posts the
// read there and waits; the wait_for calls spin the main loop until the owner answers.
#include <gtk/gtk.h>

#include <future>

#include "apps/desktop/native/shell/shell.hpp"

namespace vask::app {
namespace {

// Runs work on the main thread and hands its result back to the caller. A worker blocks in get()
// with no time limit until the main loop reaches the work, so it must not hold a lock that the
// main thread may need meanwhile.
template <class T>
T on_main(Shell& shell, std::function<T()> work) {
  if (g_main_context_is_owner(g_main_context_default())) return work();
  // std::function needs a copyable callable and std::promise can only be moved, so the lambda
  // shares the promise through a pointer.
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  shell.run_on_main([answer, work = std::move(work)] { answer->set_value(work()); });
  return future.get();
}

GtkClipboard* open_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

constexpr const char* kNoClipboard = "There's no display whose clipboard Vask could read.";

}  // namespace

// An error means there is no display; an empty optional means the clipboard gave no text/uri-list.
Result<std::optional<std::string>> Shell::clipboard_uri_list() {
  return on_main<Result<std::optional<std::string>>>(*this, []() -> Result<std::optional<std::string>> {
    GtkClipboard* clipboard = open_clipboard();
    if (!clipboard) return Error{kNoClipboard};
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("text/uri-list"));
    if (!data) return std::optional<std::string>{};
    std::optional<std::string> out;
    const gint length = gtk_selection_data_get_length(data);
    // A negative length means the data couldn't be fetched and leaves out empty, while zero gives
    // an empty string. The bytes are copied before the selection that owns them is freed.
    if (length >= 0) out = std::string(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), length);
    gtk_selection_data_free(data);
    return out;
  });
}

Result<std::optional<std::string>> Shell::clipboard_text() {
  return on_main<Result<std::optional<std::string>>>(*this, []() -> Result<std::optional<std::string>> {
    GtkClipboard* clipboard = open_clipboard();
    if (!clipboard) return Error{kNoClipboard};
    // GTK converts Latin-1 (STRING) offers to UTF-8.
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (!text) return std::optional<std::string>{};
    std::string out(text);
    g_free(text);
    return std::optional<std::string>(std::move(out));
  });
}

// Without with_pixels only the size is filled in and rgba stays empty.
Result<std::optional<ClipboardImage>> Shell::clipboard_image(bool with_pixels) {
  return on_main<Result<std::optional<ClipboardImage>>>(*this, [with_pixels]() -> Result<std::optional<ClipboardImage>> {
    GtkClipboard* clipboard = open_clipboard();
    if (!clipboard) return Error{kNoClipboard};
    GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard);
    if (!pixbuf) return std::optional<ClipboardImage>{};
    ClipboardImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    if (with_pixels) {
      // Both branches yield a reference of our own, so the one g_object_unref below fits either.
      // An image without alpha gets an opaque channel, which makes each pixel four bytes.
      GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
      const int stride = gdk_pixbuf_get_rowstride(rgba);
      const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
      const std::size_t row = std::size_t{image.width} * 4;
      image.rgba.reserve(row * image.height);
      // Rows are copied one by one because the stride may be longer than the pixels need. An image
      // 100 wide and 50 high gives rows of 400 bytes and 20000 in all, with no padding.
      for (std::uint32_t y = 0; y < image.height; ++y)
        image.rgba.append(reinterpret_cast<const char*>(pixels + std::size_t(y) * stride), row);
      g_object_unref(rgba);
    }
    g_object_unref(pixbuf);
    return std::optional<ClipboardImage>(std::move(image));
  });
}

}  // namespace vask::app
