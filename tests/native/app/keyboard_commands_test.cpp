/*
 * Runs the keyboard commands through a command table and checks what they answer. The fixture
 * registers the commands anew for each test and owns the app, states and table that `call` passes
 * on. The tests look at the kind of an answer before its value, because a failure carries its
 * message in the same `value` field that holds a result.
 */
#include "apps/desktop/native/app/keyboard.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

using testing::call_command;
using testing::FakeApp;
using testing::TempFolder;

class KeyboardCommands : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, so `temp_` has to stay above `app_`,
  // which takes its path.
  KeyboardCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) { register_keyboard_commands(table_); }

  Answer call(std::string_view name, Json args) { return call_command(table_, app_, states_, name, std::move(args)); }

  TempFolder temp_;
  FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

TEST_F(KeyboardCommands, MenuKeysAreDecodedAndAnsweredWithZero) {
  struct Case {
    const char* what;
    Json keys;
  };
  const Case cases[] = {
      {"no keys", Json::array()},
      {"one key", Json::parse(R"([{"path":["File","Save all"],"key":"s","modifiers":["cmd"]}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = call("menu_key_equivalents", {{"keys", c.keys}});
    ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    // An empty list and a filled one get the same answer: the number 0, not null.
    EXPECT_EQ(answer.value, Json(0));
  }
}

TEST_F(KeyboardCommands, AMalformedListFailsWithTheArgumentError) {
  struct Case {
    const char* what;
    Json args;
    std::string message;
  };
  // The messages share this start; the rest tells an absent argument, an element of the wrong type
  // and an incomplete record apart.
  const std::string prefix = "invalid args `keys` for command `menu_key_equivalents`: ";
  const Case cases[] = {
      {"no keys", Json::object(), prefix + "command menu_key_equivalents missing required key keys"},
      {"a key that is no record", {{"keys", Json::array({5})}}, prefix + "invalid type: integer `5`, expected struct MenuKey"},
      {"a record without modifiers", {{"keys", Json::parse(R"([{"path":[],"key":"s"}])")}}, prefix + "missing field `modifiers`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = call("menu_key_equivalents", c.args);
    ASSERT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(answer.value, Json(c.message));
  }
}

TEST_F(KeyboardCommands, TheLayoutIsNullOnLinux) {
  const Answer answer = call("keyboard_layout", Json::object());
  ASSERT_EQ(answer.kind, Answer::Kind::json);
  EXPECT_TRUE(answer.value.is_null());
}

}  // namespace
}  // namespace vask::app
