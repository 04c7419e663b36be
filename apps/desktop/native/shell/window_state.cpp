// Window sizes and positions kept in .window-state.json and restored at the next start.
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/desktop/native/shell/shell_internal.hpp"
#include "core/base/atomic_file.hpp"

namespace vask::app {

// Carries window layout between runs in a JSON object keyed by window label. Restoring loads the
// file into window_states_ and applies the window's own entry; the delayed save starts from
// window_states_, so entries of windows that aren't open are written back too.
void Shell::restore_window_state(Window& window) {
  std::ifstream in(config_dir() / ".window-state.json");
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed || !parsed->is_object()) return;  // a damaged file is ignored
  window_states_ = *parsed;
  auto it = window_states_.find(window.label);
  if (it == window_states_.end() || !it->is_object()) return;
  const Json& state = *it;
  auto number = [&](const char* key) -> std::optional<int> {
    auto field = state.find(key);
    if (field == state.end() || !field->is_number_integer()) return std::nullopt;
    return field->get<int>();
  };
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  // Needs both values, each above zero: 800 by 0 leaves the current size alone. The position below
  // has no such limit, since coordinates can be negative.
  if (auto width = number("width"), height = number("height"); width && height && *width > 0 && *height > 0)
    gtk_window_resize(gtk_window, *width, *height);
  if (auto x = number("x"), y = number("y"); x && y) gtk_window_move(gtk_window, *x, *y);
  if (state.value("maximized", false) == true) gtk_window_maximize(gtk_window);
  if (state.value("fullscreen", false) == true) gtk_window_fullscreen(gtk_window);
  if (state.contains("decorated") && state["decorated"].is_boolean())
    gtk_window_set_decorated(gtk_window, state["decorated"].get<bool>());
}

void Shell::schedule_window_state_save() {
  // Moves and resizes come in bursts; write once they settle.
  if (save_pending_) return;
  save_pending_ = true;
  // The delay counts from the first call, not the last: calls at 0, 100 and 400 ms give one write
  // at 500 ms. The flag is cleared before saving, so a later change can start a new timer.
  g_timeout_add(500, +[](gpointer self) -> gboolean {
    auto* shell = static_cast<Shell*>(self);
    shell->save_pending_ = false;
    shell->save_window_states();
    return G_SOURCE_REMOVE;
  }, this);
}

void Shell::save_window_states() const {
  Json states = window_states_;
  for (const auto& [label, window] : windows_) {
    states[label]["visible"] = static_cast<bool>(gtk_widget_get_visible(window->window));
    states[label]["decorated"] = static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window->window)));
  }
  // The error_code overload doesn't throw, and the write's result is dropped, so a failed save is
  // silent.
  std::error_code error;
  std::filesystem::create_directories(config_dir(), error);
  (void)replace_file_bytes(config_dir() / ".window-state.json", dump(states), {.ending = ".writing"});
}

}  // namespace vask::app
