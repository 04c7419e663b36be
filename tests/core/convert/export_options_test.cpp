/*
 * Pins down how export options are read from JSON and how an export result is written back.
 * Options may come as an object with named fields or as an array with the same values by position,
 * and both must decode alike. Further tests fix the defaults, the wording of refusals and the key
 * order of the result.
 */
#include <gtest/gtest.h>

#include "core/convert/export_options.hpp"

namespace vask {
namespace {

// A refusal is recorded as a test failure, and default options are returned so that the caller can
// go on without touching a missing value.
ExportOptions decoded(const char* text) {
  auto options = deserialize_export_options(Json::parse(text));
  EXPECT_TRUE(options.ok()) << text << ": " << (options.ok() ? "" : options.error().message);
  return options.ok() ? *options : ExportOptions{};
}

TEST(DeserializeExportOptions, FormatAloneTakesEveryDefault) {
  // A missing field, a null and an array that ends early all mean the default. The unknown key
  // "theme" is ignored.
  for (const char* text : {R"({"format":"docx"})", R"(["docx"])",
                           R"({"format":"docx","fontSize":null,"font":null,"referenceDoc":null,"theme":"dark"})"}) {
    SCOPED_TRACE(text);
    const auto options = decoded(text);
    EXPECT_EQ(options.format, ExportFormat::docx);
    EXPECT_FALSE(options.number_sections);
    EXPECT_FALSE(options.toc);
    EXPECT_EQ(options.citations, CitationStyle::authorYear);
    EXPECT_EQ(options.math, MathMode::mathjax);
    EXPECT_EQ(options.flavor, MarkdownFlavor::pandoc);
    EXPECT_FALSE(options.keep_citation_keys);
    EXPECT_EQ(options.reference_doc, std::nullopt);
    EXPECT_EQ(options.font, std::nullopt);
    EXPECT_EQ(options.font_size, std::nullopt);
    EXPECT_TRUE(options.rasters.empty());
    EXPECT_EQ(options.fallback_title, std::nullopt);
  }
}

TEST(DeserializeExportOptions, ReadsEveryFieldInBothForms) {
  const char* object =
      R"({"format":"markdown","numberSections":true,"toc":true,"citations":"alphabetic","math":"mathml",)"
      R"("flavor":"github","keepCitationKeys":true,"referenceDoc":"styles/ref.docx","font":"Fira Sans",)"
      R"("fontSize":10.5,"rasters":{"figs/a.pdf":"/c/staged-1-0/a.png"},"fallbackTitle":"Thesis"})";
  // Twelve values in the same order as the fields of the object above; the position alone decides
  // which option each one sets.
  const char* array =
      R"(["markdown",true,true,"alphabetic","mathml","github",true,"styles/ref.docx","Fira Sans",10.5,)"
      R"({"figs/a.pdf":"/c/staged-1-0/a.png"},"Thesis"])";
  for (const char* text : {object, array}) {
    SCOPED_TRACE(text);
    const auto options = decoded(text);
    EXPECT_EQ(options.format, ExportFormat::markdown);
    EXPECT_TRUE(options.number_sections && options.toc && options.keep_citation_keys);
    EXPECT_EQ(options.citations, CitationStyle::alphabetic);
    EXPECT_EQ(options.math, MathMode::mathml);
    EXPECT_EQ(options.flavor, MarkdownFlavor::github);
    EXPECT_EQ(options.reference_doc, "styles/ref.docx");
    EXPECT_EQ(options.font, "Fira Sans");
    // 10.5 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(options.font_size, 10.5F);
    EXPECT_EQ(options.rasters.at("figs/a.pdf"), "/c/staged-1-0/a.png");
    EXPECT_EQ(options.fallback_title, "Thesis");
  }
  // A whole number is accepted as a font size as well.
  EXPECT_EQ(decoded(R"({"format":"html","fontSize":12})").font_size, 12.0F);
}

TEST(DeserializeExportOptions, RefusesWithTheDecodersWords) {
  struct Case {
    const char* text;
    std::string message;
  };
  // Only the format is required, and values aren't converted: "yes" is no boolean and "11" no
  // number. An array may hold 1 to 12 values, so the empty one and the one with 13 are refused by
  // length. A bare string is neither of the two accepted forms.
  const Case cases[] = {
      {R"({"toc":true})", "missing field `format`"},
      {R"({"format":"pdf"})", "unknown variant `pdf`, expected one of `docx`, `markdown`, `html`, `epub`"},
      {R"({"format":"docx","citations":"harvard2"})", "unknown variant `harvard2`"},
      {R"({"format":"docx","toc":"yes"})", "invalid type"},
      {R"({"format":"docx","fontSize":"11"})", "invalid type"},
      {R"({"format":"docx","rasters":{"a":1}})", "invalid type"},
      {R"([])", "invalid length 0"},
      {R"(["docx",false,false,"apa","mathjax","pandoc",false,null,null,null,{},null,1])", "invalid length 13"},
      {R"("docx")", "invalid type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto options = deserialize_export_options(Json::parse(c.text));
    ASSERT_FALSE(options.ok());
    // Looks for the words anywhere in the message, which may say more than the case lists.
    EXPECT_NE(options.error().message.find(c.message), std::string::npos) << options.error().message;
  }
}

TEST(ExportResultJson, HasOutputThenNotes) {
  // Comparing the dumped text, not the parsed values, is what fixes the order of the keys.
  EXPECT_EQ(export_result_json({"/o/a.docx", {"One."}}).dump(), R"({"output":"/o/a.docx","notes":["One."]})");
}

}  // namespace
}  // namespace vask
