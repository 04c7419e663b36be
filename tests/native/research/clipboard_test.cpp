/*
 * Checks what is read from the clipboard and in which order: files first, then text, then an
 * image. ClipboardFake serves preset content, and a temporary folder supplies real files for the
 * URI lists to point at. The small helpers for decoding URIs and cutting text are tested by
 * themselves, as is the PNG made from raw pixels.
 */
#include "apps/desktop/native/research/clipboard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace vask::app;

// A clipboard with whatever a case puts on it; `closed` makes every read fail.
class ClipboardFake : public AppHandle {
 public:
  bool closed = false;
  // An unset value means that the clipboard has nothing of that kind, which is different from a
  // failed read.
  std::optional<std::string> uris, text;
  std::optional<ClipboardImage> image;

  void emit(std::string_view, const vask::Json&) override {}
  void emit_to(std::string_view, std::string_view, const vask::Json&) override {}
  void run_on_main(std::function<void()> work) override { work(); }
  fs::path data_dir() const override { return "/tmp"; }
  fs::path config_dir() const override { return "/tmp"; }
  fs::path executable_dir() const override { return "/tmp"; }
  void exit(int) override {}
  vask::Result<std::optional<std::string>> clipboard_uri_list() override {
    if (closed) return vask::Error{"closed"};
    return uris;
  }
  vask::Result<std::optional<std::string>> clipboard_text() override {
    if (closed) return vask::Error{"closed"};
    return text;
  }
  vask::Result<std::optional<ClipboardImage>> clipboard_image(bool with_pixels) override {
    if (closed) return vask::Error{"closed"};
    // A caller that needs just the size gets the width and height with empty pixel data.
    if (image && !with_pixels) return std::optional<ClipboardImage>(ClipboardImage{image->width, image->height, {}});
    return image;
  }
};

TEST(UriListPaths, DecodesFileLinesOnly) {
  const std::string list =
      "file:///home/a/My%20Paper.pdf\r\n"
      "file://\n"          // 7 bytes: an empty path
      "file:/\n"           // too short
      "https://a.org/x\n"
      "file:///bad%FF\n"   // not UTF-8
      "file:///b%2\n"      // a cut escape stays as written
      "file:///c";
  // Four of the seven lines give a path. The line for an empty path is kept as "", while the
  // short, https and non-UTF-8 lines are dropped.
  EXPECT_EQ(uri_list_paths(list), (std::vector<std::string>{"/home/a/My Paper.pdf", "", "/b%2", "/c"}));
}

TEST(FirstCharacters, CountsCharactersNotBytes) {
  // Four characters take 1 + 2 + 3 + 4 = 10 bytes here; a cut after 4 bytes would split the euro
  // sign.
  EXPECT_EQ(first_characters("aé€😀b", 4), "aé€😀");
  EXPECT_EQ(first_characters("abc", 3), "abc");
  EXPECT_EQ(first_characters("", 3), "");
}

class ClipboardRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("vask-clipboard-" + std::to_string(::getpid()));
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "a b.txt") << "12345";
    std::ofstream(dir / "gone.txt") << "x";
    fs::create_symlink(dir / "a b.txt", dir / "link.txt");
  }
  void TearDown() override { fs::remove_all(dir); }
  // Doesn't escape the name, so a caller has to write a space as %20 itself.
  std::string uri(const std::string& name) { return "file://" + (dir / name).string(); }
  fs::path dir;
};

TEST_F(ClipboardRead, TakesFilesFirstAndLeavesOutFoldersAndDeletedFiles) {
  ClipboardFake clipboard;
  fs::remove(dir / "gone.txt");
  clipboard.uris = uri("a%20b.txt") + "\n" + uri("folder") + "\n" + uri("gone.txt") + "\n" + uri("link.txt") + "\n";
  clipboard.text = "also text";
  const auto content = read_clipboard(clipboard);
  ASSERT_EQ(content.files.size(), 2u);
  EXPECT_EQ(content.files[0].name, "a b.txt");
  EXPECT_EQ(content.files[0].size, 5u);
  EXPECT_EQ(content.files[1].name, "link.txt");  // followed to its file
  // Text was on the clipboard too, but one usable file is enough to leave it out.
  EXPECT_FALSE(content.text);
  EXPECT_FALSE(content.image);
}

TEST_F(ClipboardRead, FallsBackFromAFolderToTextAndFromBlankTextToTheImage) {
  ClipboardFake clipboard;
  clipboard.uris = uri("folder");
  clipboard.text = std::string(250000, 'x');
  // The folder gives no file, so the text is used, and its 250000 characters are cut to the limit.
  EXPECT_EQ(read_clipboard(clipboard).text->size(), kClipboardTextLimit);

  // The no-break space counts as blank as well, so the image gets its turn.
  clipboard.text = " \n\t\u00a0";
  // Four bytes for each pixel: 640 * 480 * 4 = 1228800.
  clipboard.image = ClipboardImage{640, 480, std::string(640 * 480 * 4, '\0')};
  const auto content = read_clipboard(clipboard);
  EXPECT_FALSE(content.text);
  EXPECT_EQ(content.image, (std::pair<std::uint32_t, std::uint32_t>{640, 480}));

  clipboard.text = "\xff not UTF-8";
  // Text that isn't valid UTF-8 is dropped whole; the readable part after the bad byte isn't kept.
  EXPECT_FALSE(read_clipboard(clipboard).text);
}

TEST(ClipboardImage, NamesWhatIsMissing) {
  ClipboardFake clipboard;
  clipboard.text = "a text replaced the image";
  EXPECT_EQ(clipboard_png(clipboard).error().message, "The clipboard doesn't hold an image anymore.");
  clipboard.closed = true;
  EXPECT_EQ(clipboard_png(clipboard).error().message, "closed");
  const auto content = read_clipboard(clipboard);
  // The same closed clipboard that gives clipboard_png an error reads here as empty, with no error
  // to handle.
  EXPECT_TRUE(content.files.empty() && !content.text && !content.image);
  clipboard.closed = false;
  clipboard.image = ClipboardImage{1, 1, std::string("\1\2\3\4", 4)};
  // A PNG file starts with one non-ASCII byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(clipboard_png(clipboard)->substr(1, 3), "PNG");
}

}  // namespace
