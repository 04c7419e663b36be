/*
 * Turns shortcut texts into X11 key grabs on the root window and reports their presses and
 * releases to one handler. add() resolves the text to a keycode and a modifier mask, asks the
 * server for the grabs and records them in grabs_. From then on the GDK filter passes key events
 * to dispatch(), which looks them up in that same list by keycode and mask. Grab and ungrab calls
 * run inside error traps, because X reports their failures later and not as return values.
 */
#include "apps/desktop/native/shell/global_shortcuts.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "apps/desktop/native/app/accelerator.hpp"

// Xlib defines Status as a macro; ours is a type.
#undef Status

namespace vask::app {
namespace {

// Caps Lock and Num Lock must not change what a shortcut is.
constexpr unsigned kIgnored[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto* shortcuts = static_cast<GlobalShortcuts*>(data);
  // The stored masks carry no lock bits, so they are stripped here too: Ctrl with Caps Lock on
  // arrives as ControlMask | LockMask and is looked up as ControlMask.
  const bool handled = shortcuts->dispatch(event->xkey.keycode, event->xkey.state & ~(LockMask | Mod2Mask),
                                           event->type == KeyPress);
  return handled ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace

// Maps our own modifier flags to X's: Ctrl+Shift+K gives ControlMask | ShiftMask, which is 4 + 1 =
// 5.
Result<ParsedAccelerator> parse_accelerator(std::string_view accelerator) {
  auto shortcut = parse_shortcut(accelerator);
  if (!shortcut) return Error{"Vask can't use " + std::string(accelerator) + " as a shortcut: " + shortcut.error().message};
  ParsedAccelerator parsed{shortcut->key, 0};
  if (shortcut->modifiers & kShortcutSuper) parsed.modifiers |= Mod4Mask;
  if (shortcut->modifiers & kShortcutControl) parsed.modifiers |= ControlMask;
  if (shortcut->modifiers & kShortcutAlt) parsed.modifiers |= Mod1Mask;
  if (shortcut->modifiers & kShortcutShift) parsed.modifiers |= ShiftMask;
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
  // An unknown name gives NoSymbol, and a symbol that no key carries gives keycode 0; both end in
  // the error below.
  const KeyCode keycode = symbol == NoSymbol ? 0 : XKeysymToKeycode(x, symbol);
  if (keycode == 0) return Error{"The shortcut " + std::string(accelerator) + " names no key on this keyboard."};
  // Compared by key and mask, so a combination already held counts as success without a second
  // grab.
  for (const auto& grab : grabs_)
    if (grab.keycode == keycode && grab.modifiers == parsed->modifiers) return ok_status();

  gdk_x11_display_error_trap_push(display);
  for (unsigned ignored : kIgnored)
    XGrabKey(x, keycode, parsed->modifiers | ignored, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
  // Waits until the server has handled the grabs, so that a refusal arrives while the trap is
  // still in place.
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Some of the four grabs may have succeeded, so all are released; errors for those never held
    // are ignored.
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

// Removing an accelerator that isn't held succeeds. The text must equal the one add() stored.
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
    // erase() has invalidated the iterator, so the loop must end here.
    break;
  }
  return ok_status();
}

// Returns true for a grabbed combination even when no handler is set; the filter then removes the
// event.
bool GlobalShortcuts::dispatch(unsigned keycode, unsigned modifiers, bool pressed) {
  for (const auto& grab : grabs_) {
    if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
    if (handler_) handler_(grab.accelerator, pressed);
    return true;
  }
  return false;
}

}  // namespace vask::app
