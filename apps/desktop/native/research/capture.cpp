/*
 * Keeps the desktop's global shortcut in step with what the user wants and whether the main window
 * has the focus. A change is parsed, stored as wanted and then applied by set_capture_shortcut,
 * which the focus handler also calls directly. The two locks are never held together.
 */
#include "apps/desktop/native/research/capture.hpp"

#include "apps/desktop/native/app/state_types.hpp"
#include "core/base/whitespace.hpp"

namespace vask::app {

std::optional<std::string> set_capture_shortcut(AppHandle& app, CaptureShortcutState& state, bool suspended) {
  std::optional<Shortcut> wanted;
  {
    std::lock_guard guard(state.wanted_lock);
    wanted = state.wanted;
  }
  // Held across the desktop calls, so two callers can't interleave releasing and registering.
  std::lock_guard guard(state.registered_lock);
  const std::optional<Shortcut> target = suspended ? std::nullopt : wanted;
  if (target == state.registered) return std::nullopt;
  if (state.registered) {
    // The text is copied first, since the reset destroys the string it comes from.
    const std::string text = state.registered->text;
    state.registered.reset();
    (void)app.unregister_global_shortcut(text);
  }
  if (!target) return std::nullopt;
  auto registered = app.register_global_shortcut(target->text);
  // Registered is still empty here, so the next call with the same target tries again.
  if (!registered) return registered.error().message;
  state.registered = target;
  return std::nullopt;
}

std::optional<std::string> change_capture_shortcut(AppHandle& app, CaptureShortcutState& state,
                                                   const std::optional<std::string>& accelerator) {
  const std::string trimmed = accelerator ? std::string(trim_whitespace(*accelerator)) : std::string();
  std::optional<Shortcut> shortcut;
  if (!trimmed.empty()) {
    auto parsed = parse_shortcut(trimmed);
    // Returns before anything is stored: a chord that can't be parsed leaves the earlier one in
    // force.
    if (!parsed) return "Vask can't use " + trimmed + " as a shortcut: " + parsed.error().message;
    shortcut = std::move(*parsed);
  }
  {
    std::lock_guard guard(state.wanted_lock);
    state.wanted = std::move(shortcut);
  }
  // With the main window focused nothing is registered yet, so no refusal can show here.
  if (auto failure = set_capture_shortcut(app, state, app.window_focused("main")))
    return "Another app already uses this shortcut, or the system refused it: " + *failure;
  return std::nullopt;
}

void register_capture_commands(CommandTable& table) {
  table.set_handler("capture_shortcut", [](CommandContext& context) {
    const auto accelerator = context.optional_arg<std::string>("accelerator");
    if (auto failure = change_capture_shortcut(context.app(), context.states().capture_shortcut(), accelerator))
      fail(*failure);
    return Answer::json(nullptr);
  });
}

}  // namespace vask::app
