/*
 * Reads an accelerator text in one pass, part by part between plus signs, and stops at the first
 * fault with a message for it. Each part is lower-cased and looked up as a modifier first;
 * anything else must be a key that key_name can translate. "Control+Shift+KeyK" sets bits 2 and 8,
 * so modifiers is 10, and key becomes "k". The text itself is kept unchanged beside the result.
 */
#include "apps/desktop/native/app/accelerator.hpp"

#include <cctype>
#include <utility>

namespace vask::app {
namespace {

constexpr std::pair<std::string_view, unsigned> kModifiers[] = {
    {"command", kShortcutSuper}, {"super", kShortcutSuper}, {"control", kShortcutControl},
    {"ctrl", kShortcutControl},  {"alt", kShortcutAlt},     {"shift", kShortcutShift},
};

// The left names are matched after lower-casing and so must be lower case; the right ones are X
// key names, where case matters.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"enter", "Return"},          {"tab", "Tab"},
    {"space", "space"},           {"backspace", "BackSpace"},
    {"delete", "Delete"},         {"escape", "Escape"},
    {"arrowup", "Up"},            {"arrowdown", "Down"},
    {"arrowleft", "Left"},        {"arrowright", "Right"},
    {"home", "Home"},             {"end", "End"},
    {"pageup", "Page_Up"},        {"pagedown", "Page_Down"},
    {"backquote", "grave"},       {"minus", "minus"},
    {"equal", "equal"},           {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"}, {"backslash", "backslash"},
    {"semicolon", "semicolon"},   {"quote", "apostrophe"},
    {"comma", "comma"},           {"period", "period"},
    {"slash", "slash"},           {"intlbackslash", "less"},
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Gives an empty string for an unknown name, which parse_shortcut turns into its error.
std::string key_name(const std::string& name) {
  if (name.size() == 4 && name.starts_with("key") && std::isalpha(static_cast<unsigned char>(name[3])))
    return name.substr(3);
  if (name.size() == 6 && name.starts_with("digit") && std::isdigit(static_cast<unsigned char>(name[5])))
    return name.substr(5);
  if (name.size() >= 2 && name[0] == 'f' && all_digits(name.substr(1)) && name[1] != '0') {
    const int number = std::stoi(name.substr(1));
    // F25 falls through to the table, which doesn't hold it, and so ends up unknown.
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  for (const auto& [code, key] : kNamedKeys)
    if (name == code) return std::string(key);
  return {};
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view accelerator) {
  Shortcut shortcut;
  shortcut.text = std::string(accelerator);
  if (accelerator.empty()) return Error{"it names no key"};
  std::string_view rest = accelerator;
  while (true) {
    const auto plus = rest.find('+');
    const std::string_view part = rest.substr(0, plus);
    const bool last = plus == std::string_view::npos;
    if (part.empty()) return Error{"it has an empty part"};
    const std::string name = lower(part);
    unsigned modifier = 0;
    for (const auto& [text, bit] : kModifiers)
      if (name == text) modifier = bit;
    // Tested before the part is used, so "KeyK+Control" and "KeyK+KeyJ" both fail here.
    if (!shortcut.key.empty()) return Error{"the key must come last"};
    if (modifier != 0) {
      // Compares bits, not spellings: "Ctrl+Control" counts as a repeat.
      if (shortcut.modifiers & modifier) return Error{std::string(part) + " is given twice"};
      shortcut.modifiers |= modifier;
      // A modifier in last place, as in "Control+Shift", leaves no part that could be the key.
      if (last) return Error{"it names no key"};
    } else {
      shortcut.key = key_name(name);
      if (shortcut.key.empty()) return Error{"there's no key called " + std::string(part)};
    }
    if (last) break;
    rest = rest.substr(plus + 1);
  }
  return shortcut;
}

}  // namespace vask::app
