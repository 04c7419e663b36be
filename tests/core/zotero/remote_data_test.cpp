/*
 * Checks how the JSON of a remote item is reduced to one normal form for a unit, and how a card is
 * named in messages. The unit's id decides what is kept: `c1` takes the item's fields, `c1/note`
 * only the note text. The Round fixture supplies the bindings between cards and keys that decide
 * which relations stay.
 */
#include "core/zotero/remote_data.hpp"

#include <gtest/gtest.h>

#include "tests/core/zotero/map_fixture.hpp"

namespace vask::zotero {
namespace {

using nlohmann::json;
using testing::make_card;
using testing::Round;

// Lists are trimmed, sorted and freed of duplicates: the tags ` b `, `a`, an empty one, one
// without a name, `b` and 5 end as `a`, `b`. A relation counts by the key at the end of its
// address, so K2 stays although its address names a user library. A blank title is dropped, but
// the number 0 is a value and stays.
TEST(RemoteItemData, ItemUnitKeepsFieldsAndNormalisesTheLists) {
  Round round;
  round.bind("c2", "K2");
  round.bind("c3", "K3");
  const json data = {
      {"key", "K1"},
      {"version", 9},
      {"itemType", "webpage"},
      {"title", "   "},
      {"numPages", 0},
      {"abstractNote", " kept untrimmed "},
      {"dateModified", "2026-01-01"},
      {"tags", {{{"tag", " b "}}, "a", {{"tag", ""}}, {{"type", 1}}, "b", 5}},
      {"relations",
       {{"dc:relation",
         {"http://zotero.test/groups/42/items/K3", "http://zotero.test/groups/42/items/K1",
          "http://zotero.test/groups/42/items/NOTBOUND", "http://zotero.test/users/7/items/K2"}}}},
      {"collections", {"SUB1", "ELSEWHERE", "SPACE", "SUB1"}},
  };
  EXPECT_EQ(remote_item_data(round.context(), "c1", "K1", data),
            (json{{"itemType", "webpage"},
                  {"numPages", 0},
                  {"abstractNote", " kept untrimmed "},
                  {"tags", {"a", "b"}},
                  {"relations", {"K2", "K3"}},
                  {"collections", {"SPACE", "SUB1"}}}));
}

// A list with nothing left in it must look the same as a missing one, or two equal items would
// compare as different.
TEST(RemoteItemData, EmptyListsLeaveTheirKeysOut) {
  Round round;
  const std::vector<json> cases = {
      {{"itemType", "note"}},
      {{"itemType", "note"}, {"tags", {" ", {{"tag", "  "}}}}, {"collections", {"ELSEWHERE"}}},
      {{"itemType", "note"}, {"tags", "x"}, {"relations", {{"dc:relation", "http://z/items/K1"}}}},
  };
  for (const auto& data : cases) {
    SCOPED_TRACE(data.dump());
    EXPECT_EQ(remote_item_data(round.context(), "c1", "K1", data), (json{{"itemType", "note"}}));
  }
}

// A blank note, a missing note and data that isn't an object all give an empty object.
TEST(RemoteItemData, NoteUnitKeepsOnlyTheNote) {
  Round round;
  const auto context = round.context();
  EXPECT_EQ(remote_item_data(context, "c1/note", "N1", {{"note", "<p>x</p>"}, {"parentItem", "K1"}}),
            (json{{"note", "<p>x</p>"}}));
  EXPECT_EQ(remote_item_data(context, "c1/note", "N1", {{"note", " \n "}}), json::object());
  EXPECT_EQ(remote_item_data(context, "c1/note", "N1", {{"itemType", "note"}}), json::object());
  EXPECT_EQ(remote_item_data(context, "c1/note", "N1", json::array()), json::object());
}

// The order is title, quote, note, then the kind, and a blank text is passed over. Up to 60
// characters are shown in full; longer text is cut to 57 and gets three dots.
TEST(CardLabel, NamesTheCardByItsFirstText) {
  struct Case {
    const char* name;
    Card card;
    std::string label;
  };
  Card spaced = make_card("a", CardKind::note);
  spaced.title = "  word\none  ";
  Card quote_only = make_card("b", CardKind::quote);
  quote_only.title = " ";
  quote_only.quote = "the\tquote";
  Card note_only = make_card("c", CardKind::note);
  note_only.note = "just a note";
  Card nothing = make_card("d", CardKind::link);
  nothing.note = "  ";
  const std::string sixty(60, 'x');
  Card exact = make_card("e", CardKind::note);
  exact.title = sixty;
  Card long_title = make_card("f", CardKind::note);
  // 56 + 1 + 4 makes 61 characters, one over the limit.
  long_title.title = std::string(56, 'y') + " " + "zzzz";  // a blank in position 57
  Card wide = make_card("g", CardKind::note);
  std::string umlauts;
  // Each `ü` takes two bytes in UTF-8, so a count of bytes would see 120 and cut the label.
  for (int i = 0; i < 60; ++i) umlauts += "ü";
  wide.title = umlauts;
  const std::vector<Case> cases = {
      {"white space collapsed", spaced, "\u201Cword one\u201D"},
      {"quote when the title is blank", quote_only, "\u201Cthe quote\u201D"},
      {"the note last", note_only, "\u201Cjust a note\u201D"},
      {"fallback by kind", nothing, "a link card"},
      {"sixty characters in full", exact, "\u201C" + sixty + "\u201D"},
      {"sixty-one cut to 57 and the blank dropped", long_title, "\u201C" + std::string(56, 'y') + "...\u201D"},
      {"characters, not bytes", wide, "\u201C" + umlauts + "\u201D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(card_label(c.card), c.label);
  }
}

}  // namespace
}  // namespace vask::zotero
