/*
 * Builds tiny .docx files and checks the notes that tell a user what a conversion will leave out.
 * Each case lists the zip parts to write and the exact notes expected, in order. Files that can't
 * be read as such an archive give no notes rather than an error.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/convert/docx_inspect.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Notes = std::vector<std::string>;
using Parts = std::vector<std::pair<std::string, std::string>>;

// A hand-made .docx: only the named parts, zipped.
fs::path zip_parts(const TempFolder& folder, const std::string& name, const Parts& parts) {
  // Name, type and size are set before the header is written, as the zip writer takes them from
  // there. The zip directory is written on closing, so the file is complete only when the path is
  // returned.
  const fs::path path = folder.path() / name;
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_open_filename(writer, path.c_str());
  for (const auto& [entry_name, text] : parts) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, entry_name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, text.data(), text.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return path;
}

// Leaves out the XML declaration and namespaces; the inspection must find its tags without them.
std::string body(const std::string& inner) { return "<w:document><w:body>" + inner + "</w:body></w:document>"; }

TEST(InspectDocx, NamesWhatPandocDropsSilently) {
  TempFolder folder;
  struct Case {
    const char* name;
    Parts parts;
    Notes notes;
  };
  const std::string text_run = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
  // Comments come first, then tracked changes, charts and SmartArt, with wording that follows the
  // count. Insertions and deletions share one note. A header matters only if it holds text: an
  // empty one or a lone tab gives nothing, but header2 counts even with no main document. One
  // invalid UTF-8 byte in the main text suppresses its notes, though a comment reference is there.
  const Case cases[] = {
      {"plain", {{"word/document.xml", body(text_run)}, {"word/header1.xml", "<w:hdr></w:hdr>"}}, {}},
      {"one comment and a deletion",
       {{"word/document.xml", body("<w:commentReference w:id=\"0\"/><w:del w:id=\"1\">" + text_run + "</w:del>")}},
       {"1 comment from Word is left out.", "Tracked changes are accepted as they stand."}},
      {"three comments",
       {{"word/document.xml",
         body("<w:commentReference w:id=\"0\"/><w:commentReference w:id=\"1\"/><w:commentReference w:id=\"2\"/>")}},
       {"3 comments from Word are left out."}},
      {"chart, SmartArt and an insertion",
       {{"word/document.xml",
         body("<w:ins w:id=\"4\"/><c:chart r:id=\"rId5\"/><dgm:relIds r:dm=\"a\"/><dgm:relIds r:dm=\"b\"/>")}},
       {"Tracked changes are accepted as they stand.",
        "1 chart is left out because Word keeps it as data, not as images.", "2 SmartArt graphics are left out."}},
      {"two charts", {{"word/document.xml", body("<c:chart r:id=\"1\"/><c:chart r:id=\"2\"/>")}},
       {"2 charts are left out because Word keeps them as data, not as images."}},
      {"footer with text", {{"word/document.xml", body(text_run)}, {"word/footer2.xml", "<w:ftr>" + text_run + "</w:ftr>"}},
       {"Headers and footers are left out. The layout sets its own."}},
      {"header without a main text",
       {{"word/header1.xml", "<w:hdr><w:tab/></w:hdr>"}, {"word/header2.xml", "<w:hdr>" + text_run + "</w:hdr>"}},
       {"Headers and footers are left out. The layout sets its own."}},
      {"a main text that isn't UTF-8",
       {{"word/document.xml", body("<w:commentReference/>\xff")}}, {}},
  };
  // Numbers the files d0.docx, d1.docx and so on, so each case gets an archive of its own.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inspect_docx(zip_parts(folder, "d" + std::to_string(n++) + ".docx", c.parts)), c.notes);
  }
}

TEST(InspectDocx, AFileThatIsNoArchiveGivesNoNotes) {
  TempFolder folder;
  // The text contains a tag that would count inside a real document, so the empty result shows
  // that loose text isn't searched.
  EXPECT_EQ(inspect_docx(folder.write("fake.docx", "just text <w:commentReference")), Notes{});
  EXPECT_EQ(inspect_docx(folder.path() / "missing.docx"), Notes{});
}

}  // namespace
}  // namespace vask
