#include "apps/desktop/native/research/fetch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/http_stub.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::HttpStub;
using testing::StubAnswer;

// Reads in binary so that the bytes compare exactly. A file that can't be opened gives an empty
// string, not an error.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The image address is relative, so it has to be resolved against the page's own URL before it can
// be loaded.
const std::string kArticle = "<html><head><title>Field Notes</title><meta property=og:image content=/pic.png></head>"
                             "<body><p>One two three four five six seven eight nine ten eleven twelve thirteen "
                             "fourteen fifteen sixteen.</p></body></html>";

// The card files of a space in a temporary project, with a switch that makes writes fail.
struct Space {
  // Must be declared before cards, which is built from its path.
  testing::TempFolder temp;
  fs::path cards = temp.path() / "research";
  bool fail_writes = false;
  // The keep and swap calls in the order they came, so a test can check the sequence and the
  // token. Writes aren't recorded.
  std::vector<std::string> calls;

  // write_attachment below doesn't create folders, so research/files has to exist beforehand.
  Space() { fs::create_directories(cards / "files"); }

  // The callbacks hold a pointer to this Space, so it must outlive the returned value. They read
  // fail_writes when called, so a change counts even for callbacks made earlier.
  FetchCardFiles files() {
    FetchCardFiles f;
    // A fixed time makes the "fetched" value and the date in the saved page text predictable.
    f.now = [] { return std::string("2026-03-04T05:06:07Z"); };
    f.keep_earlier_version = [this](const ResearchSpace&, const std::string& path, const std::string&) -> Result<std::string> {
      calls.push_back("keep " + path);
      return std::string("tok1");
    };
    f.swap_fetched_version = [this](const ResearchSpace&, const std::string& path, const std::string&,
                                    const std::string& token) -> Result<Unit> {
      calls.push_back("swap " + path + " " + token);
      return Unit{};
    };
    f.write_attachment = [this](const fs::path& folder, const std::string& name, const std::string& bytes) -> Result<std::string> {
      if (fail_writes) return Result<std::string>::failure("No space left on device");
      std::ofstream(folder / "files" / name, std::ios::binary) << bytes;
      return "files/" + name;
    };
    f.write_page_text = [this](const fs::path& folder, const std::string& card, const std::string& text) -> Result<std::string> {
      if (fail_writes) return Result<std::string>::failure("No space left on device");
      // Drops the last three characters, taken to be ".md": "notes/card.md" becomes
      // "notes/card.page.md". A name shorter than that would make the subtraction wrap around.
      const std::string name = card.substr(0, card.size() - 3) + ".page.md";
      // The card may lie in a subfolder such as notes/, which nothing else creates.
      fs::create_directories((folder / name).parent_path());
      std::ofstream(folder / name) << text;
      return name;
    };
    return f;
  }
  std::string project() const { return temp.path().string(); }
};

TEST(FetchPage, WordsStatusesAndTransportFailures) {
  HttpStub stub;
  // 400, 418 and 500 have no wording of their own and show the general message with the number.
  for (int status : {401, 403, 404, 410, 429, 400, 418, 500}) stub.answer("/s" + std::to_string(status), {status, "no"});
  // A chain of redirects: /r<n> goes to /r<n-1>, /r0 is the page.
  for (int i = 1; i <= 9; ++i)
    stub.answer("/r" + std::to_string(i), {302, "", true, "Location: /r" + std::to_string(i - 1) + "\r\n"});
  stub.answer("/r0", {200, kArticle, true, "Content-Type: text/html\r\n"});
  stub.answer("/ftp", {302, "", true, "Location: ftp://127.0.0.1/x\r\n"});
  struct Case {
    std::string url;
    std::string error;  // empty: succeeds
  };
  const std::vector<Case> cases = {
      {stub.url("/s401"), "127.0.0.1 didn't allow Vask to load this page."},
      {stub.url("/s403"), "127.0.0.1 didn't allow Vask to load this page."},
      {stub.url("/s404"), "127.0.0.1 says this page doesn't exist."},
      {stub.url("/s410"), "127.0.0.1 says this page doesn't exist."},
      {stub.url("/s429"), "127.0.0.1 asked Vask to slow down. Try again later."},
      {stub.url("/s400"), "127.0.0.1 answered with an error (400)."},
      {stub.url("/s418"), "127.0.0.1 answered with an error (418)."},
      {stub.url("/s500"), "127.0.0.1 answered with an error (500)."},
      {stub.url("/r9"), "127.0.0.1 redirected too many times."},
      {stub.url("/r8"), ""},
      {"  " + stub.url("/r0") + " ", ""},
      {"example.org", "example.org isn't a web address Vask can open."},
      {"ftp://example.org/x", "ftp://example.org/x isn't a web address Vask can open."},
      {"mailto:someone@example.org", "mailto:someone@example.org isn't a web address Vask can open."},
      {"http://127.0.0.1:1/", "The connection to 127.0.0.1 failed. You might be offline."},
      {"http://www.www.nowhere.invalid/", "Vask couldn't reach nowhere.invalid. You might be offline."},
  };
  Space space;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto result = fetch_page(space.files(), space.project(), c.url, "abc", "card.md", false);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      // The result carries the address where the redirects ended, not the one asked for. The
      // spaces around the last good address are gone as well.
      EXPECT_EQ(result->url, stub.url("/r0"));
      EXPECT_EQ(result->title, "Field Notes");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
  // The address typed in was http, so it passes the first check, and the redirect to ftp fails
  // later with a different message. The part after the colon is left open.
  const auto ftp = fetch_page(space.files(), space.project(), stub.url("/ftp"), "abc", "card.md", false);
  ASSERT_FALSE(ftp.ok());
  EXPECT_TRUE(ftp.error().starts_with("127.0.0.1 couldn't be loaded: ")) << ftp.error();
}

TEST(FetchPage, WritesPreviewAndPageText) {
  HttpStub stub;
  stub.answer("/page", {200, kArticle, true, "Content-Type: text/html; charset=utf-8\r\n"});
  stub.answer("/pic.png", {200, "PNGDATA", true, "Content-Type: image/png\r\n"});
  Space space;
  // Left over from an earlier fetch with another image type. The new preview is a .png, so writing
  // it doesn't replace this file and it has to be removed separately.
  std::ofstream(space.cards / "files" / "abc-preview.jpg") << "old jpeg";
  const auto result = fetch_page(space.files(), space.project(), stub.url("/page"), "abc", "notes/card.md", false);
  ASSERT_TRUE(result.ok()) << result.error();
  // Compares the whole text, so the order of the fields counts too. A missing description and an
  // unused "replaced" are written as null, not left out.
  EXPECT_EQ(result_json(*result),
            R"({"url":")" + stub.url("/page") +
                R"(","title":"Field Notes","description":null,"site":"127.0.0.1","image":"files/abc-preview.png",)"
                R"("page":"notes/card.page.md","fetched":"2026-03-04T05:06:07Z","replaced":null})");
  EXPECT_EQ(read(space.cards / "files" / "abc-preview.png"), "PNGDATA");
  EXPECT_FALSE(fs::exists(space.cards / "files" / "abc-preview.jpg"));
  // The saved text opens with the title, the source address and the day part of the fixed time;
  // the article follows.
  EXPECT_TRUE(read(space.cards / "notes/card.page.md").starts_with("# Field Notes\n\nSaved from <" + stub.url("/page") +
                                                                  "> on 2026-03-04.\n\nOne two"))
      << read(space.cards / "notes/card.page.md");
}

TEST(FetchPage, ImagesAndOtherFilesAreNotReadAsPages) {
  HttpStub stub;
  stub.answer("/a%20photo.png", {200, "IMG", true, "Content-Type: image/png\r\n"});
  stub.answer("/paper.pdf", {200, "%PDF-1.7", true, "Content-Type: application/pdf\r\n"});
  Space space;
  const auto image = fetch_page(space.files(), space.project(), stub.url("/a%20photo.png"), "img1", "i.md", false);
  ASSERT_TRUE(image.ok()) << image.error();
  // An image has no title of its own, so the last part of the URL is used, with %20 decoded to a
  // space.
  EXPECT_EQ(image->title, "a photo.png");
  EXPECT_EQ(image->image, "files/img1-preview.png");
  EXPECT_EQ(image->page, std::nullopt);
  // One fetch, two requests: the address is loaded once to learn what it is and once more as the
  // preview image.
  EXPECT_EQ(stub.requests().size(), 2u);
  const auto pdf = fetch_page(space.files(), space.project(), stub.url("/paper.pdf"), "pdf1", "p.md", false);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  EXPECT_EQ(pdf->title, "paper.pdf");
  EXPECT_EQ(pdf->site, "127.0.0.1");
  // A PDF gives the card a title and a site but no preview and no page text.
  EXPECT_EQ(pdf->image, std::nullopt);
  EXPECT_EQ(pdf->page, std::nullopt);
}

TEST(FetchPage, ImageSizeLimit) {
  HttpStub stub;
  // 8 * 1024 * 1024 bytes. A body of exactly this size is kept and one more byte is refused.
  const std::size_t limit = 8388608;
  stub.answer("/exact.png", {200, std::string(limit, 'x'), true, "Content-Type: image/png\r\n"});
  // Has the same body as /declared.png and differs in the flag alone; both ways of sending an
  // oversized image must be refused.
  stub.answer("/over.png", {200, std::string(limit + 1, 'x'), false, "Content-Type: image/png\r\n"});
  stub.answer("/declared.png", {200, std::string(limit + 1, 'x'), true, "Content-Type: image/png\r\n"});
  stub.answer("/empty.png", {200, "", true, "Content-Type: image/png\r\n"});
  // Neither the type nor the name says that this is an image, so it is refused.
  stub.answer("/noext", {200, "x", true, "Content-Type: application/octet-stream\r\n"});
  // Without a content type the extension decides, and it is read from the path, before the "?".
  stub.answer("/byname.webp?x=1", {200, "x", true, ""});
  // An image type doesn't help when the status is an error.
  stub.answer("/missing.png", {404, "x", true, "Content-Type: image/png\r\n"});
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/exact.png", true}, {"/over.png", false}, {"/declared.png", false}, {"/empty.png", false},
      {"/noext", false},    {"/byname.webp?x=1", true}, {"/missing.png", false}};
  for (const auto& [path, kept] : cases) {
    SCOPED_TRACE(path);
    const auto image = download_image(stub.url(path), {});
    EXPECT_EQ(image.has_value(), kept);
  }
}

TEST(FetchPage, DecodesCharsets) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string content_type;
    std::string text;
  };
  // The 4100 spaces push the declaration past the first 4096 bytes, where it is no longer looked
  // for. The final byte 0x93 is then read as UTF-8, where it can't stand alone, and becomes the
  // replacement character.
  const std::string late = std::string(4100, ' ') + "<meta charset=windows-1252>\x93";
  // A Latin-1 label is not taken literally. Bytes that are valid UTF-8 stay as they are, so C3 A9
  // remains one é; otherwise they are read as windows-1252, so 0x93 becomes a curly quote. The
  // unassigned bytes 0x81 and 0x8D map to the code points with the same numbers instead of being
  // lost.
  const std::vector<Case> cases = {
      {"latin1 label on valid UTF-8", "caf\xC3\xA9", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"latin1 label on 1252 quotes", "\x93q\x94", "text/html; charset=ISO-8859-1", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"quoted label", "\x80", "text/html; charset=\"windows-1252\"", "\xE2\x82\xAC"},
      {"unassigned 1252 bytes", "\x81\x8D", "text/html; charset=cp1252", "\xC2\x81\xC2\x8D"},
      {"declared in the page", "<meta charset='windows-1252'>\xE9", "text/html", "<meta charset='windows-1252'>\xC3\xA9"},
      {"declaration after 4096 bytes ignored", late, "text/html", late.substr(0, late.size() - 1) + "\xEF\xBF\xBD"},
      {"other labels read as UTF-8", "\x82\xA0", "text/html; charset=Shift_JIS", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_page(c.bytes, c.content_type), c.text) << c.name;
}

TEST(FetchPage, CardChecksAndFailedWrites) {
  HttpStub stub;
  stub.answer("/page", {200, kArticle, true, "Content-Type: text/html\r\n"});
  stub.answer("/pic.png", {200, "PNG", true, "Content-Type: image/png\r\n"});
  Space space;
  struct Case {
    std::string id, path, error;
  };
  // The id and path become parts of file names, so a slash in the id, a path that leaves the
  // folder, an absolute path and a wrong extension are refused. The empty id leaves a message that
  // starts with a space.
  const std::vector<Case> cases = {
      {"a/b", "card.md", "a/b isn't a card id."},
      {"", "card.md", " isn't a card id."},
      {"abc", "../outside.md", "../outside.md isn't a card file in research/."},
      {"abc", "/etc/card.md", "/etc/card.md isn't a card file in research/."},
      {"abc", "card.txt", "card.txt isn't a card file in research/."},
  };
  for (const auto& c : cases) {
    const auto result = fetch_page(space.files(), space.project(), stub.url("/page"), c.id, c.path, false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  // Refused cards must not reach the callbacks that keep or swap a version.
  EXPECT_TRUE(space.calls.empty());
  // The network failure is reported before a bad id.
  const auto offline = fetch_page(space.files(), space.project(), "http://127.0.0.1:1/", "a/b", "card.md", false);
  EXPECT_EQ(offline.error(), "The connection to 127.0.0.1 failed. You might be offline.");

  std::ofstream(space.cards / "files" / "abc-preview.jpg") << "old";
  space.fail_writes = true;
  const auto failed = fetch_page(space.files(), space.project(), stub.url("/page"), "abc", "card.md", true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No space left on device");
  // The earlier version is kept before anything is written, and its token goes on to the swap even
  // though the write failed.
  EXPECT_EQ(space.calls, (std::vector<std::string>{"keep card.md", "swap card.md tok1"}));
  // The old preview may be deleted only once a new one is written; otherwise a full disk would
  // cost the card its image.
  EXPECT_EQ(read(space.cards / "files" / "abc-preview.jpg"), "old");

  space.fail_writes = false;
  const auto replaced = fetch_page(space.files(), space.project(), stub.url("/page"), "abc", "card.md", true);
  ASSERT_TRUE(replaced.ok());
  // The token from keep_earlier_version is handed back to the caller. Without the last argument
  // set to true, "replaced" stays null, as in the preview test.
  EXPECT_EQ(replaced->replaced, "tok1");
  const auto missing_space = fetch_page(space.files(), space.project() + "/nope", stub.url("/page"), "abc", "card.md", false);
  EXPECT_EQ(missing_space.error(), space.project() + "/nope: No such file or directory");
}

TEST(FetchPage, UrlFileName) {
  // The query and fragment are dropped and escapes are decoded. A trailing slash is skipped, so
  // "/dir/" gives "dir", while a bare "/" gives no name. The escape %FF isn't valid UTF-8 and
  // becomes the replacement character, so the rest of the name survives.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://e.org/a/b%20c.png?x=1#y", "b c.png"}, {"https://e.org/dir/", "dir"}, {"https://e.org/", std::nullopt},
      {"https://e.org/%FF.png", "\xEF\xBF\xBD.png"}, {"not a url", std::nullopt}};
  for (const auto& [url, name] : cases) EXPECT_EQ(url_file_name(url), name) << url;
}

}  // namespace
}  // namespace vask
