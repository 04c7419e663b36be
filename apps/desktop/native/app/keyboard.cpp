#include "apps/desktop/native/app/keyboard.hpp"

namespace vask {

app::MenuKey Decode<app::MenuKey>::from(const Json& value) {
  RecordReader reader(value, "MenuKey");
  app::MenuKey out;
  reader.required("path", out.path);
  reader.required("key", out.key);
  reader.required("modifiers", out.modifiers);
  return out;
}

}  // namespace vask

namespace vask::app {

void register_keyboard_commands(CommandTable& table) {
  // The keys are checked like every argument; there is no native menu to give them to here.
  table.set_handler("menu_key_equivalents", [](CommandContext& context) {
    (void)context.arg<std::vector<MenuKey>>("keys");
    return Answer::json(0);
  });
  table.set_handler("keyboard_layout", [](CommandContext&) { return Answer::json(nullptr); });
}

}  // namespace vask::app
