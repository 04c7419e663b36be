/*
 * Exercises the research card store on real files: ids, timestamps and slugs first, then reading,
 * writing, removing and swapping files in a space. Most of the tests that touch a space build a
 * Project, put files in its research folder, call one store function and then look at the disk as
 * well as at the returned value. Removed and replaced files move to the state folder under a
 * token, and the tests follow that token to find them. Error messages are compared word for word,
 * so a change of wording in the store shows up here.
 */
#include "core/research/store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "core/research/card_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

// The fixed creation time makes cards tie on date unless a test passes another one, which leaves
// the order to be settled by something else. The note isn't empty, so a test about naming has to
// clear or replace it.
Card card_with(std::string id, std::string created = "2024-01-01T00:00:00Z") {
  Card card;
  card.id = std::move(id);
  card.created = std::move(created);
  card.note = "n";
  return card;
}

// A project space in a temporary folder, with helpers that put card files in it.
struct Project {
  // Members are initialised in the order they are declared, so temp must stay first: space is
  // built from its path, and cards from space. Building a Project doesn't create the research
  // folder, which the LoadSpace test relies on.
  TempFolder temp;
  ResearchSpace space{temp.path() / "research", temp.path() / ".vask", false};
  fs::path cards = space.cards_folder;

  fs::path put(const std::string& name, const Card& card) { return temp.write("research/" + name, write_card_file(card)); }
  fs::path put_text(const std::string& rel, std::string_view text) { return temp.write("research/" + rel, text); }
  // Call this after a removal: directory_iterator throws when research-removed doesn't exist.
  // Directory order is unspecified, hence the sort.
  std::vector<std::string> removed_folders() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(space.state_folder / "research-removed"))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(CardId, SipHashAndIdForm) {
  // The reference vector of SipHash-2-4: key 00..0f, message 00..0e.
  std::string message;
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  // The two key words are the key bytes read as little-endian, so bytes 00 to 07 become
  // 0x0706050403020100. The last two arguments are the compression and finalisation rounds.
  EXPECT_EQ(siphash(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message, 2, 4), 0xa129ca6149be45e5ULL);

  EXPECT_EQ(card_id_from_digest(0), "a0000000");
  EXPECT_EQ(card_id_from_digest(35), "j0000000");  // 35 mod 26
  // Digits are base 36 with the lowest first, and the first one is folded by 26 so that an id
  // starts with a letter. 62 is 1 * 36 + 26: the 26 folds to 0, which gives a, and the next digit
  // is 1.
  EXPECT_EQ(card_id_from_digest(36 + 26), "a1000000");
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = new_card_id();
    ASSERT_EQ(id.size(), 8u);
    EXPECT_TRUE(id[0] >= 'a' && id[0] <= 'z') << id;
    for (char c : id.substr(1)) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so one repeated id would leave fewer than 2000 entries.
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(Timestamps, CivilDates) {
  // A time before 1970 is clamped to the epoch instead of giving an earlier date. 2000 is a leap
  // year although it divides by 100, while 2100 isn't, so its 28 February is tested at the last
  // second. The final row is the last moment that a four-digit year can express.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {-5, "1970-01-01T00:00:00Z"},          {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},   {1714555800, "2024-05-01T09:30:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},  {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(utc_timestamp(seconds), text) << seconds;
  EXPECT_EQ(now_utc_timestamp().size(), 20u);
}

TEST(Slugify, LettersHyphensAndLimits) {
  const std::string fox = "The quick brown fox jumps over the lazy dog and keeps running far away";
  struct Case {
    std::string text;
    std::size_t max;
    std::string slug;
  };
  // Characters with no Latin form act as separators, and separators at either end are dropped, so
  // a text made of nothing else gives an empty slug. Too long a slug is cut back to a hyphen: the
  // first 32 characters of the fox text end in "over-t", so the slug stops after "over", at 30.
  const std::vector<Case> cases = {
      {"Hello, World!", 48, "hello-world"},
      {"Ærøskøbing Straße", 48, "aeroskobing-strasse"},
      {"Łódź – Żółć", 48, "lodz-zolc"},
      {"İstanbul", 48, "i-stanbul"},
      {"ŕĺ x", 48, "x"},
      {"Ünïcödé ÞORN", 48, "unicode-thorn"},
      {"東京の地図", 48, ""},
      {"---", 48, ""},
      {"  a  --  b  ", 48, "a-b"},
      {fox, 48, "the-quick-brown-fox-jumps-over-the-lazy-dog-and"},
      {fox, 32, "the-quick-brown-fox-jumps-over"},
      {std::string(60, 'x'), 40, std::string(40, 'x')},
      // The only hyphen lies before the middle: cut to the limit.
      {"ab-" + std::string(30, 'c'), 20, "ab-" + std::string(17, 'c')},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.text, c.max), c.slug) << c.text << " " << c.max;
}

TEST(FileNames, ExtensionsKindsAttachmentsAndCardNames) {
  // The last dot decides, so archive.tar.gz gives gz, and a leading dot counts as well. Nothing
  // after the dot, or a hyphen there, means no extension. Results are in lower case.
  const std::vector<std::pair<std::string, std::optional<std::string>>> extensions = {
      {"archive.tar.gz", "gz"}, {"photo.JPEG", "jpeg"}, {"notes.markdown1", std::nullopt},
      {"README", std::nullopt}, {"trailing.", std::nullopt}, {"a.b-c", std::nullopt}, {".bashrc", "bashrc"},
  };
  for (const auto& [name, ext] : extensions) EXPECT_EQ(file_extension(name), ext) << name;

  const std::vector<std::pair<std::string, CardKind>> kinds = {
      {"a.PDF", CardKind::pdf},   {"a.heic", CardKind::image}, {"a.tiff", CardKind::image},
      {"a.txt", CardKind::file},  {"noext", CardKind::file},
  };
  for (const auto& [name, kind] : kinds) EXPECT_EQ(kind_for_extension(name), kind) << name;

  // The name is the card id, the slug of the stem and the extension in lower case. Folders before
  // the name are dropped. A stem that leaves no slug, such as 数据 or the empty one of .bashrc,
  // becomes "file".
  const std::vector<std::pair<std::string, std::string>> attachments = {
      {"My Paper (final).PDF", "k3f9x0q2-my-paper-final.pdf"},
      {"数据.csv", "k3f9x0q2-file.csv"},
      {".bashrc", "k3f9x0q2-file.bashrc"},
      {"dir\\sub/Photo.JPG", "k3f9x0q2-photo.jpg"},
      {"Makefile", "k3f9x0q2-makefile"},
  };
  for (const auto& [name, file] : attachments) EXPECT_EQ(attachment_file_name("k3f9x0q2", name), file) << name;

  for (const std::string name : {"a.md", "notes-k3f9x0q2.md", "x.page.md.md"}) EXPECT_TRUE(is_card_file_name(name)) << name;
  // The explicit length keeps the zero byte inside the last name; built from the bare literal, the
  // string would end after "a" and the case would test something else.
  for (const std::string& name : std::vector<std::string>{".md", "x.page.md", ".hidden.md", "a/b.md", "a\\b.md", "A.MD", "a.txt", std::string("a\0.md", 5)})
    EXPECT_FALSE(is_card_file_name(name)) << name;
  // The page name ends in .page.md, a form that is_card_file_name refuses above, so a page beside
  // its card isn't taken for another card.
  EXPECT_EQ(page_file_name("notes-k3f9x0q2.md"), "notes-k3f9x0q2.page.md");
}

TEST(ResolveAttachmentPath, FormAndLinks) {
  TempFolder temp;
  const fs::path cards = temp.folder("research");
  // Nothing has been written at this path yet, so a well-formed path resolves whether or not the
  // file exists.
  EXPECT_EQ(*resolve_attachment_path(cards, "files/a.pdf"), cards / "files" / "a.pdf");
  // Two messages tell the cases apart: a path that doesn't start with files/ is outside, while one
  // that does must go on with a single plain name, without a leading dot, a slash or a backslash.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"files/", "files/ isn't a file in research/files."},
      {"files/.a", "files/.a isn't a file in research/files."},
      {"files/a/b", "files/a/b isn't a file in research/files."},
      {"files/../x", "files/../x isn't a file in research/files."},
      {"files/a\\b", "files/a\\b isn't a file in research/files."},
      {"research/files/a.pdf", "research/files/a.pdf isn't inside research/files."},
      {"/etc/passwd", "/etc/passwd isn't inside research/files."},
  };
  for (const auto& [rel, message] : refused) {
    auto resolved = resolve_attachment_path(cards, rel);
    ASSERT_FALSE(resolved.ok()) << rel;
    EXPECT_EQ(resolved.error().message, message);
  }
  // A link inside files/ may point inside the space, not out of it; nor may files/ itself.
  temp.write("outside.pdf", "secret");
  temp.write("research/files/real.pdf", "mine");
  fs::create_symlink(temp.path() / "outside.pdf", cards / "files" / "out.pdf");
  fs::create_symlink(cards / "files" / "real.pdf", cards / "files" / "in.pdf");
  EXPECT_FALSE(resolve_attachment_path(cards, "files/out.pdf").ok());
  EXPECT_TRUE(resolve_attachment_path(cards, "files/in.pdf").ok());
  // Here files/ itself is the link. The name x.pdf is well formed and the file exists, so the
  // refusal can come just from where the folder really leads.
  const fs::path other = temp.folder("other");
  fs::create_directories(other / "research");
  temp.write("elsewhere/x.pdf", "x");
  fs::create_symlink(temp.path() / "elsewhere", other / "research" / "files");
  EXPECT_FALSE(resolve_attachment_path(other / "research", "files/x.pdf").ok());
}

TEST(WriteFileAtomically, CreatesFoldersAndCleansUpAfterFailure) {
  TempFolder temp;
  std::vector<std::string> seen;
  // The callback is expected once, with the final name a.md and not the temporary one, and with
  // the bytes that were written.
  auto record = [&](const fs::path& path, std::string_view bytes) {
    seen.push_back(path.filename().string() + "=" + std::string(bytes));
  };
  const fs::path target = temp.path() / "new" / "deep" / "a.md";
  ASSERT_TRUE(write_file_atomically(target, "one", record).ok());
  EXPECT_EQ(read_file(target), "one");
  EXPECT_EQ(seen, std::vector<std::string>{"a.md=one"});

  // A folder in the target's place: the rename fails, the folder stays, no temporary is left.
  temp.write("busy/x.md/inner", "keep");
  auto failed = write_file_atomically(temp.path() / "busy" / "x.md", "two");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(read_file(temp.path() / "busy" / "x.md" / "inner"), "keep");
  // The temporary sits beside its target as a dot file with .saving added, so x.md is written
  // through .x.md.saving.
  EXPECT_FALSE(fs::exists(temp.path() / "busy" / ".x.md.saving"));

  // A bare file name has no parent path, and that is an error rather than a write to the current
  // folder.
  EXPECT_EQ(write_file_atomically("a.md", "x").error().message, "missing folder");
}

TEST(ReadFileLimited, FourMebibytesAndLossyText) {
  TempFolder temp;
  // The limit is inclusive: a file of exactly kCardReadLimit bytes is read, and one byte more is
  // refused.
  const auto exact = temp.write("exact", std::string(kCardReadLimit, 'a'));
  const auto over = temp.write("over", std::string(kCardReadLimit + 1, 'a'));
  EXPECT_EQ(read_file_limited(exact)->size(), kCardReadLimit);
  EXPECT_EQ(read_file_limited(over).error().message, "the file is larger than 4 MB");
  // The byte FF can't occur in UTF-8 and is replaced by U+FFFD, which takes three bytes. The text
  // returned can therefore be longer than the file.
  EXPECT_EQ(*read_file_limited(temp.write("bad", "a\xFFz")), "a\xEF\xBF\xBDz");
  EXPECT_FALSE(read_file_limited(temp.path() / "missing").ok());
}

TEST(LoadSpace, CardsProblemsAndOrder) {
  Project p;
  // A space whose folder doesn't exist yet is no error: the result is ok, with exists false and no
  // cards.
  auto missing = load_space(p.space);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->exists);
  EXPECT_TRUE(missing->cards.empty());

  fs::create_directories(p.cards);
  EXPECT_TRUE(load_space(p.space)->exists);

  // Both files use one id. The file that comes first by name, a-, keeps it although its card is
  // the newer one, and b- is reported as a problem.
  p.put("b-a1234567.md", card_with("a1234567", "2024-02-01T00:00:00Z"));
  p.put("a-a1234567.md", card_with("a1234567", "2024-03-01T00:00:00Z"));
  p.put("z-zzzzzzzz.md", card_with("zzzzzzzz", "2024-01-01T00:00:00Z"));
  p.put("y-yyyyyyyy.md", card_with("yyyyyyyy", "2024-01-01T00:00:00Z"));
  // A page name and a hidden name are passed over without a problem, even though both files hold
  // valid cards.
  p.put("x.page.md", card_with("pagepage"));
  p.put(".hidden.md", card_with("hiddenxx"));
  p.put_text("broken.md", "no front matter");
  p.put_text("huge.md", std::string(kCardReadLimit + 1, 'a'));
  p.put_text("y-yyyyyyyy.page.md", "page");
  // The link leads to a valid card but is skipped silently. If it were followed, the id zzzzzzzz
  // would occur twice and the list would hold a fifth problem.
  fs::create_symlink(p.cards / "z-zzzzzzzz.md", p.cards / "link-llllllll.md");
  // A layout that can't be used doesn't stop the load: it is listed as a problem, and the board
  // gets a default layout of version 1.
  p.put_text("layout.json", "{\"version\": -1}");

  auto board = load_space(p.space);
  ASSERT_TRUE(board.ok());
  std::vector<std::string> paths;
  for (const auto& view : board->cards) paths.push_back(view.path);
  // Cards go by creation time, oldest first. y and z share a date, so the tie puts y first, and a-
  // from March comes last.
  EXPECT_EQ(paths, (std::vector<std::string>{"y-yyyyyyyy.md", "z-zzzzzzzz.md", "a-a1234567.md"}));
  EXPECT_EQ(board->cards[0].page, "y-yyyyyyyy.page.md");
  EXPECT_EQ(board->cards[1].page, std::nullopt);
  ASSERT_EQ(board->problems.size(), 4u);
  EXPECT_EQ(board->problems[0].path, "research/b-a1234567.md");
  EXPECT_EQ(board->problems[0].message, "another card already uses the id a1234567");
  EXPECT_EQ(board->problems[1].path, "research/broken.md");
  EXPECT_EQ(board->problems[1].message, "the file doesn't start with front matter (a line with ---)");
  EXPECT_EQ(board->problems[2].path, "research/huge.md");
  EXPECT_EQ(board->problems[2].message, "the file is larger than 4 MB");
  EXPECT_EQ(board->problems[3].path, "research/layout.json");
  EXPECT_EQ(board->layout.version, 1u);

  // The last argument makes this a library space, whose problem paths lack the research/ prefix.
  // It reads the same folder, so the same first problem returns.
  ResearchSpace library{p.cards, p.cards / ".vask", true};
  EXPECT_EQ(load_space(library)->problems[0].path, "b-a1234567.md");
}

TEST(CardFromDraft, TrimmingAndKinds) {
  Draft blank;
  blank.title = " \t";
  // This is a no-break space, so trimming has to know more than ASCII blanks. A blank title or
  // address becomes absent, while a blank note becomes an empty string.
  blank.url = "\u00A0";
  blank.note = "  ";
  const Card note = card_from_draft(blank);
  EXPECT_EQ(note.kind, CardKind::note);
  EXPECT_EQ(note.title, std::nullopt);
  EXPECT_EQ(note.url, std::nullopt);
  EXPECT_EQ(note.note, "");
  EXPECT_EQ(note.created.size(), 20u);

  Draft link;
  link.url = " https://example.org ";
  link.quote = "q";
  // The draft also has a quote, but the address decides the kind.
  EXPECT_EQ(card_from_draft(link).kind, CardKind::link);
  EXPECT_EQ(card_from_draft(link).url, "https://example.org");

  // The title is the file name without its folder and last extension. For .pdf that would leave
  // nothing, so the whole name is used, and a blank name gives no title at all.
  const std::vector<std::tuple<std::string, CardKind, std::optional<std::string>>> imports = {
      {"photo.JPG", CardKind::image, "photo"},
      {".pdf", CardKind::pdf, ".pdf"},
      {"dir/Report 2024.PDF", CardKind::pdf, "Report 2024"},
      {"archive.tar.gz", CardKind::file, "archive.tar"},
      {" ", CardKind::file, std::nullopt},
  };
  for (const auto& [name, kind, title] : imports) {
    const Card card = card_from_import({}, name);
    EXPECT_EQ(card.kind, kind) << name;
    EXPECT_EQ(card.title, title) << name;
  }
}

TEST(WriteNewCard, SlugCandidatesAndFreeNames) {
  struct Case {
    std::function<void(Card&)> fill;
    std::string slug;
  };
  const std::vector<Case> cases = {
      {[](Card& c) { c.title = "Field Notes"; }, "field-notes"},
      {[](Card& c) { c.url = "https://www.example.com/blog/my-great-post.html?x=1#top"; }, "example-my-great-post"},
      {[](Card& c) { c.url = "https://www.example.com/posts/a-title/2024.05"; }, "example-a-title"},
      {[](Card& c) { c.url = "https://www.www.example.co.uk"; }, "example-co"},
      {[](Card& c) { c.url = "example.org/readme.markdown"; }, "example-readme-markdown"},
      {[](Card& c) { c.file = "files/a1b2c3d4-my-paper-final.pdf"; }, "my-paper-final"},
      {[](Card& c) { c.quote = "To be"; }, "to-be"},
      {[](Card& c) { c.kind = CardKind::quote; c.note = "東京"; }, "quote"},
  };
  Project p;
  for (const auto& c : cases) {
    Card card = card_with("a1b2c3d4");
    // Cleared so that the name comes from the field that the case fills in.
    card.note = "";
    c.fill(card);
    auto view = write_new_card(p.cards, card, {});
    ASSERT_TRUE(view.ok()) << view.error().message;
    EXPECT_EQ(view->path, c.slug + "-a1b2c3d4.md");
    EXPECT_EQ(read_card(p.cards, view->path)->card.url, card.url) << view->path;
    fs::remove(p.cards / view->path);
  }

  // A folder holds the first name, a file the second.
  fs::create_directories(p.cards / "same-a1b2c3d4.md");
  p.put_text("same-a1b2c3d4-2.md", "");
  Card card = card_with("a1b2c3d4");
  card.note = "same";
  // The number follows the id and starts at 2. Any existing entry counts as taken, even a folder
  // or an empty file, so nothing is overwritten.
  EXPECT_EQ(write_new_card(p.cards, card, {})->path, "same-a1b2c3d4-3.md");
}

TEST(SaveCard, RefusesOtherNamesAndVanishedFiles) {
  Project p;
  p.put("a-a1234567.md", card_with("a1234567"));
  Card changed = card_with("a1234567");
  changed.title = "New";
  auto saved = save_card(p.space, "a-a1234567.md", changed, {});
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(read_card(p.cards, "a-a1234567.md")->card.title, "New");
  EXPECT_EQ(save_card(p.space, "notes/a.md", changed, {}).error().message, "notes/a.md isn't a card file in research/.");
  EXPECT_EQ(save_card(p.space, "gone.md", changed, {}).error().message, "research/gone.md doesn't exist anymore.");
  // Saving replaces an existing card and doesn't create one, so a file deleted in the meantime
  // isn't brought back by a late save.
  EXPECT_FALSE(fs::exists(p.cards / "gone.md"));
  ResearchSpace library{p.cards, p.cards / ".vask", true};
  EXPECT_EQ(save_card(library, "gone.md", changed, {}).error().message, "gone.md doesn't exist anymore.");
}

TEST(RemoveCard, MovesFilesAndTidiesTheLayout) {
  Project p;
  Card card = card_with("a1234567");
  card.file = "files/a1234567-paper.pdf";
  card.image = "files/a1234567-preview.png";
  p.put("paper-a1234567.md", card);
  p.put_text("paper-a1234567.page.md", "page");
  p.put_text("files/a1234567-paper.pdf", "pdf");
  p.put_text("files/a1234567-preview.png", "png");
  p.put("other-b1234567.md", card_with("b1234567"));
  // The three groups cover the cases of tidying: g1 holds just the removed card and disappears, g2
  // loses one of its two cards and stays, and g3, empty from the start, goes as well.
  p.put_text("layout.json",
             R"({"version":1,"cards":{"a1234567":{"x":1,"y":2},"b1234567":{"x":3,"y":4}},)"
             R"("groups":[{"id":"g1","cards":["a1234567"]},{"id":"g2","cards":["a1234567","b1234567"]},{"id":"g3"}]})");

  auto token = remove_card(p.space, "paper-a1234567.md");
  ASSERT_TRUE(token.ok()) << token.error().message;
  EXPECT_TRUE(token->starts_with("paper-a1234567-")) << *token;
  // The token is the folder's name under research-removed. Files keep their paths relative to the
  // space there, including files/.
  const fs::path folder = p.space.state_folder / "research-removed" / *token;
  for (const std::string rel : {"paper-a1234567.md", "paper-a1234567.page.md", "files/a1234567-paper.pdf", "files/a1234567-preview.png"}) {
    EXPECT_TRUE(fs::exists(folder / rel)) << rel;
    EXPECT_FALSE(fs::exists(p.cards / rel)) << rel;
  }
  const Layout layout = *read_layout(p.cards);
  EXPECT_EQ(layout.cards.size(), 1u);
  ASSERT_EQ(layout.groups.size(), 1u);
  EXPECT_EQ(layout.groups[0].id, "g2");
  EXPECT_EQ(layout.groups[0].cards, std::vector<std::string>{"b1234567"});

  // In no group and without a position: layout.json is not written again.
  p.put("loose-c1234567.md", card_with("c1234567"));
  // The time is compared as well as the text, since a rewrite with the same content would leave
  // the text equal.
  const auto before = fs::last_write_time(p.cards / "layout.json");
  const std::string text = read_file(p.cards / "layout.json");
  ASSERT_TRUE(remove_card(p.space, "loose-c1234567.md").ok());
  EXPECT_EQ(read_file(p.cards / "layout.json"), text);
  EXPECT_EQ(fs::last_write_time(p.cards / "layout.json"), before);

  EXPECT_EQ(remove_card(p.space, "gone.md").error().message, "research/gone.md doesn't exist anymore.");
  EXPECT_EQ(remove_card(p.space, "a.page.md").error().message, "a.page.md isn't a card file in research/.");
}

TEST(RemoveCard, UnreadableCardsNonLatinNamesAndOutsidePaths) {
  Project p;
  // Without readable front matter there is no id to look up, so the file and its page are moved
  // and the layout stays byte for byte.
  p.put_text("broken.md", "not a card");
  p.put_text("broken.page.md", "page");
  p.put_text("layout.json", R"({"cards":{"x":{"x":1,"y":1}}})");
  const std::string layout = read_file(p.cards / "layout.json");
  auto token = remove_card(p.space, "broken.md");
  ASSERT_TRUE(token.ok());
  EXPECT_TRUE(fs::exists(p.space.state_folder / "research-removed" / *token / "broken.page.md"));
  EXPECT_EQ(read_file(p.cards / "layout.json"), layout);

  p.put("東京.md", card_with("d1234567"));
  // The token starts with the slug of the file name. 東京 has none, so the token begins with the
  // hyphen that would follow it.
  EXPECT_TRUE(remove_card(p.space, "東京.md")->starts_with("-"));

  // A stored path that climbs out through "..": the outside file stays where it is.
  p.temp.write("precious.txt", "mine");
  Card sly = card_with("e1234567");
  // From files/e1234567-x the three steps up lead to files, research and the temporary folder,
  // where precious.txt lies. The text still begins with files/ and the card's id, so a check of
  // the prefix alone would accept it.
  sly.file = "files/e1234567-x/../../../precious.txt";
  // The folder must exist for the path to lead anywhere on disk; without it the file would stay
  // put for the wrong reason.
  fs::create_directories(p.cards / "files" / "e1234567-x");
  p.put("sly-e1234567.md", sly);
  ASSERT_TRUE(remove_card(p.space, "sly-e1234567.md").ok());
  EXPECT_EQ(read_file(p.temp.path() / "precious.txt"), "mine");
}

TEST(RemoveCard, KeepsThirtyRemovedFolders) {
  Project p;
  for (int i = 0; i < 30; ++i) {
    const fs::path folder = p.temp.folder(".vask/research-removed/old-" + std::to_string(100 + i));
    // Ages run from 100 hours for old-100 down to 71 for old-129. The new folder is the 31st, so
    // the oldest goes. Its own name sorts before the others, so pruning by name would drop it
    // instead of old-100.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(100 - i);
    fs::last_write_time(folder, when);
  }
  p.put("new-a1234567.md", card_with("a1234567"));
  auto token = remove_card(p.space, "new-a1234567.md");
  ASSERT_TRUE(token.ok());
  const auto folders = p.removed_folders();
  EXPECT_EQ(folders.size(), 30u);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "old-100"), 0);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "old-101"), 1);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), *token), 1);
}

TEST(AttachFile, CopiesUnderTheNewId) {
  TempFolder temp;
  const fs::path from = temp.folder("a/research"), to = temp.path() / "b" / "research";
  temp.write("a/research/files/a1234567-report.pdf", "pdf");
  auto copied = attach_file(from, to, "files/a1234567-report.pdf", "a1234567", "b1234567");
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(*copied, "files/b1234567-report.pdf");
  EXPECT_EQ(read_file(to / "files" / "b1234567-report.pdf"), "pdf");
  // A missing source and a path outside files/ both give success with no value, so callers must
  // check the inner optional before using the name.
  EXPECT_EQ(*attach_file(from, to, "files/missing.pdf", "a1234567", "b1234567"), std::nullopt);
  EXPECT_EQ(*attach_file(from, to, "../secret", "a1234567", "b1234567"), std::nullopt);
}

TEST(FetchedVersions, KeepAndSwapBackAndForth) {
  Project p;
  p.put("link-a1234567.md", card_with("a1234567"));
  p.put_text("link-a1234567.page.md", "old page");
  p.put_text("files/a1234567-preview.png", "old png");
  // Keeping moves the page and the preview out of the space. The state below shows it for the png,
  // which is gone before the first swap.
  auto token = keep_earlier_version(p.space, "link-a1234567.md", "a1234567");
  ASSERT_TRUE(token.ok());
  EXPECT_FALSE(fs::exists(p.cards / "link-a1234567.page.md"));
  p.put_text("link-a1234567.page.md", "new page");
  p.put_text("files/a1234567-preview.jpg", "new jpg");

  // Sums up the three paths in a fixed order, with "-" for a missing file, so one comparison shows
  // what is present and what isn't.
  auto state = [&] {
    std::string out;
    for (const std::string rel : {"link-a1234567.page.md", "files/a1234567-preview.png", "files/a1234567-preview.jpg"})
      out += fs::exists(p.cards / rel) ? read_file(p.cards / rel) + ";" : "-;";
    return out;
  };
  EXPECT_EQ(state(), "new page;-;new jpg;");
  auto first = swap_fetched_version(p.space, "link-a1234567.md", "a1234567", *token);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, "link-a1234567.page.md");
  EXPECT_EQ(state(), "old page;old png;-;");
  // The same token works again because a swap leaves the versions it replaced in the kept folder.
  // The two previews differ in extension, so the one on display must move away or both would
  // remain.
  ASSERT_TRUE(swap_fetched_version(p.space, "link-a1234567.md", "a1234567", *token).ok());
  EXPECT_EQ(state(), "new page;-;new jpg;");

  // A token must start with the id of its own card, hold no slash and stay within a length limit.
  // The last row is well formed but names no kept folder, so it gets the other message.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"b1234567-1", "That earlier version can't be brought back."},
      {"a1234567-1/..", "That earlier version can't be brought back."},
      {"a1234567-" + std::string(80, '1'), "That earlier version can't be brought back."},
      {"a1234567-1", "The earlier version isn't there anymore."},
  };
  for (const auto& [bad, message] : refused)
    EXPECT_EQ(swap_fetched_version(p.space, "link-a1234567.md", "a1234567", bad).error().message, message) << bad;
  EXPECT_EQ(keep_earlier_version(p.space, "link-a1234567.md", "a.b").error().message, "a.b isn't a card id.");
}

TEST(FetchedVersions, LinksInAKeptFolderStayOut) {
  Project p;
  p.put("link-a1234567.md", card_with("a1234567"));
  auto token = keep_earlier_version(p.space, "link-a1234567.md", "a1234567");
  ASSERT_TRUE(token.ok());
  const fs::path kept = p.space.state_folder / "research-replaced" / *token;
  p.temp.write("secret.txt", "secret");
  // There was no page or preview to keep, yet the kept folder must exist for this link to be
  // created in it.
  fs::create_symlink(p.temp.path() / "secret.txt", kept / "link-a1234567.page.md");
  // The swap succeeds but passes over the link, so no page appears in the space.
  ASSERT_TRUE(swap_fetched_version(p.space, "link-a1234567.md", "a1234567", *token).ok());
  EXPECT_FALSE(fs::exists(p.cards / "link-a1234567.page.md"));
  EXPECT_EQ(read_file(p.temp.path() / "secret.txt"), "secret");
}

}  // namespace
}  // namespace vask
