#include "apps/desktop/native/shell/global_shortcuts.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <optional>
#include <utility>

// Xlib defines Status as a macro; ours is a type.
#undef Status

namespace vask::app {
namespace {

// Caps Lock and Num Lock must not change what a shortcut is.
constexpr unsigned kIgnored[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto* shortcuts = static_cast<GlobalShortcuts*>(data);
  const bool handled = shortcuts->dispatch(event->xkey.keycode, event->xkey.state & ~(LockMask | Mod2Mask),
                                           event->type == KeyPress);
  return handled ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

// Physical key codes, as the page's Settings write them, to X key names ("KeyK" and "Digit5"
// are read apart).
constexpr std::pair<std::string_view, std::string_view> kPhysicalKeys[] = {
    {"backquote", "grave"},           {"backslash", "backslash"}, {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"}, {"comma", "comma"},         {"equal", "equal"},
    {"intlbackslash", "less"},        {"minus", "minus"},         {"period", "period"},
    {"quote", "apostrophe"},          {"semicolon", "semicolon"}, {"slash", "slash"},
    {"tab", "Tab"},                   {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"escape", "Escape"},             {"arrowup", "Up"},          {"arrowdown", "Down"},
    {"arrowleft", "Left"},            {"arrowright", "Right"},    {"home", "Home"},
    {"end", "End"},                   {"pageup", "Page_Up"},      {"pagedown", "Page_Down"},
};

// The X key name of a physical key code, or nothing when `name` (lower case) is none.
std::optional<std::string> physical_key(const std::string& name) {
  const auto single = [&](std::string_view prefix, auto accepts) -> std::optional<std::string> {
    if (name.size() == prefix.size() + 1 && name.starts_with(prefix) &&
        accepts(static_cast<unsigned char>(name.back())))
      return name.substr(prefix.size());
    return std::nullopt;
  };
  if (auto letter = single("key", [](unsigned char c) { return std::isalpha(c) != 0; })) return letter;
  if (auto digit = single("digit", [](unsigned char c) { return std::isdigit(c) != 0; })) return digit;
  for (const auto& [code, key] : kPhysicalKeys)
    if (name == code) return std::string(key);
  return std::nullopt;
}

}  // namespace

Result<ParsedAccelerator> parse_accelerator(std::string_view accelerator) {
  ParsedAccelerator parsed{"", 0};
  std::string_view rest = accelerator;
  while (!rest.empty()) {
    const auto plus = rest.find('+', 1);
    const std::string_view part = rest.substr(0, plus);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    const std::string name = lower(part);
    if (!parsed.key.empty()) return Error{"The shortcut " + std::string(accelerator) + " has more than one key."};
    if (name == "ctrl" || name == "control" || name == "commandorcontrol" || name == "cmdorctrl" || name == "mod") {
      parsed.modifiers |= ControlMask;
    } else if (name == "alt" || name == "option") {
      parsed.modifiers |= Mod1Mask;
    } else if (name == "shift") {
      parsed.modifiers |= ShiftMask;
    } else if (name == "super" || name == "meta" || name == "cmd" || name == "command") {
      parsed.modifiers |= Mod4Mask;
    } else if (part.size() == 1) {
      parsed.key = name;  // letters are keysyms in lower case
    } else if (name == "space") {
      parsed.key = "space";
    } else if (name == "enter" || name == "return") {
      parsed.key = "Return";
    } else if (auto physical = physical_key(name)) {
      parsed.key = std::move(*physical);
    } else if (name.size() >= 2 && name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1]))) {
      parsed.key = "F" + name.substr(1);
    } else {
      parsed.key = std::string(part);
    }
  }
  if (parsed.key.empty()) return Error{"The shortcut " + std::string(accelerator) + " names no key."};
  return parsed;
}

GlobalShortcuts::~GlobalShortcuts() {
  if (filtering_) gdk_window_remove_filter(nullptr, &filter, this);
}

void GlobalShortcuts::ensure_filter() {
  if (filtering_) return;
  gdk_window_add_filter(gdk_get_default_root_window(), &filter, this);
  filtering_ = true;
}

Status GlobalShortcuts::add(std::string_view accelerator) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return Error{"Global shortcuts need an X11 session; this desktop session has none."};
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return parsed.error();
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const KeySym symbol = XStringToKeysym(parsed->key.c_str());
  const KeyCode keycode = symbol == NoSymbol ? 0 : XKeysymToKeycode(x, symbol);
  if (keycode == 0) return Error{"The shortcut " + std::string(accelerator) + " names no key on this keyboard."};
  for (const auto& grab : grabs_)
    if (grab.keycode == keycode && grab.modifiers == parsed->modifiers) return ok_status();

  gdk_x11_display_error_trap_push(display);
  for (unsigned ignored : kIgnored)
    XGrabKey(x, keycode, parsed->modifiers | ignored, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned ignored : kIgnored) XUngrabKey(x, keycode, parsed->modifiers | ignored, DefaultRootWindow(x));
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return Error{"The shortcut " + std::string(accelerator) + " is already taken by another program."};
  }
  ensure_filter();
  grabs_.push_back({std::string(accelerator), keycode, parsed->modifiers});
  return ok_status();
}

Status GlobalShortcuts::remove(std::string_view accelerator) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return ok_status();
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
    if (it->accelerator != accelerator) continue;
    gdk_x11_display_error_trap_push(display);
    for (unsigned ignored : kIgnored) XUngrabKey(x, it->keycode, it->modifiers | ignored, DefaultRootWindow(x));
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    grabs_.erase(it);
    break;
  }
  return ok_status();
}

bool GlobalShortcuts::dispatch(unsigned keycode, unsigned modifiers, bool pressed) {
  for (const auto& grab : grabs_) {
    if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
    if (handler_) handler_(grab.accelerator, pressed);
    return true;
  }
  return false;
}

}  // namespace vask::app
