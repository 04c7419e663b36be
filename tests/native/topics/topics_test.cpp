#include "apps/desktop/native/topics/topics.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vask {
namespace {

std::vector<TopicCard> cards(std::size_t n) {
  std::vector<TopicCard> out;
  for (std::size_t i = 1; i <= n; ++i) out.push_back({"id" + std::to_string(i), "text " + std::to_string(i)});
  return out;
}

// A model that records its prompt and answers `reply`.
struct FakeModel {
  std::optional<std::string> reply;
  std::vector<std::string> prompts;
  ModelCall call() {
    return [this](std::string_view prompt) {
      prompts.emplace_back(prompt);
      return reply;
    };
  }
};

TEST(TrimText, CutsAtTheLastSpaceWithinTheLimit) {
  EXPECT_EQ(trim_text(std::string(300, 'x'), 240), std::string(240, 'x'));
  // The word ending exactly at 240 goes too, even when the 241st character is a space.
  const std::string words = std::string(100, 'a') + " " + std::string(139, 'b') + " tail";
  EXPECT_EQ(trim_text(words, 240), std::string(100, 'a'));
  EXPECT_EQ(trim_text("  one\t\n two\u2003 ", 240), "one two");
  EXPECT_EQ(trim_text("\u00e9\u00e9\u00e9 \u00e9\u00e9", 4), "\u00e9\u00e9\u00e9");
}

TEST(GroupName, CleansModelFormatting) {
  const std::pair<const char*, const char*> cases[] = {
      {"Neural\u2014networks", "Neural, networks"},
      {"Neural \u2014 networks", "Neural , networks"},
      {"Wait\u2026 what", "Wait... what"},
      {"The end\u2026", "The end"},
      {"**Key: ideas**", "Key ideas"},
      {"\"Quoted\" {x} #tag!?", "Quoted x tag"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_group_name(in), out) << in;
  EXPECT_EQ(clean_group_name(std::string(30, 'a') + " " + std::string(40, 'b')), std::string(30, 'a'));
}

TEST(LinkReason, RejectsShortNoneAndColons) {
  EXPECT_EQ(clean_link_reason("seven c."), std::nullopt);
  EXPECT_EQ(clean_link_reason("eight ch."), std::optional<std::string>("Eight ch"));
  EXPECT_EQ(clean_link_reason("None of them relate"), std::nullopt);
  EXPECT_EQ(clean_link_reason("Reason: both on graphs"), std::nullopt);
  EXPECT_EQ(clean_link_reason("both cover graphs:::"), std::optional<std::string>("Both cover graphs"));
  EXPECT_EQ(clean_link_reason("\u00dfome shared ideas"), std::optional<std::string>("SSome shared ideas"));
}

TEST(TopicsRequest, AnswersSizeWithoutAskingAndUnavailableWithoutAModel) {
  FakeModel model;
  EXPECT_EQ(topic_answer_text(topics_request(cards(1), model.call())), R"({"groups":[],"error":"size"})");
  EXPECT_EQ(topic_answer_text(topics_request(cards(41), model.call())), R"({"groups":[],"error":"size"})");
  EXPECT_TRUE(model.prompts.empty());
  EXPECT_EQ(topic_answer_text(topics_request(cards(2), model.call())), R"({"groups":[],"error":"unavailable"})");
  ASSERT_EQ(model.prompts.size(), 1u);
  EXPECT_EQ(model.prompts[0], R"({"cards":[{"id":"c1","text":"text 1"},{"id":"c2","text":"text 2"}],"maxGroups":8})");
  for (const char* unreadable : {"not json", R"({"groups":[]} extra)", R"({"groups":[],"groups":[]})", R"({"groups":"x"})"}) {
    model.reply = unreadable;
    EXPECT_EQ(topics_request(cards(2), model.call()).error, std::optional<std::string>("unavailable")) << unreadable;
  }
}

TEST(TopicsRequest, MapsCardsBackAndDropsBadReferences) {
  FakeModel model;
  const std::pair<const char*, const char*> cases[] = {
      {R"({"groups":[{"name":"A","cards":["c0","c41","x3","c3","c+4","c3"]}]})", R"({"groups":[{"name":"A","cards":["id3","id4"]}]})"},
      // c5 is used by the dropped single-card group and can't come back.
      {R"({"groups":[{"name":"One","cards":["c5"]},{"name":"B","cards":["c5","c6","c7"]}]})", R"({"groups":[{"name":"B","cards":["id6","id7"]}]})"},
      {R"({"groups":[{"name":"","cards":["c1","c2"]},{"name":"C","cards":["c1","c3"]}]})", R"({"groups":[]})"},
      {R"({"error":"busy"})", R"({"groups":[],"error":"busy"})"},
      {R"({})", R"({"groups":[]})"},
      {R"([[["N",["c1","c2"]]]])", R"({"groups":[{"name":"N","cards":["id1","id2"]}]})"},
  };
  for (const auto& [reply, expected] : cases) {
    model.reply = reply;
    const auto text = topic_answer_text(topics_request(cards(40), model.call()));
    EXPECT_EQ(text, expected) << reply;
  }
}

TEST(TopicsRequest, KeepsTheFirstEightGroups) {
  nlohmann::json groups = nlohmann::json::array();
  for (int i = 0; i < 10; ++i) groups.push_back({{"name", "G" + std::to_string(i)}, {"cards", {"c" + std::to_string(2 * i + 1), "c" + std::to_string(2 * i + 2)}}});
  FakeModel model{nlohmann::json{{"groups", groups}}.dump(), {}};
  const auto answer = topics_request(cards(20), model.call());
  ASSERT_EQ(answer.groups.size(), 8u);
  EXPECT_EQ(answer.groups.back().name, "G7");
}

TEST(LinkReasonRequest, SendsTrimmedTextsAndReadsTheReason) {
  FakeModel model;
  EXPECT_EQ(link_reason_request("a", "b", model.call()), std::nullopt);
  EXPECT_EQ(model.prompts[0], R"({"first":"a","second":"b"})");
  model.reply = R"({"reason":"both study graph layouts."})";
  EXPECT_EQ(link_reason_request("a", "b", model.call()), std::optional<std::string>("Both study graph layouts"));
  model.reply = R"({"reason":"both study graph layouts","error":"x"})";
  EXPECT_EQ(link_reason_request("a", "b", model.call()), std::nullopt);
}

}  // namespace
}  // namespace vask
