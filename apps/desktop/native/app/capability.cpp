/*
 * Answers permission questions from a fixed table. The first lookup for one of the two accepted
 * windows flattens the table into a set of "plugin:name|command" strings, and later lookups share
 * that set. A key must match an entry exactly, so a command left out of the table is refused. The
 * grant for plugin:opener|open_url covers the command alone; the address is judged separately by
 * opener_url_allowed.
 */
#include "apps/desktop/native/app/capability.hpp"

#include <array>
#include <set>

namespace vask::app {
namespace {

// Both members only refer to their text and lists, so a Plugin is good only while the table below
// exists. The set copies the text into strings of its own.
struct Plugin {
  std::string_view name;
  std::initializer_list<std::string_view> commands;
};

// The resolved capability: the core default sets, window destroy / set_focus /
// start_dragging, the dialog defaults, the opener's open_url, process restart and the updater.
const std::set<std::string, std::less<>>& granted_keys() {
  // Built once, on the first call, and not changed afterwards; the language makes that first call
  // safe from several threads. The transparent std::less<> lets contains take a string_view
  // without building a string.
  static const std::set<std::string, std::less<>> keys = [] {
    const Plugin plugins[] = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                 "supports_multiple_windows", "shell_version", "version"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                  "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                  "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                  "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
        {"opener", {"open_url"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"}},
        {"process", {"restart"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                  "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                  "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "destroy",
                    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                    "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "start_dragging",
                    "theme", "title"}},
    };
    std::set<std::string, std::less<>> out;
    for (const auto& plugin : plugins)
      for (auto command : plugin.commands)
        out.insert("plugin:" + std::string(plugin.name) + "|" + std::string(command));
    return out;
  }();
  return keys;
}

// A text shorter than the prefix compares unequal, since substr stops at its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// The window is tested first: under another label even a granted key is refused.
bool capability_allows(std::string_view key, std::string_view window) {
  if (window != "main" && window != "research") return false;
  return granted_keys().contains(key);
}

std::string not_allowed_message(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

bool opener_url_allowed(std::string_view url) {
  // The TeX Live and documentation sites are https, so "https://*" covers them.
  return starts_with(url, "https://") || starts_with(url, "http://wordlist.aspell.net/");
}

}  // namespace vask::app
