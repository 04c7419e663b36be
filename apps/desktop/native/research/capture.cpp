#include "apps/desktop/native/research/capture.hpp"

#include "apps/desktop/native/app/state_types.hpp"

namespace vask::app {

std::optional<std::string> set_capture_shortcut(AppHandle& app, CaptureShortcutState& state, bool main_focused) {
  std::lock_guard chosen_guard(state.chosen_lock);
  std::lock_guard registered_guard(state.registered_lock);
  const std::optional<std::string> wanted = main_focused ? std::nullopt : state.chosen;
  if (wanted == state.registered) return std::nullopt;
  if (state.registered) {
    (void)app.unregister_global_shortcut(*state.registered);
    state.registered.reset();
  }
  if (wanted) {
    auto registered = app.register_global_shortcut(*wanted);
    if (!registered) return registered.error().message;
    state.registered = wanted;
  }
  return std::nullopt;
}

void register_capture_commands(CommandTable& table) {
  table.set_handler("capture_shortcut", [](CommandContext& context) {
    auto accelerator = context.optional_arg<std::string>("accelerator");
    auto& state = context.states().capture_shortcut();
    {
      std::lock_guard guard(state.chosen_lock);
      state.chosen = accelerator && !accelerator->empty() ? accelerator : std::nullopt;
    }
    if (auto failure = set_capture_shortcut(context.app(), state, context.app().window_focused("main")))
      fail("Another app already uses this shortcut, or the system refused it: " + *failure);
    return Answer::json(nullptr);
  });
}

}  // namespace vask::app
