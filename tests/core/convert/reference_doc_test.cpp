/*
 * Checks that build_reference_doc gives a Word template the wanted font, text size and colours,
 * and that csl_style hands out the citation styles unchanged. Two tests pack a small zip in a
 * TempFolder, pass its bytes through the rewriter and unpack the result with entries_of to compare
 * it entry by entry. Another takes the template from a real Pandoc program, which has to be
 * present next to the fixtures folder. The CSL test compares with the style files in the source
 * tree, which it also finds from VASK_FIXTURES.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "core/base/file_io.hpp"
#include "core/convert/csl.hpp"
#include "core/convert/reference_doc.hpp"
#include "tests/support/archive_writer.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Size 24 sits in docDefaults, where it must change, and 28 in Heading1, where it must stay. The
// two blues differ and only one has a themeColor beside it, so the colour rewrite can't depend on
// a single value or tag shape.
const std::string kStyles =
    R"(<w:styles><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr></w:rPrDefault>)"
    R"(</w:docDefaults><w:style w:styleId="Heading1"><w:rPr><w:color w:val="0F4761" w:themeColor="accent1"/>)"
    R"(<w:sz w:val="28"/></w:rPr></w:style><w:style w:styleId="Title"><w:color w:val="365F91"/></w:style></w:styles>)";
// One typeface is filled and the other empty, so the rewrite has to fill in an empty attribute
// value too.
const std::string kTheme =
    R"(<a:theme><a:majorFont><a:latin typeface="Calibri Light"/></a:majorFont>)"
    R"(<a:minorFont><a:latin typeface=""/></a:minorFont></a:theme>)";

struct Entry {
  std::string name;
  std::string content;
  std::int64_t mtime;
};

// Returns the entries in archive order, so tests can compare order as well as content. The reader
// reuses its entry for each header, which is why name, content and time are copied out before the
// next one is read.
std::vector<Entry> entries_of(const std::string& zip) {
  std::vector<Entry> out;
  struct archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  // libarchive reads from this buffer without copying it, so zip has to outlive the reader.
  EXPECT_EQ(archive_read_open_memory(reader, zip.data(), zip.size()), ARCHIVE_OK);
  struct archive_entry* entry = nullptr;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    std::string content(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    archive_read_data(reader, content.data(), content.size());
    out.push_back({archive_entry_pathname(entry), content, archive_entry_mtime(entry)});
  }
  archive_read_free(reader);
  return out;
}

// Untouched entries stand before and between the two that get rewritten. A rewriter that put
// changed entries at the end would therefore fail the order check.
std::string source_docx(const TempFolder& folder) {
  const fs::path path = folder.path() / "reference.docx";
  testing::write_test_archive(path, testing::ArchiveFormat::zip,
                              {{"[Content_Types].xml", "<Types/>"},
                               {"word/theme/theme1.xml", kTheme},
                               {"word/document.xml", "<w:document/>"},
                               {"word/styles.xml", kStyles}});
  return testing::read_file(path);
}

TEST(BuildReferenceDoc, RewritesSizesFontsAndColoursAndKeepsTheEntryOrder) {
  TempFolder folder;
  const std::string source = source_docx(folder);
  struct Case {
    const char* font;
    float size;
    std::string typeface;
    std::string half_points;
  };
  // Half points are twice the size, rounded and kept within 16 to 40: 10.25 gives 20.5 and so 21,
  // 5 gives 10 and so 16, 30 gives 60 and so 40. Font names lose the characters that have a
  // meaning in XML, and a name with nothing but blanks or nothing at all left becomes Cambria.
  const Case cases[] = {
      {"Fira Sans", 12.0F, "Fira Sans", "24"},  {"Cambria", 10.5F, "Cambria", "21"},
      {"Cambria", 10.25F, "Cambria", "21"},     {"Cambria", 5.0F, "Cambria", "16"},
      {"Cambria", 30.0F, "Cambria", "40"},      {"A&B <Serif>", 11.0F, "AB Serif", "22"},
      {"\"<>\"", 11.0F, "Cambria", "22"},        {"   ", 11.0F, "Cambria", "22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    auto built = build_reference_doc(source, c.font, c.size);
    ASSERT_TRUE(built.ok()) << conversion_error_text(built.error());
    const auto entries = entries_of(*built);
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "word/theme/theme1.xml", "word/document.xml",
                                               "word/styles.xml"}));
    EXPECT_EQ(entries[0].content, "<Types/>");
    EXPECT_EQ(entries[1].content, "<a:theme><a:majorFont><a:latin typeface=\"" + c.typeface +
                                      "\"/></a:majorFont><a:minorFont><a:latin typeface=\"" + c.typeface +
                                      "\"/></a:minorFont></a:theme>");
    const std::string styles = entries[3].content;
    EXPECT_NE(styles.find("<w:sz w:val=\"" + c.half_points + "\"/><w:szCs w:val=\"" + c.half_points + "\"/>"),
              std::string::npos)
        << styles;
    // The heading keeps its themeColor attribute and its own size 28; only the colour value
    // changes.
    EXPECT_NE(styles.find(R"(<w:color w:val="1D1D1B" w:themeColor="accent1"/><w:sz w:val="28"/>)"), std::string::npos);
    EXPECT_NE(styles.find(R"(<w:color w:val="1D1D1B"/>)"), std::string::npos);
    // One fixed time on the entries keeps the output independent of the clock.
    for (const auto& entry : entries) EXPECT_EQ(entry.mtime, 315532800);
  }
}

// Without an rPrDefault block the size is left alone: 11 points would be 22, yet 24 stays. The
// colour is replaced all the same.
TEST(BuildReferenceDoc, StylesWithoutDefaultsStillLoseTheirBlueAndJunkIsRefused) {
  TempFolder folder;
  const fs::path path = folder.path() / "bare.docx";
  testing::write_test_archive(path, testing::ArchiveFormat::zip,
                              {{"word/styles.xml", R"(<w:color w:val="2F5496"/><w:sz w:val="24"/>)"}});
  auto built = build_reference_doc(testing::read_file(path), "Cambria", 11.0F);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(entries_of(*built)[0].content, R"(<w:color w:val="1D1D1B"/><w:sz w:val="24"/>)");

  auto junk = build_reference_doc("not a zip at all", "Cambria", 11.0F);
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(conversion_error_text(junk.error()), "Pandoc's default Word styles couldn't be read.");
}

// The search text includes the opening quote and the blank after the tag name, so w:szCs doesn't
// match w:sz. A value without its closing quote is left as it is.
TEST(ReplaceAttributeNumber, ChangesOnlyTheFirstValue) {
  EXPECT_EQ(replace_attribute_number(R"(<w:sz w:val="24"/><w:sz w:val="24"/>)", "<w:sz w:val=\"", 22),
            R"(<w:sz w:val="22"/><w:sz w:val="24"/>)");
  EXPECT_EQ(replace_attribute_number(R"(<w:szCs w:val="24"/>)", "<w:sz w:val=\"", 22), R"(<w:szCs w:val="24"/>)");
  EXPECT_EQ(replace_attribute_number(R"(<w:sz w:val="24)", "<w:sz w:val=\"", 22), R"(<w:sz w:val="24)");
}

TEST(DefaultReferenceDoc, RewritesPandocsOwnDocument) {
  TempFolder folder;
  const PandocContext pandoc{fs::path(VASK_FIXTURES).parent_path() / "pandoc" / "bin" / "pandoc",
                             std::chrono::seconds(120), nullptr};
  auto made = default_reference_doc(pandoc, folder.path(), "Fira Sans", 12.0F);
  ASSERT_TRUE(made.ok()) << conversion_error_text(made.error());
  EXPECT_EQ(*made, folder.path() / "reference.docx");
  // The checks sit inside the loop, so an archive without a styles entry would pass unnoticed if
  // this flag weren't tested at the end.
  bool styles = false;
  for (const auto& entry : entries_of(testing::read_file(*made))) {
    if (entry.name == "word/theme/theme1.xml") EXPECT_NE(entry.content.find("typeface=\"Fira Sans\""), std::string::npos);
    if (entry.name != "word/styles.xml") continue;
    styles = true;
    // Searching from here on keeps an equal value earlier in the file from satisfying the check.
    // 12 points must show up as 24.
    const auto defaults = entry.content.find("<w:rPrDefault>");
    ASSERT_NE(defaults, std::string::npos);
    EXPECT_NE(entry.content.find("w:val=\"24\"", defaults), std::string::npos);
  }
  EXPECT_TRUE(styles);
}

TEST(CslStyle, EachStyleIsItsFileByteForByte) {
  const fs::path folder = fs::path(VASK_FIXTURES).parent_path().parent_path() / "core" / "convert" / "csl";
  // This style has no CSL file, so callers have to handle an empty result.
  EXPECT_FALSE(csl_style(CitationStyle::authorYear).has_value());
  const std::pair<CitationStyle, const char*> rows[] = {
      {CitationStyle::apa, "apa.csl"},
      {CitationStyle::chicagoAuthorDate, "chicago-author-date.csl"},
      {CitationStyle::harvard, "harvard-cite-them-right.csl"},
      {CitationStyle::numeric, "numeric.csl"},
      {CitationStyle::ieee, "ieee.csl"},
      {CitationStyle::vancouver, "nlm-citation-sequence.csl"},
      {CitationStyle::nature, "nature.csl"},
      {CitationStyle::ams, "american-mathematical-society-numeric.csl"},
      {CitationStyle::acm, "association-for-computing-machinery.csl"},
      {CitationStyle::chicagoNotes, "chicago-notes-bibliography.csl"},
      {CitationStyle::alphabetic, "american-mathematical-society-label.csl"},
      {CitationStyle::mla, "modern-language-association.csl"},
  };
  for (const auto& [style, file] : rows) {
    SCOPED_TRACE(file);
    const auto row = csl_style(style);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->file_name, file);
    EXPECT_EQ(row->style, style);
    EXPECT_EQ(row->xml, testing::read_file(folder / file));
    // Two empty texts would also compare equal above; this line rules that out.
    EXPECT_TRUE(row->xml.starts_with("<?xml"));
  }
}

}  // namespace
}  // namespace vask
