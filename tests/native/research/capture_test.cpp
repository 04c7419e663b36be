/*
 * Checks how shortcut text is parsed and when the capture shortcut is held by the desktop. Parsing
 * turns the text into a modifier mask and a key name, or into a message saying what is wrong. The
 * state keeps the wanted shortcut apart from the registered one, because the grab is given up
 * while the main window has focus. DesktopFake logs each successful grab and release, and the
 * tests compare that log to catch needless or missing calls.
 */
#include "apps/desktop/native/research/capture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vask::app;

TEST(Accelerators, ReadEachKeyClassAndRefuseTheRest) {
  struct Case {
    const char* text;
    unsigned modifiers;
    const char* key;  // nullptr: refused with `fault`
    const char* fault;
  };
  // Short names for the table below. The modifiers are combined with |, so Control+Shift gives C |
  // H whatever order the text has them in.
  constexpr unsigned S = kShortcutSuper, C = kShortcutControl, A = kShortcutAlt, H = kShortcutShift;
  const Case cases[] = {
      {"Control+Shift+KeyK", C | H, "k", nullptr},
      {"Command+Control+Alt+Shift+Digit0", S | C | A | H, "0", nullptr},
      {"Alt+F24", A, "F24", nullptr},
      {"Control+F1", C, "F1", nullptr},
      {"Control+Enter", C, "Return", nullptr},
      {"Control+Space", C, "space", nullptr},
      {"Alt+ArrowLeft", A, "Left", nullptr},
      {"Control+PageDown", C, "Page_Down", nullptr},
      {"Control+Backquote", C, "grave", nullptr},
      {"Control+Quote", C, "apostrophe", nullptr},
      {"Control+BracketLeft", C, "bracketleft", nullptr},
      {"Shift+Alt+KeyA", A | H, "a", nullptr},  // modifiers in another order still read
      {"Control+F25", 0, nullptr, "there's no key called F25"},
      {"Control+F0", 0, nullptr, "there's no key called F0"},
      {"Control+KeyÄ", 0, nullptr, "there's no key called KeyÄ"},
      {"Control+Hyper", 0, nullptr, "there's no key called Hyper"},
      {"Control+KeyK+KeyJ", 0, nullptr, "the key must come last"},
      {"KeyK+Control", 0, nullptr, "the key must come last"},
      {"Control+Control+KeyK", 0, nullptr, "Control is given twice"},
      {"Control+Shift", 0, nullptr, "it names no key"},
      {"Control++KeyK", 0, nullptr, "it has an empty part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_shortcut(c.text);
    // A row without a key expects a refusal. It must stop here, since the checks below read the
    // parsed value.
    if (!c.key) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message, c.fault);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->key, c.key);
    EXPECT_EQ(parsed->modifiers, c.modifiers);
  }
}

// Records what the desktop is asked to grab; refuses the accelerators it is told to.
class DesktopFake : public AppHandle {
 public:
  std::vector<std::string> log;
  // While empty it matches none of the accelerators used here, so every grab succeeds.
  std::string refuse;
  bool focused = false;

  void emit(std::string_view, const vask::Json&) override {}
  void emit_to(std::string_view, std::string_view, const vask::Json&) override {}
  // Runs the work at once on the calling thread, so its effects are in the log when the call
  // returns.
  void run_on_main(std::function<void()> work) override { work(); }
  std::filesystem::path data_dir() const override { return "/tmp"; }
  std::filesystem::path config_dir() const override { return "/tmp"; }
  std::filesystem::path executable_dir() const override { return "/tmp"; }
  void exit(int) override {}
  // Answers true for the label "main" alone, so asking about another window would count as
  // unfocused.
  bool window_focused(std::string_view label) const override { return label == "main" && focused; }
  vask::Status register_global_shortcut(std::string_view accelerator) override {
    // Returns before logging, so a refused attempt leaves no "+" entry.
    if (accelerator == refuse) return vask::Error{"taken"};
    log.push_back("+" + std::string(accelerator));
    return vask::ok_status();
  }
  vask::Status unregister_global_shortcut(std::string_view accelerator) override {
    log.push_back("-" + std::string(accelerator));
    return vask::ok_status();
  }
};

using Log = std::vector<std::string>;

TEST(CaptureShortcut, RegistersOnlyWhatChangesAndOnlyWhileTheMainWindowIsUnfocused) {
  DesktopFake desktop;
  CaptureShortcutState state;
  // The surrounding spaces and the newline are trimmed: the log below shows the bare accelerator.
  EXPECT_EQ(change_capture_shortcut(desktop, state, "  Control+Shift+KeyK\n"), std::nullopt);
  EXPECT_EQ(change_capture_shortcut(desktop, state, "Control+Shift+KeyK"), std::nullopt);
  EXPECT_EQ(change_capture_shortcut(desktop, state, "Shift+Control+KeyK"), std::nullopt);  // the same chord
  // One entry for three calls: the repeated text and the reordered chord both match what is
  // registered already.
  EXPECT_EQ(desktop.log, (Log{"+Control+Shift+KeyK"}));

  desktop.focused = true;
  // Gaining focus releases the grab but keeps the shortcut wanted.
  EXPECT_EQ(set_capture_shortcut(desktop, state, true), std::nullopt);
  EXPECT_EQ(change_capture_shortcut(desktop, state, "Alt+F9"), std::nullopt);  // stored only
  EXPECT_EQ(desktop.log, (Log{"+Control+Shift+KeyK", "-Control+Shift+KeyK"}));
  // The fake still reports focus here, so the grab follows from the false that is passed in, not
  // from asking the window.
  EXPECT_EQ(set_capture_shortcut(desktop, state, false), std::nullopt);
  EXPECT_EQ(desktop.log.back(), "+Alt+F9");

  desktop.focused = false;
  // Blank text and no text both clear the shortcut. The first pass logs "-Alt+F9"; the second
  // finds nothing registered and adds no entry.
  for (const std::optional<std::string>& none : {std::optional<std::string>{"   "}, std::optional<std::string>{}}) {
    EXPECT_EQ(change_capture_shortcut(desktop, state, none), std::nullopt);
    EXPECT_FALSE(state.wanted);
    EXPECT_FALSE(state.registered);
  }
  EXPECT_EQ(desktop.log, (Log{"+Control+Shift+KeyK", "-Control+Shift+KeyK", "+Alt+F9", "-Alt+F9"}));
}

TEST(CaptureShortcut, ABadTextChangesNothingAndARefusalKeepsWanted) {
  DesktopFake desktop;
  CaptureShortcutState state;
  ASSERT_EQ(change_capture_shortcut(desktop, state, "Control+KeyK"), std::nullopt);
  EXPECT_EQ(change_capture_shortcut(desktop, state, " Control+Nothing "),
            "Vask can't use Control+Nothing as a shortcut: there's no key called Nothing");
  EXPECT_EQ(state.wanted->text, "Control+KeyK");
  // The text is parsed before anything is released, so a typing mistake leaves the working
  // shortcut in place.
  EXPECT_EQ(desktop.log, (Log{"+Control+KeyK"}));

  desktop.refuse = "Alt+F1";
  EXPECT_EQ(change_capture_shortcut(desktop, state, "Alt+F1"),
            "Another app already uses this shortcut, or the system refused it: taken");
  EXPECT_EQ(state.wanted->text, "Alt+F1");
  // Wanted and registered differ after a refusal. The new text is kept, which lets a later call
  // try it again.
  EXPECT_FALSE(state.registered);
  desktop.refuse.clear();
  EXPECT_EQ(set_capture_shortcut(desktop, state, false), std::nullopt);  // the next focus loss tries again
  // Control+KeyK was released before Alt+F1 was tried, so the refusal left no shortcut held until
  // the retry.
  EXPECT_EQ(desktop.log, (Log{"+Control+KeyK", "-Control+KeyK", "+Alt+F1"}));
}

}  // namespace
