/*
 * Pins the JSON forms of three snippet records: the request is decoded, the result is written, and
 * the cache entry goes both ways. Decoding is strict about lengths, repeated keys and types, but
 * takes an object or a positional array. Written text is compared byte for byte, so a change in
 * key order fails here. The tests share no state.
 */
#include "core/pictures/snippet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vask {
namespace {

// A missing preamble and a null one both decode to no value, and the unknown key x is ignored. In
// the array, position alone names a field, so null has to hold the place of the preamble.
TEST(SnippetRequestDecoding, AcceptsTheObjectAndTheSixElementArray) {
  struct Case {
    std::string json;
    std::optional<std::string> preamble;
  };
  const std::vector<Case> cases = {
      {R"({"project":"/p","root":"main.tex","engine":"xelatex","slot":"s","body":"b","x":1})", std::nullopt},
      {R"({"project":"/p","root":"main.tex","engine":"xelatex","slot":"s","preamble":null,"body":"b"})", std::nullopt},
      {R"({"project":"/p","root":"main.tex","engine":"xelatex","slot":"s","preamble":"pre","body":"b"})", "pre"},
      {R"(["/p","main.tex","xelatex","s",null,"b"])", std::nullopt},
      {R"(["/p","main.tex","xelatex","s","pre","b"])", "pre"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto request = decode_document<SnippetRequest>(c.json);
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->project, "/p");
    EXPECT_EQ(request->root, "main.tex");
    EXPECT_EQ(request->engine, TexEngine::xelatex);
    EXPECT_EQ(request->slot, "s");
    EXPECT_EQ(request->preamble, c.preamble);
    EXPECT_EQ(request->body, "b");
  }
}

// The five-element array leaves out the preamble, which an object may do. An array may not, since
// the "b" after the slot could then be either preamble or body.
TEST(SnippetRequestDecoding, NamesTheFaultyKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"project":"/p","root":"m","engine":"pdflatex","slot":"s"})", "missing field `body`"},
      {R"({"project":"/p","root":"m","root":"n","engine":"pdflatex","slot":"s","body":""})", "duplicate field `root`"},
      {R"(["/p","m","pdflatex","s","b"])", "invalid length 5, expected struct SnippetRequest with 6 elements"},
      {R"(["/p","m","pdflatex","s",null,"b",1])", "invalid length 7, expected struct SnippetRequest with 6 elements"},
      {R"({"project":"/p","root":"m","engine":"tex","slot":"s","body":""})",
       "unknown variant `tex`, expected one of `pdflatex`, `xelatex`, `lualatex`"},
      {R"("request")", "invalid type: string \"request\", expected struct SnippetRequest"},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json);
    auto request = decode_document<SnippetRequest>(json);
    ASSERT_FALSE(request);
    // The whole message is compared, so the wording of an error is part of what is kept here.
    EXPECT_EQ(request.error().message, message);
  }
}

TEST(SnippetResultJson, WritesEveryKeyInItsOrder) {
  EXPECT_EQ(snippet_result_json(snippet_unavailable()).dump(),
            R"({"status":"unavailable","svg":null,"pdf":null,"marks":[],"errors":[],"cached":false,"millis":0})");
  // snippet_failure supplies the first error itself, with null line and context and preamble set
  // to true. The error pushed next must come after it.
  SnippetResult result = snippet_failure("No.");
  // The context is a backslash and an x, which the written JSON doubles to two backslashes.
  result.errors.push_back(SnippetError{3, "Bad.", "\\x", false});
  result.marks = {"o:0,0"};
  result.millis = 12;
  result.cached = true;
  EXPECT_EQ(snippet_result_json(result).dump(),
            R"({"status":"failed","svg":null,"pdf":null,"marks":["o:0,0"],"errors":[)"
            R"({"line":null,"message":"No.","context":null,"preamble":true},)"
            R"({"line":3,"message":"Bad.","context":"\\x","preamble":false}],"cached":true,"millis":12})");
}

TEST(CacheEntryFile, ReadsWhatItWritesAndRefusesDamagedFiles) {
  EXPECT_EQ(cache_entry_text(CacheEntry{"<svg/>", false, {"o:0,0"}}), R"({"svg":"<svg/>","pdf":false,"marks":["o:0,0"]})");
  EXPECT_EQ(cache_entry_text(CacheEntry{std::nullopt, true, {}}), R"({"svg":null,"pdf":true,"marks":[]})");

  struct Case {
    std::string text;
    bool readable;
  };
  // The svg may be absent and an unknown key is skipped, but pdf must be there, once, as a
  // boolean. Cut-off text and text after the closing brace are refused, so a half-written file
  // doesn't count as an entry.
  const std::vector<Case> cases = {
      {R"({"svg":"<svg/>","pdf":false,"marks":["a"]})", true},
      {" \n{\"pdf\":true,\"marks\":[],\"later\":{}}\n", true},
      {R"(["<svg/>",false,["a"]])", true},
      {R"([null,true,[]])", true},
      {R"({"svg":"a","pdf":false,"marks":[],"pdf":true})", false},
      {R"({"svg":"a","pdf":"yes","marks":[]})", false},
      {R"({"svg":"a","marks":[]})", false},
      {R"({"svg":"a","pdf":false,"marks":[1]})", false},
      {R"({"svg":"a","pdf":false,"marks":[]}x)", false},
      {R"({"svg":"a","pdf":false,"marks":[])", false},
      {R"(["a",false])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Success alone is compared; the decoded values aren't looked at.
    EXPECT_EQ(decode_document<CacheEntry>(c.text).ok(), c.readable);
  }
}

}  // namespace
}  // namespace vask
