/*
 * Checks how JSON text becomes typed records: parse_json reads the text within a nesting limit,
 * and decode turns the value into a type through its Decode specialization. Two sample records
 * stand in for real ones, and most tests compare whole error messages, so a change in wording
 * fails here. Failures come back as results, except from decode_variant, which throws.
 */
#include "core/json/decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using vask::Json;

// Both fields are strings, yet decoding refuses a NUL byte in path and keeps one in text.
struct Overlay {
  std::string path;
  std::string text;
};

struct CompileRequest {
  std::string root;
  std::optional<std::string> engine;
  std::vector<Overlay> overlays;
  std::uint32_t timeout = 0;
  bool draft = false;
};

}  // namespace

// A specialization of a vask template can't sit inside the unnamed namespace, so that namespace
// closes above and opens again below. It must also come before the first decode of the type.
template <>
struct vask::Decode<Overlay> {
  static Overlay from(const Json& value) {
    RecordReader r(value, "Overlay");
    Overlay out;
    r.required("path", out.path);
    r.required("text", out.text);
    return out;
  }
};

template <>
struct vask::Decode<CompileRequest> {
  static CompileRequest from(const Json& value) {
    // This name appears in the errors, as in "expected struct CompileRequest".
    RecordReader r(value, "CompileRequest");
    CompileRequest out;
    r.required("root", out.root);
    // The key is read as required but its value may be null, which leaves the engine unset.
    r.required("engine", out.engine);
    // A key that is absent leaves the default set in the struct: no overlays, timeout 0 and draft
    // false.
    r.optional("overlays", out.overlays);
    r.optional("timeout", out.timeout);
    r.optional("draft", out.draft);
    return out;
  }
};

namespace {

TEST(Decode, WrongValuesAreWordedTheSameEverywhere) {
  struct Case {
    const char* json;
    const char* message;
  };
  // A number of the wrong kind is an invalid type, but a whole number out of range is an invalid
  // value: 4294967296 is one more than a u32 can hold. A repeated key is reported as a duplicate
  // whatever its later values are.
  const Case cases[] = {
      {R"("main.tex")", "invalid type: string \"main.tex\", expected struct CompileRequest"},
      {R"(5)", "invalid type: integer `5`, expected struct CompileRequest"},
      {R"(null)", "invalid type: null, expected struct CompileRequest"},
      {R"([])", "invalid type: sequence, expected struct CompileRequest"},
      {R"({"engine": null})", "missing field `root`"},
      {R"({"root": 5, "engine": null})", "invalid type: integer `5`, expected a string"},
      {R"({"root": -5, "engine": null})", "invalid type: integer `-5`, expected a string"},
      {R"({"root": 1.5, "engine": null})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"root": 2.0, "engine": null})", "invalid type: floating point `2.0`, expected a string"},
      {R"({"root": true, "engine": null})", "invalid type: boolean `true`, expected a string"},
      {R"({"root": {}, "engine": null})", "invalid type: map, expected a string"},
      {R"({"root": "a", "root": "b", "engine": null})", "duplicate field `root`"},
      {R"({"root": "a", "root": "b", "root": ["c", {"d": 1}], "engine": null})", "duplicate field `root`"},
      {R"({"root": "a", "root": [], "root": {"d": [1]}, "engine": null})", "duplicate field `root`"},
      {R"({"root": "a", "engine": null, "overlays": {}})", "invalid type: map, expected a sequence"},
      {R"({"root": "a", "engine": null, "overlays": [{"path": "x"}]})", "missing field `text`"},
      {R"({"root": "a", "engine": null, "overlays": ["x"]})", "invalid type: string \"x\", expected struct Overlay"},
      {R"({"root": "a", "engine": null, "timeout": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"root": "a", "engine": null, "timeout": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"root": "a", "engine": null, "timeout": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"root": "a", "engine": null, "draft": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"root": "a\"b", "engine": 5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = vask::parse_json(c.json);
    // The text itself must parse, so that the error checked below comes from decoding.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    auto decoded = vask::decode<CompileRequest>(*parsed);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, c.message);
  }
}

TEST(Decode, APathWithANulByteIsRefused) {
  EXPECT_EQ(*vask::decode<std::filesystem::path>(Json("/home/u/paper")), std::filesystem::path("/home/u/paper"));
  // The length, 20, is given because the literal holds a NUL after 15 characters. System calls end
  // a path at its NUL, so without the refusal this name would open /home/u/.bashrc.
  auto cut = vask::decode<std::filesystem::path>(Json(std::string("/home/u/.bashrc\0.tex", 20)));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message, "file name contained an unexpected NUL byte");
}

// A record's own fields that name paths refuse a NUL, however deep the record sits; its text
// keeps one.
TEST(Decode, ARecordsPathFieldRefusesANulAndItsTextKeepsIt) {
  // Built with its length, as "\0" taken as a C string would be empty.
  const std::string nul("\0", 1);
  const Json cases[] = {
      {{"root", "main.tex" + nul + "x"}, {"engine", nullptr}},
      {{"root", "main.tex"}, {"engine", nullptr}, {"overlays", Json::array({{{"path", "a.tex" + nul}, {"text", "x"}}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump());
    auto decoded = vask::decode<CompileRequest>(c);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, "file name contained an unexpected NUL byte");
  }
  auto text = vask::decode<CompileRequest>(
      Json{{"root", "main.tex"}, {"engine", nullptr}, {"overlays", Json::array({{{"path", "a.tex"}, {"text", "a" + nul + "b"}}})}});
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(text->overlays.at(0).text, "a" + nul + "b");
}

TEST(Decode, AcceptsWellFormedRecordsAndIgnoresUnknownKeys) {
  auto parsed = vask::parse_json(
      R"({"root": "main.tex", "engine": "xelatex", "overlays": [{"path": "a.tex", "text": "x"}], "extra": [1, 2]})");
  ASSERT_TRUE(parsed.ok());
  auto request = vask::decode<CompileRequest>(*parsed);
  ASSERT_TRUE(request.ok()) << request.error().message;
  EXPECT_EQ(request->root, "main.tex");
  EXPECT_EQ(request->engine, "xelatex");
  ASSERT_EQ(request->overlays.size(), 1u);
  EXPECT_EQ(request->overlays[0].path, "a.tex");
  EXPECT_FALSE(request->draft);
}

TEST(Decode, VariantsListTheAllowedNames) {
  struct Case {
    std::vector<std::string_view> variants;
    const char* json;
    const char* message;
  };
  // The wording follows the number of names: one stands alone, two are joined by "or", and three
  // are listed after "one of".
  const Case cases[] = {
      {{"pdflatex", "xelatex", "lualatex"}, R"("latex")",
       "unknown variant `latex`, expected one of `pdflatex`, `xelatex`, `lualatex`"},
      {{"ours", "theirs"}, R"("both")", "unknown variant `both`, expected `ours` or `theirs`"},
      {{"only"}, R"("x")", "unknown variant `x`, expected `only`"},
      {{"a", "b"}, R"(3)", "invalid type: integer `3`, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      vask::decode_variant(*vask::parse_json(c.json), c.variants);
      // Reached only if nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const vask::DecodeFailure& failure) {
      EXPECT_EQ(failure.message, c.message);
    }
  }
  // The result is the position in the list counted from 0, so the second name gives 1.
  EXPECT_EQ(vask::decode_variant(Json("xelatex"), {"pdflatex", "xelatex"}), 1u);
}

TEST(Decode, SyntaxErrorsInDocumentsCarryTheirPosition) {
  struct Case {
    const char* text;
    const char* suffix;
  };
  const Case cases[] = {
      {"{\n  \"a\": tru\n}", " at line 2 column 10"},
      {"", " at line 1 column 0"},
      {"{\"a\": 1,}", " at line 1 column 9"},
      {"[1, 2", " at line 1 column 5"},
      {"\"\xff\"", " at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = vask::parse_json(c.text);
    ASSERT_FALSE(parsed.ok());
    const auto& message = parsed.error().message;
    // Keeps the subtraction below from wrapping round when a message is shorter than the suffix.
    ASSERT_GE(message.size(), std::string(c.suffix).size());
    EXPECT_EQ(message.substr(message.size() - std::string(c.suffix).size()), c.suffix) << message;
  }
}

// Objects need a value inside, so the innermost one gets 1 by default: depth 2 gives
// {"a":{"a":1}}. Each object level opens with five characters, which the columns below rely on.
std::string nested(std::size_t depth, char open, char close, std::string_view inside = "") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"a\":") : std::string(1, open);
  text += inside.empty() ? (open == '{' ? "1" : "") : inside;
  text.append(depth, close);
  return text;
}

TEST(Decode, NestingStopsAtTheLimitInReadingAndWriting) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: parses
  };
  // The column is that of the bracket that goes one too deep. For objects that is 128 times 5 plus
  // 1, or 641. After the line break the outer object already counts as one level, so the 128th
  // array is the one refused. The 100,000 arrays stop at the same column as 129, so reading never
  // goes deeper than the limit.
  const Case cases[] = {
      {"128 arrays", nested(128, '[', ']'), ""},
      {"129 arrays", nested(129, '[', ']'), "recursion limit exceeded at line 1 column 129"},
      {"128 objects", nested(128, '{', '}'), ""},
      {"129 objects", nested(129, '{', '}'), "recursion limit exceeded at line 1 column 641"},
      {"100,000 arrays", nested(100000, '[', ']'), "recursion limit exceeded at line 1 column 129"},
      {"brackets inside strings don't count", "[\"" + std::string(200, '[') + "\"," + nested(127, '[', ']') + "]",
       ""},
      {"after a line break", "{\"payload\":\n" + nested(128, '[', ']') + "}",
       "recursion limit exceeded at line 2 column 128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = vask::parse_json(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error().message;
      EXPECT_LE(vask::json_depth(*parsed), vask::kJsonDepthLimit);
      const auto written = vask::write_json(*parsed);
      ASSERT_TRUE(written.ok());
      // Whatever can be read can also be written, and reads back as the same value.
      EXPECT_EQ(vask::parse_json(*written).value(), *parsed);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message, c.error);
    }
  }
  // A value built in the program deeper than the limit is never written.
  Json deep = Json::array();
  // Starts from an empty array, which is one level deep, so 200 wraps make 201.
  for (int i = 0; i < 200; ++i) deep = Json::array({std::move(deep)});
  EXPECT_EQ(vask::json_depth(deep), 201u);
  const auto refused = vask::write_json(deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
  EXPECT_EQ(vask::json_depth(Json(5)), 0u);
  // The longest way down is the outer object, the array, the object in it and the empty array:
  // four levels. Plain values add none.
  EXPECT_EQ(vask::json_depth(Json::parse(R"({"a":[1,{"b":[]}],"c":{}})")), 4u);
}

// Unlike a record, which refuses a repeated key, a map accepts it and keeps the first value, here
// 1.
TEST(Decode, MapsKeepTheFirstOfDuplicateKeys) {
  auto parsed = vask::parse_json(R"({"a": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(parsed.ok());
  auto map = vask::decode<std::map<std::string, int>>(*parsed);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("a"), 1);
}

}  // namespace
