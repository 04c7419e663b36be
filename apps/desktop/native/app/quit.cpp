#include "apps/desktop/native/app/quit.hpp"

#include "apps/desktop/native/app/state_types.hpp"

namespace vask::app {

void register_quit_commands(CommandTable& table) {
  table.set_handler("quit_app", [](CommandContext& context) {
    // Stored before the exit request, so the request that follows goes through.
    context.states().quit().confirmed.store(true);
    context.app().exit(0);
    return Answer::json(nullptr);
  });
}

}  // namespace vask::app
