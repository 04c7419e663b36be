/*
 * Exercises the PDF export and print commands, and the header and path checks beneath them, on
 * real files in a temporary folder. A request enters through the command table with bytes and
 * headers; the body is judged first, then the decoded header, then the path, and a file is written
 * after that. The export writes under a temporary name beside the destination and renames it into
 * place, so tests compare the folder listing as well as the bytes.
 */
#include "apps/desktop/native/build/pdf_output.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

const std::string kPdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n";

class PdfOutput : public ::testing::Test {
 protected:
  PdfOutput() : app_(temp_.path()), states_(std::nullopt, std::nullopt) { register_pdf_output_commands(table_); }

  Answer raw(std::string_view name, std::string body, Headers headers) {
    return testing::call_raw_command(table_, app_, states_, name, Bytes(body.begin(), body.end()), std::move(headers));
  }
  // Uses EXPECT because ASSERT can't return from a function that has a result. An answer of the
  // wrong kind is still turned into text, so the caller's comparison can show what came back.
  std::string failure(const Answer& answer) {
    EXPECT_EQ(answer.kind, Answer::Kind::failure) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }
  std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted to compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // app_ is built from temp_.path(), so temp_ must stay declared before it.
  TempFolder temp_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

TEST(HeaderText, DecodesPercentEscapesStrictly) {
  struct Case {
    std::string value;
    std::string expected;  // the text, or the error message
    bool ok;
  };
  // Two checks with two messages. The raw value must be tabs and printable ASCII, so a newline or
  // an unescaped é fails before any decoding. The decoded text must be whole: an escape cut short,
  // digits that aren't hexadecimal, a lone %C3 that begins a UTF-8 character without ending it,
  // and a NUL are invalid. Hex digits count in either case, and a plus stays a plus.
  const Case cases[] = {
      {"/home/u/My%20Paper.pdf", "/home/u/My Paper.pdf", true},
      {"/home/u/%C3%a9t%C3%A9.pdf", "/home/u/\xC3\xA9t\xC3\xA9.pdf", true},
      {"a+b\tc", "a+b\tc", true},
      {"", "", true},
      {"/home/u/\xC3\xA9.pdf", "failed to convert header to a str", false},
      {"line\nbreak", "failed to convert header to a str", false},
      {"/home/u/out.pdf%2", "invalid destination", false},
      {"/home/u/out.pdf%", "invalid destination", false},
      {"/home/u/%zz.pdf", "invalid destination", false},
      {"/home/u/%C3.pdf", "invalid destination", false},
      {"/home/u/.bashrc%00.pdf", "invalid destination", false},
      {"%00", "invalid destination", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Stored as Destination and asked for as destination, so the lookup has to ignore case.
    auto text = header_text({{"Destination", c.value}}, "destination");
    ASSERT_EQ(static_cast<bool>(text), c.ok);
    EXPECT_EQ(c.ok ? *text : text.error().message, c.expected);
  }
  auto missing = header_text({{"title", "x"}}, "destination");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing destination");
}

TEST(PdfDestination, AcceptsAbsolutePathsOfPdfFilesOnly) {
  // The extension counts in any letter case but must end the last path component and follow a
  // name: /home/u/.pdf has no name before it, and in /home/u.pdf/out it belongs to the folder.
  const std::pair<std::string, bool> cases[] = {
      {"/home/u/out.pdf", true},     {"/home/u/out.PDF", true},      {"/home/u/a.b.Pdf", true},
      {"/home/u/out.pdf.bak", false}, {"/home/u/.pdf", false},       {"/home/u/out", false},
      {"out.pdf", false},             {"/home/u/out.pdf/", false},   {"/home/u.pdf/out", false},
  };
  for (const auto& [path, accepted] : cases) {
    SCOPED_TRACE(path);
    const auto error = pdf_destination_error(path);
    if (accepted)
      EXPECT_EQ(error, std::nullopt);
    else
      EXPECT_EQ(error, path + " isn't a PDF file path.");
  }
}

TEST_F(PdfOutput, ExportReplacesTheDestinationInOneRename) {
  const fs::path out = temp_.write("out/Paper.pdf", "old bytes");
  const Answer answer = raw("export_pdf", kPdf, {{"destination", "/" + out.lexically_relative("/").string()}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(read_file(out), kPdf);
  // A lone Paper.pdf means that the temporary name is gone too.
  EXPECT_EQ(folder_names(out.parent_path()), std::vector<std::string>{"Paper.pdf"});
}

TEST_F(PdfOutput, ExportNeverWritesThroughWhatLiesAtItsTemporaryName) {
  const fs::path out = temp_.write("out/Paper.pdf", "old bytes");
  const fs::path other = temp_.write("other.txt", "the user's other file");
  // Opening this name for plain writing would follow the link and overwrite other.txt, so the
  // export has to replace the link itself.
  fs::create_symlink(other, temp_.path() / "out" / ".Paper.pdf.exporting");
  const Answer answer = raw("export_pdf", kPdf, {{"destination", out.string()}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(read_file(out), kPdf);
  EXPECT_EQ(read_file(other), "the user's other file");
  EXPECT_EQ(folder_names(out.parent_path()), std::vector<std::string>{"Paper.pdf"});

  // A NUL would have cut the path at "Paper" and written there.
  const fs::path cut = temp_.path() / "out" / "Notes";
  EXPECT_EQ(failure(raw("export_pdf", kPdf, {{"destination", cut.string() + "%00.pdf"}})), "invalid destination");
  EXPECT_FALSE(fs::exists(cut));
}

TEST_F(PdfOutput, ExportDecodesTheDestinationHeader) {
  const fs::path folder = temp_.folder("out");
  const Answer answer = raw("export_pdf", kPdf, {{"destination", folder.string() + "/My%20%C3%A9t%C3%A9.pdf"}});
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(read_file(folder / "My \xC3\xA9t\xC3\xA9.pdf"), kPdf);
}

TEST_F(PdfOutput, FailedExportsLeaveNoTemporaryFileAndTheDestinationUnchanged) {
  const fs::path folder = temp_.folder("out");
  // The parent folder doesn't exist, so nothing can be written. The message names the destination
  // and not the temporary file.
  const std::string missing = (folder / "gone" / "Paper.pdf").string();
  EXPECT_EQ(failure(raw("export_pdf", kPdf, {{"destination", missing}})),
            missing + ": No such file or directory (os error 2)");

  // A folder in the destination's place: the write succeeds, the rename cannot.
  const fs::path taken = temp_.folder("out/Taken.pdf");
  temp_.write("out/Taken.pdf/inside", "kept");
  EXPECT_EQ(failure(raw("export_pdf", kPdf, {{"destination", taken.string()}})),
            taken.string() + ": Is a directory (os error 21)");
  EXPECT_EQ(read_file(taken / "inside"), "kept");
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"Taken.pdf"});
}

TEST_F(PdfOutput, RefusalsComeBodyFirstThenHeaderThenPath) {
  const std::string noPdf = "The preview has no PDF to use.";
  struct Case {
    std::string name;
    std::string body;
    Headers headers;
    std::string expected;
  };
  const std::string good = temp_.path().string() + "/x.pdf";
  // The row with a bad body and a bad header fixes the order: both checks would fail, and the
  // answer is the one about the body.
  const Case cases[] = {
      {"empty body", "", {{"destination", good}}, noPdf},
      {"three bytes", "%PD", {{"destination", good}}, noPdf},
      {"other bytes", "GIF89a", {{"destination", good}}, noPdf},
      {"bad body and bad header", "nope", {{"destination", "%"}}, noPdf},
      {"no header", kPdf, {}, "missing destination"},
      {"raw non-ASCII header", kPdf, {{"destination", "/tmp/\xC3\xA9.pdf"}}, "failed to convert header to a str"},
      {"not a PDF path", kPdf, {{"destination", "/tmp/out.txt"}}, "/tmp/out.txt isn't a PDF file path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(raw("export_pdf", c.body, c.headers)), c.expected);
  }
  // A JSON call carries arguments in place of bytes, so it counts as having no PDF even though its
  // destination is valid.
  const Answer json = testing::call_command(table_, app_, states_, "export_pdf", Json{{"destination", good}});
  EXPECT_EQ(failure(json), noPdf);
  EXPECT_FALSE(fs::exists(good));
}

TEST_F(PdfOutput, PrintingAnswersThatItIsUnavailable) {
  const std::string unavailable(kPrintingUnavailable);
  EXPECT_EQ(failure(raw("print_pdf", kPdf, {})), unavailable);
  EXPECT_EQ(failure(raw("print_pdf", kPdf, {{"title", "Paper%20one"}})), unavailable);
  // A title that can't be decoded gets no error of its own, whereas a bad body is still reported
  // before the refusal.
  EXPECT_EQ(failure(raw("print_pdf", kPdf, {{"title", "%"}})), unavailable);
  EXPECT_EQ(failure(raw("print_pdf", "%PD", {})), "The preview has no PDF to use.");
}

// An application that drops main-thread work without running it, as one shutting down does.
class DroppingApp : public testing::FakeApp {
 public:
  using FakeApp::FakeApp;
  // The unnamed parameter is destroyed when the call returns, and with it whatever the work
  // captured to send its answer, which leaves the waiting command with a closed channel.
  void run_on_main(std::function<void()>) override {}
};

TEST_F(PdfOutput, APrintRequestDroppedUnansweredSaysTheChannelClosed) {
  DroppingApp dropping(temp_.path());
  const Answer answer = testing::call_raw_command(table_, dropping, states_, "print_pdf", Bytes(kPdf.begin(), kPdf.end()), {});
  EXPECT_EQ(failure(answer), "receiving on a closed channel");
}

}  // namespace
}  // namespace vask::app
