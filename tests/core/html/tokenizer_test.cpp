/*
 * Checks the HTML tokenizer against parse5 by running both over the same inputs and comparing
 * their tokens as JSON. The inputs go through a file to a Node script, whose output is one list of
 * tokens per input in the same order. RecordingSink builds the same form from the tokenizer's
 * callbacks, so the test needs node on the path.
 */
#include "core/html/tokenizer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using nlohmann::json;

// Writes tokens as the parse5 script does, with the content states the script chooses.
class RecordingSink final : public HtmlSink {
 public:
  json tokens = json::array();
  // The returned value tells the tokenizer how to read what follows the tag. The tokenizer leaves
  // this choice to the sink, so these names must match the ones the script uses.
  HtmlContent start_tag(std::string_view name, const std::vector<HtmlAttribute>& attributes, bool self_closing) override {
    json attrs = json::array();
    for (const auto& a : attributes) attrs.push_back({a.name, a.value});
    tokens.push_back({"start", name, attrs, self_closing});
    if (name == "script") return HtmlContent::script_data;
    if (name == "style" || name == "xmp") return HtmlContent::raw_text;
    if (name == "title" || name == "textarea") return HtmlContent::escapable_raw_text;
    if (name == "plaintext") return HtmlContent::plain_text;
    return HtmlContent::normal;
  }
  void end_tag(std::string_view name) override { tokens.push_back({"end", name}); }
  void text(std::string_view characters) override {
    // Joins neighbouring pieces of text into one token, so the result doesn't depend on where the
    // tokenizer splits its text.
    if (!tokens.empty() && tokens.back()[0] == "text")
      tokens.back()[1] = tokens.back()[1].get<std::string>() + std::string(characters);
    else
      tokens.push_back({"text", characters});
  }
};

// Inputs must be valid UTF-8, since dump throws on anything else. The one with NUL bytes gives its
// length, 24, because a plain literal would end at the first NUL.
const std::vector<std::string> kTrickyInputs = {
    "<p class=a id='b' data-x=\"c\">Hi &amp; bye</p>",
    "<P CLASS=Up>Mixed</P>",
    "<a href=x?a=1&b=2&copy=3&notit;&copy;>",
    "&notit; &notin; &amp &ampx &#65;&#x42;&#X43 &#0; &#x110000; &#xD800; &#128; &#x9F; &#;",
    "<div a=1 a=2 b>dup</div>",
    "<img src=a.png/><br/><input disabled value=\"x\">",
    "<script>if (a < b && c > d) { document.write('</div>'); }</script>tail",
    "<script><!-- document.write('<script>x</script>'); --></script>after",
    "<script><!--<script></script>-->still</script>out",
    "<style>p > a { content: '</p>'; }</style><p>x</p>",
    "<title>A &amp; B <b>not bold</b></title>",
    "<textarea></TEXTAREA >x",
    "<!-- a comment -- with dashes --!> <p>after</p>",
    "<!--> <!---> <!-- ok --> text",
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"x>y\">body",
    "<?xml version=\"1.0\"?><p>x</p>",
    "<![CDATA[ hidden ]]>shown",
    "</ >a</>b</3>c",
    "a < b and c <3 d",
    "<a b='x'c=d>",
    "<a =b>",
    std::string("<a\0b c\0d='\0'>\0text</a\0b>", 24),
    "<plaintext></plaintext><p>",
    "line\r\nbreak\rcr",
    "\xEF\xBB\xBF<p>bom</p>",
    "<p>unterminated <a href='x",
    "<p title=\"&lt;&quot;&gt;\">&NotEqualTilde;&CounterClockwiseContourIntegral;</p>",
    "<xmp><b>raw</b></xmp>",
    "<script>a<!--b<script>c</script>d-->e</script>f",
    "<script>x</scriptx></script>y",
    "<div>caf\xC3\xA9 \xE2\x80\x94 &eacute</div>",
};

TEST(HtmlTokenizer, MatchesParse5OnTrickyInputs) {
  testing::TempFolder temp;
  const auto input_file = temp.path() / "inputs.json";
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // node reads it.
  std::ofstream(input_file) << json(kTrickyInputs).dump();
  const std::string script = std::string(VASK_FIXTURES) + "/../core/html/parse5-tokens.mjs";
  const std::string command = "node '" + script + "' < '" + input_file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Checked before parsing, so a missing node or a failing script shows up as such and not as a
  // JSON error.
  ASSERT_EQ(::pclose(pipe), 0) << output;
  const json expected = json::parse(output);
  // Stops here on a different count, as the loop indexes both lists together.
  ASSERT_EQ(expected.size(), kTrickyInputs.size());
  for (std::size_t i = 0; i < kTrickyInputs.size(); ++i) {
    SCOPED_TRACE(kTrickyInputs[i]);
    RecordingSink sink;
    tokenize_html(kTrickyInputs[i], sink);
    EXPECT_EQ(sink.tokens.dump(), expected[i].dump());
  }
}

}  // namespace
}  // namespace vask
