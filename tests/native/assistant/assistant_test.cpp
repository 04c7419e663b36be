/*
 * Tests the path of a cheatsheet question: candidates go into a JSON prompt, a model call returns
 * text, and that text becomes entry ids, a note or an error. No model runs here; `replying`
 * supplies a fixed reply and can keep the prompt for inspection. The cleaning of notes is also
 * tested directly, without a request around it.
 */
#include "apps/desktop/native/assistant/assistant.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vask {
namespace {

// Ids are single letters counted up from 'a', so 20 candidates run from "a" to "t"; above 26 the
// ids would leave the alphabet.
std::vector<CheatsheetCandidate> letters(std::size_t n) {
  std::vector<CheatsheetCandidate> out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id(1, static_cast<char>('a' + i));
    out.push_back({id, "Title " + id, "Summary " + id});
  }
  return out;
}

// The reply is copied into the returned function, but `prompt` stays a bare pointer, so the string
// behind it must outlive the call.
ModelCall replying(std::optional<std::string> reply, std::string* prompt = nullptr) {
  return [reply, prompt](std::string_view sent) {
    if (prompt) *prompt = std::string(sent);
    return reply;
  };
}

TEST(CheatsheetStatus, ReportsTheVariableOrThePlatform) {
  EXPECT_EQ(model_status_text(nullptr), R"({"available":false,"reason":"platform"})");
  EXPECT_EQ(model_status_text("downloading"), R"({"available":false,"reason":"downloading"})");
}

TEST(CheatsheetRequest, SendsSixteenCandidatesAndFiltersTheIds) {
  std::string prompt;
  // Of the eight ids, "q" and "x" weren't among those sent and the second "b" is a repeat. That
  // leaves b, a, c, d and e, and "e" falls to the limit of four. The model's order is kept.
  const auto answer = cheatsheet_request("q", letters(20), replying(R"({"entryIds":["q","b","a","b","x","c","d","e"],"note":"42."})", &prompt));
  const auto sent = nlohmann::json::parse(prompt);
  EXPECT_EQ(sent["candidates"].size(), 16u);
  // The first 61 characters end inside the first title, which pins the alphabetical order of the
  // keys.
  EXPECT_EQ(prompt.substr(0, 61), R"({"candidates":[{"id":"a","summary":"Summary a","title":"Title)");
  // "q" is the 17th candidate and was never sent.
  EXPECT_EQ(answer.entry_ids, (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(cheatsheet_answer_text(answer), R"({"entryIds":["b","a","c","d"],"note":"42."})");
  // The prompt is captured even though the call gives no reply, so the cut from 500 to 400
  // characters can still be read.
  cheatsheet_request(std::string(500, 'x'), {}, replying(std::nullopt, &prompt));
  EXPECT_EQ(nlohmann::json::parse(prompt)["question"].get<std::string>().size(), 400u);
}

TEST(CheatsheetRequest, AnswersUnavailableForNoOrUnreadableReplies) {
  // A repeated key, a null note and text after the closing brace count as unreadable too, not just
  // broken JSON.
  for (const std::optional<std::string>& reply : std::vector<std::optional<std::string>>{
           std::nullopt, "not json", R"({"note":"a","note":"b"})", R"({"entryIds":"a"})", R"({"note":null})", R"({} x)"}) {
    EXPECT_EQ(cheatsheet_answer_text(cheatsheet_request("q", letters(3), replying(reply))), R"({"entryIds":[],"note":"","error":"unavailable"})")
        << reply.value_or("(none)");
  }
  // An error named by the model passes through and empties the ids sent with it; a null error
  // counts as none.
  EXPECT_EQ(cheatsheet_answer_text(cheatsheet_request("q", letters(3), replying(R"({"entryIds":["a"],"error":"busy"})"))),
            R"({"entryIds":[],"note":"","error":"busy"})");
  EXPECT_EQ(cheatsheet_answer_text(cheatsheet_request("q", letters(3), replying(R"({"error":null})"))), R"({"entryIds":[],"note":""})");
}

TEST(CleanNote, ReadsLikePlainSentences) {
  const std::vector<CheatsheetCandidate> candidates = {{"b3", "Fractions", ""}, {"e7", "Inline math", ""}};
  const std::pair<std::string, std::string> cases[] = {
      {"See b3 \u2014 it covers fractions; use e7 instead.", "See Fractions, it covers fractions, use Inline math instead."},
      {"Write \\frac{a}{b}.", ""},
      {"Write \\frac{a}{b}. Fractions stack numbers.", "Fractions stack numbers."},
      {"One. Two! Three?", "One. Two!"},
      {"Use **bold** and `code`\u2026 ok", "Use bold and code... ok"},
      {"v1.2 stays whole.", "v1.2 stays whole."},
  };
  // A sentence with a TeX command is dropped whole, at most two sentences stay, and a dot ends a
  // sentence only before a space or the end, so "v1.2" survives.
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_note(in, candidates), out) << in;
  std::string words;
  while (words.size() < 400) words += "word ";
  const auto cut = clean_note(words, {});
  // 323 leaves room for 320 bytes and the three dots; the cut falls after a whole word.
  EXPECT_LE(cut.size(), 323u);
  EXPECT_EQ(cut.substr(cut.size() - 7), "word...");
  // Without a space there is no word end to cut at, so nothing is left.
  EXPECT_EQ(clean_note(std::string(400, 'x'), {}), "");
}

}  // namespace
}  // namespace vask
