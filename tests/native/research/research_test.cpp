/*
 * Runs the research commands by name through a command table, as the app would, against a
 * temporary project and a fake app. Most tests put card files, pages and attachments on disk, call
 * a command with JSON arguments, and then check both the answer and what the folder holds
 * afterwards. Tokens returned by removing or fetching are passed on to later calls in the same
 * test, so the order of steps matters there. The library folder is shared by the whole process,
 * while the project is new for each test. Fake launchers and windows record what would have been
 * opened.
 */
#include "apps/desktop/native/research/research.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "apps/desktop/native/research/space.hpp"
#include "core/research/card_file.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/fifo.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

// The creation time is fixed, so two cards made with the same arguments are written as the same
// text.
Card card_with(std::string id, std::string title = "T") {
  Card card;
  card.id = std::move(id);
  card.created = "2024-01-01T00:00:00Z";
  card.title = std::move(title);
  return card;
}

// The research library of this process: "Vask Library" in the Documents folder that
// XDG_CONFIG_HOME/user-dirs.dirs names, set before anything asks for it.
const TempFolder& desktop() {
  // Both statics are set up once, the folder before the flag whose initializer writes into it.
  // They last until the process ends, so the environment variable keeps pointing at an existing
  // folder.
  static TempFolder folder;
  static const bool ready = [] {
    folder.folder("Documents");
    folder.write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + (folder.path() / "Documents").string() + "\"\n");
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    return true;
  }();
  (void)ready;
  return folder;
}

// The constructor makes the project folder but not research/ inside it, so a test starts with a
// project that has no cards folder yet.
class ResearchCommands : public ::testing::Test {
 protected:
  // The call to desktop() comes before a test can run a command, so the library is never looked up
  // in the user's real Documents folder.
  ResearchCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {
    desktop();
    register_research_commands(table_);
    root_ = temp_.folder("project");
    project_ = root_.string();
    cards_ = root_ / "research";
  }

  Answer call(std::string_view name, Json args) { return testing::call_command(table_, app_, states_, name, std::move(args)); }
  // Passes for any kind but failure and returns the value. It uses EXPECT, so a failed command is
  // reported and the test goes on with the error as its value.
  Json ok(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_NE(answer.kind, Answer::Kind::failure) << name << " " << answer.value.dump();
    return answer.value;
  }
  // The counterpart of ok(). An error that isn't a string is returned as its JSON text, so callers
  // can search it either way.
  std::string failure(std::string_view name, Json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::failure) << name << " " << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }
  // The file travels as the raw body and its project, name and note as headers. The default body
  // is five bytes long, which the size check in the import test relies on.
  Answer import(Headers headers, std::string bytes = "bytes") {
    return testing::call_raw_command(table_, app_, states_, "research_import", Bytes(bytes.begin(), bytes.end()),
                                     std::move(headers));
  }
  // Writes through the same writer the app uses, so a test doesn't depend on the details of the
  // card format.
  void put(const std::string& name, const Card& card) { temp_.write("project/research/" + name, write_card_file(card)); }
  // Lists only the top level of research/, so attachments in files/ don't count, but a page text
  // such as n.page.md does, since its extension is .md too. The order is the directory's own, so
  // compare lists only for a single file or an unchanged folder.
  std::vector<std::string> card_files() const {
    std::vector<std::string> out;
    if (!fs::exists(cards_)) return out;
    for (const auto& entry : fs::directory_iterator(cards_))
      if (entry.path().extension() == ".md") out.push_back(entry.path().filename().string());
    return out;
  }

  // Must stay before app_: members are initialised in the order they are declared, and app_ is
  // built from this folder's path.
  TempFolder temp_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
  fs::path root_;
  std::string project_;
  fs::path cards_;
};

TEST_F(ResearchCommands, LoadAnswersTheBoardInItsFixedForm) {
  Answer empty = call("research_load", {{"project", project_}});
  ASSERT_TRUE(empty.encoded);
  // Compares the text and not parsed JSON, because parsed values would count 0 and 0.0 as equal
  // and wouldn't show the order of the keys.
  EXPECT_EQ(*empty.encoded,
            R"({"exists":false,"cards":[],"layout":{"version":1,"cards":{},"groups":[],)"
            R"("view":{"mode":"canvas","x":0.0,"y":0.0,"zoom":1.0}},"problems":[]})");

  put("good-a1234567.md", card_with("a1234567"));
  temp_.write("project/research/bad.md", "nothing here");
  // Keys are out of order, some are unknown and some known ones are missing, to show how loading
  // puts the layout into its fixed form.
  temp_.write("project/research/layout.json",
              R"({"version": 1, "cards": {"a1234567": {"y": 2, "x": 1.5, "z": true}},)"
              R"( "groups": [{"id": "g", "zeta": 1, "alpha": [1], "x": 3, "cards": ["a1234567"]}],)"
              R"( "view": {"zoom": 2, "mode": "graph", "hint": "h"}, "extra": {"b": 1, "a": 2}})");
  const Json board = ok("research_load", {{"project", project_}});
  EXPECT_TRUE(board["exists"].get<bool>());
  ASSERT_EQ(board["cards"].size(), 1u);
  EXPECT_EQ(board["cards"][0]["path"], "good-a1234567.md");
  // A file that can't be read as a card doesn't fail the load; it is listed beside the good card.
  // Its path starts at the project, while a card's path starts at research/.
  EXPECT_EQ(board["problems"], Json::parse(R"([{"path":"research/bad.md","message":)"
                                           R"x("the file doesn't start with front matter (a line with ---)"}])x"));
  // Known keys come first in a fixed order, with defaults such as an empty name and "named" false,
  // and unknown ones follow by name, alpha before zeta. Whole numbers turn into 2.0 and 3.0. The
  // group had no y, and none is made up for it.
  const std::string text = *call("research_load", {{"project", project_}}).encoded;
  EXPECT_NE(text.find(R"("layout":{"version":1,"cards":{"a1234567":{"x":1.5,"y":2.0,"z":true}},)"
                      R"("groups":[{"id":"g","name":"","cards":["a1234567"],"named":false,"arranged":false,)"
                      R"("x":3.0,"alpha":[1],"zeta":1}],"view":{"mode":"graph","x":0.0,"y":0.0,"zoom":2.0,"hint":"h"},)"
                      R"("extra":{"a":2,"b":1}})"),
            std::string::npos)
      << text;

  const fs::path file = temp_.write("plain.txt", "x");
  EXPECT_EQ(failure("research_load", {{"project", file.string()}}), file.string() + " isn't a folder.");
}

TEST_F(ResearchCommands, SaveWritesOnlyExistingCardFiles) {
  put("a-a1234567.md", card_with("a1234567"));
  // Starts from a full card view, so the fields are complete, and then drops the keys that
  // describe the file rather than the card. The path is passed to the command on its own.
  Json card = Json::parse(serialize_card_view({"a-a1234567.md", {}, {}, card_with("a1234567", "Renamed")}).dump());
  for (const char* key : {"path", "page", "fileSize"}) card.erase(key);
  const Json view = ok("research_save", {{"project", project_}, {"path", "a-a1234567.md"}, {"card", card}});
  EXPECT_EQ(view["title"], "Renamed");
  EXPECT_EQ(*read_card(cards_, "a-a1234567.md")->card.title, "Renamed");

  // A card path is a plain .md name directly in research/. A subfolder, a leading dot, the ending
  // .page.md and another extension are refused one by one.
  for (const std::string path : {"notes/a.md", ".a.md", "a.page.md", "a.txt"})
    EXPECT_EQ(failure("research_save", {{"project", project_}, {"path", path}, {"card", card}}),
              "Couldn't save the card: " + path + " isn't a card file in research/.");
  // Saving never creates a card: the name is fine here, but the file must already exist. The
  // listing below confirms that nothing was added.
  EXPECT_EQ(failure("research_save", {{"project", project_}, {"path", "gone.md"}, {"card", card}}),
            "Couldn't save the card: research/gone.md doesn't exist anymore.");
  EXPECT_EQ(card_files(), std::vector<std::string>{"a-a1234567.md"});
  // Kinds are matched exactly, so "Link" with a capital is no kind, and the error names the card
  // argument.
  card["kind"] = "Link";
  EXPECT_NE(failure("research_save", {{"project", project_}, {"path", "a-a1234567.md"}, {"card", card}}).find("card"),
            std::string::npos);
}

TEST_F(ResearchCommands, SaveLayoutRoundTripsWhatLoadAnswers) {
  const Json layout = Json::parse(R"({"version":1,"cards":{"a":{"x":1.25,"y":-2,"k":"v"}},)"
                                  R"("groups":[{"id":"g","name":"N","cards":["a"],"named":true,"arranged":false,"x":1,"y":2}],)"
                                  R"("view":{"mode":"canvas","x":0,"y":0,"zoom":1}})");
  // The coordinates go in as whole numbers such as -2, while loading answers with decimals. Saving
  // the loaded form again must give the same bytes, or the file would change each time a board is
  // opened and saved.
  EXPECT_TRUE(ok("research_save_layout", {{"project", project_}, {"layout", layout}}).is_null());
  const std::string first = read_file(cards_ / "layout.json");
  const Json loaded = ok("research_load", {{"project", project_}})["layout"];
  EXPECT_TRUE(ok("research_save_layout", {{"project", project_}, {"layout", loaded}}).is_null());
  EXPECT_EQ(read_file(cards_ / "layout.json"), first);

  // An array is refused before anything is written, so the earlier layout file stays as it was.
  EXPECT_NE(failure("research_save_layout", {{"project", project_}, {"layout", Json::array()}}), "");
  EXPECT_EQ(read_file(cards_ / "layout.json"), first);
}

TEST_F(ResearchCommands, CreateMakesCardsFromDrafts) {
  struct Case {
    Json draft;
    std::string kind;
    Json url, quote;
  };
  // A url of only spaces counts as none and leaves a note, while a real one makes the card a link.
  // A kind that is given is used even without a url or a quote. A null title and an unknown key
  // are accepted.
  const std::vector<Case> cases = {
      {Json::object(), "note", nullptr, nullptr},
      {{{"url", "  "}}, "note", nullptr, nullptr},
      {{{"url", "https://example.org/a"}, {"quote", "Q"}}, "link", "https://example.org/a", "Q"},
      {{{"kind", "quote"}}, "quote", nullptr, nullptr},
      {{{"title", nullptr}, {"other", 5}}, "note", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const Json view = ok("research_create", {{"project", project_}, {"draft", c.draft}});
    EXPECT_EQ(view["kind"], c.kind) << c.draft.dump();
    EXPECT_EQ(view["url"], c.url) << c.draft.dump();
    EXPECT_EQ(view["quote"], c.quote) << c.draft.dump();
    EXPECT_TRUE(fs::exists(cards_ / view["path"].get<std::string>()));
  }
  // The refused drafts below must leave no file behind. The folder doesn't change in between, so
  // both listings come in the same order.
  const auto before = card_files();
  EXPECT_NE(failure("research_create", {{"project", project_}, {"draft", {{"title", 5}}}}), "");
  EXPECT_NE(failure("research_create", {{"project", project_}, {"draft", {{"kind", "Link"}}}}), "");
  EXPECT_EQ(card_files(), before);
}

TEST_F(ResearchCommands, ImportStoresTheBytesAsAnAttachment) {
  struct Case {
    std::string name;
    std::string kind, title, attachment_end;
  };
  // The name is split at its last dot and only its last path component counts. "Report 2024.PDF"
  // keeps its title, while the stored name gets dashes and lower case. ".bashrc" has nothing
  // before its dot, so "file" stands in for the stem.
  const std::vector<Case> cases = {
      {"Report 2024.PDF", "pdf", "Report 2024", "-report-2024.pdf"},
      {".bashrc", "file", ".bashrc", "-file.bashrc"},
      {"archive.tar.gz", "file", "archive.tar", "-archive-tar.gz"},
      {"dir/photo.JPEG", "image", "photo", "-photo.jpeg"},
  };
  for (const auto& c : cases) {
    // Header values are percent-encoded, so "a%20note" arrives as "a note".
    Answer answer = import({{"x-vask-project", project_}, {"x-vask-name", c.name}, {"x-vask-note", "a%20note"}});
    ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    const Json view = Json::parse(*answer.encoded);
    const std::string id = view["id"];
    EXPECT_EQ(view["kind"], c.kind);
    EXPECT_EQ(view["title"], c.title);
    EXPECT_EQ(view["note"], "a note");
    EXPECT_EQ(view["file"], "files/" + id + c.attachment_end);
    EXPECT_EQ(view["fileSize"], 5);
    EXPECT_EQ(read_file(cards_ / view["file"].get<std::string>()), "bytes");
  }
  // "%ZZ" can't be decoded. The note is dropped, but the file is still imported.
  Answer bad_note = import({{"x-vask-project", project_}, {"x-vask-name", "a.txt"}, {"x-vask-note", "%ZZ"}});
  ASSERT_EQ(bad_note.kind, Answer::Kind::json);
  EXPECT_EQ(Json::parse(*bad_note.encoded)["note"], "");

  // Project and name are both required and are checked before anything is stored, so the card list
  // stays the same.
  const auto before = card_files();
  EXPECT_EQ(import({{"x-vask-project", project_}}).value, "missing x-vask-name");
  EXPECT_EQ(import({{"x-vask-name", "a.pdf"}}).value, "missing x-vask-project");
  EXPECT_EQ(card_files(), before);
}

TEST_F(ResearchCommands, ImportPathsReportsEachFailure) {
  EXPECT_EQ(ok("research_import_paths", {{"project", project_}, {"paths", Json::array()}, {"note", nullptr}}),
            Json::parse(R"({"cards":[],"failures":[]})"));
  const fs::path file = temp_.write("outside/My Notes.txt", "text");
  const fs::path folder = temp_.folder("outside/Folder");
  // One bad path doesn't stop the rest. The folder and "/" become failures in the order given, and
  // the file listed twice gives two cards with an attachment each.
  const Json result = ok("research_import_paths", {{"project", project_},
                                                   {"paths", {file.string(), folder.string(), "/", file.string()}},
                                                   {"note", "n"}});
  ASSERT_EQ(result["cards"].size(), 2u);
  EXPECT_NE(result["cards"][0]["file"], result["cards"][1]["file"]);
  EXPECT_EQ(result["cards"][0]["title"], "My Notes");
  EXPECT_EQ(result["cards"][0]["note"], "n");
  EXPECT_EQ(read_file(cards_ / result["cards"][0]["file"].get<std::string>()), "text");
  // "/" has no last component to use as a name, so the whole path stands in for it.
  EXPECT_EQ(result["failures"], Json::parse(R"([{"name":"Folder","message":")" + folder.string() +
                                            R"( isn't a file Vask can copy."},{"name":"/","message":"/ isn't a file Vask can copy."}])"));
  // A project that isn't a folder fails the whole call instead of being reported once per path.
  EXPECT_EQ(failure("research_import_paths", {{"project", file.string()}, {"paths", {file.string()}}, {"note", nullptr}}),
            file.string() + " isn't a folder.");
}

TEST_F(ResearchCommands, RemoveAndRestore) {
  Card card = card_with("a1234567", "Paper");
  card.file = "files/a1234567-paper.pdf";
  put("paper-a1234567.md", card);
  temp_.write("project/research/files/a1234567-paper.pdf", "pdf");
  // The group holds only this card, so removing the card empties the group, and the group is
  // dropped from the layout as well.
  temp_.write("project/research/layout.json", R"({"groups":[{"id":"g","cards":["a1234567"]}]})");
  const Json token = ok("research_remove", {{"project", project_}, {"path", "paper-a1234567.md"}});
  ASSERT_TRUE(token.is_string());
  EXPECT_TRUE(card_files().empty());
  EXPECT_TRUE(read_layout(cards_)->groups.empty());

  // Another card now has the old file name. Restoring must not overwrite it, and the refusal must
  // not use up the token, since the same token works once the name is free again.
  put("paper-a1234567.md", card_with("other000"));
  EXPECT_EQ(failure("research_restore", {{"project", project_}, {"token", token}}),
            "Couldn't bring the card back: research/paper-a1234567.md already exists.");
  fs::remove(cards_ / "paper-a1234567.md");
  const Json view = ok("research_restore", {{"project", project_}, {"token", token}});
  EXPECT_EQ(view["path"], "paper-a1234567.md");
  // The size 3 is the length of "pdf", which shows that the attachment came back together with the
  // card.
  EXPECT_EQ(view["fileSize"], 3);
  // A token works for one restore; after that there is nothing left under it.
  EXPECT_EQ(failure("research_restore", {{"project", project_}, {"token", token}}),
            "Couldn't bring the card back: The removed card isn't there anymore.");

  // A token names a folder under .vask/research-removed, so its form is checked before it becomes
  // part of a path. Too long, "_", ".", "/" and empty all get the same answer.
  for (const std::string bad : {std::string(80, 'a'), std::string("a_b"), std::string("a.b"), std::string("a/b"), std::string("")})
    EXPECT_EQ(failure("research_restore", {{"project", project_}, {"token", bad}}),
              "Couldn't bring the card back: That card can't be restored.");
  // Only attachments and a page text: nothing to bring back, nothing moved.
  temp_.write("project/.vask/research-removed/x-1/files/a-b.pdf", "p");
  temp_.write("project/.vask/research-removed/x-1/x.page.md", "p");
  EXPECT_EQ(failure("research_restore", {{"project", project_}, {"token", "x-1"}}),
            "Couldn't bring the card back: The removed card isn't there anymore.");
  // The failed restore must leave the folder as it found it, page text included.
  EXPECT_TRUE(fs::exists(root_ / ".vask/research-removed/x-1/x.page.md"));
  EXPECT_EQ(failure("research_remove", {{"project", project_}, {"path", "gone.md"}}),
            "Couldn't remove the card: research/gone.md doesn't exist anymore.");
}

TEST_F(ResearchCommands, FetchKeepsTheEarlierVersionForSwapping) {
  testing::HttpStub stub;
  // The image address is relative and its attribute has no quotes, so both the page parsing and
  // the resolving against the page's address are exercised.
  stub.answer("/page", {200, "<html><head><title>New</title><meta property=og:image content=/pic.jpg></head>"
                             "<body><p>Fresh words for the page text of this card, long enough to count as the readable "
                             "part of the page and to be kept.</p></body></html>",
                        true, "Content-Type: text/html\r\n"});
  stub.answer("/pic.jpg", {200, "JPG", true, "Content-Type: image/jpeg\r\n"});
  stub.answer("/bare", {200, "", true, "Content-Type: application/octet-stream\r\n"});
  put("link-a1234567.md", card_with("a1234567"));
  // These two are the earlier version. The old preview is a PNG and the new one a JPEG, so writing
  // the new file alone would leave both in place.
  temp_.write("project/research/link-a1234567.page.md", "old page");
  temp_.write("project/research/files/a1234567-preview.png", "PNG");
  auto fetch = [&](const std::string& path, bool replace) {
    return call("research_fetch", {{"project", project_}, {"path", "link-a1234567.md"}, {"id", "a1234567"},
                                   {"url", stub.url(path)}, {"replace", replace}});
  };
  Answer first = fetch("/page", true);
  ASSERT_EQ(first.kind, Answer::Kind::json) << first.value.dump();
  const Json result = first.value;
  EXPECT_EQ(result["title"], "New");
  EXPECT_EQ(result["image"], "files/a1234567-preview.jpg");
  EXPECT_EQ(result["page"], "link-a1234567.page.md");
  // The token starts with the card's id, which ties the kept version to this card.
  const std::string token = result["replaced"];
  EXPECT_TRUE(token.starts_with("a1234567-"));
  EXPECT_FALSE(fs::exists(cards_ / "files/a1234567-preview.png"));
  EXPECT_EQ(read_file(cards_ / "files/a1234567-preview.jpg"), "JPG");

  auto swap = [&](const std::string& id, const std::string& t) {
    return call("research_swap_fetched", {{"project", project_}, {"path", "link-a1234567.md"}, {"id", id}, {"token", t}});
  };
  // A swap exchanges the current files with the kept ones instead of using them up. The first call
  // brings back the old page and PNG, and the second, with the same token, returns to the fetched
  // JPEG.
  EXPECT_EQ(swap("a1234567", token).value, "link-a1234567.page.md");
  EXPECT_EQ(read_file(cards_ / "link-a1234567.page.md"), "old page");
  EXPECT_TRUE(fs::exists(cards_ / "files/a1234567-preview.png"));
  EXPECT_FALSE(fs::exists(cards_ / "files/a1234567-preview.jpg"));
  EXPECT_EQ(swap("a1234567", token).value, "link-a1234567.page.md");
  EXPECT_EQ(read_file(cards_ / "files/a1234567-preview.jpg"), "JPG");
  // The token belongs to a1234567, so it is refused for another id even though the path is the
  // same.
  EXPECT_EQ(swap("b1234567", token).value, "That earlier version can't be brought back.");

  // Nothing to show: the earlier files are all kept, and the card has none now.
  Answer bare = fetch("/bare", true);
  ASSERT_EQ(bare.kind, Answer::Kind::json) << bare.value.dump();
  EXPECT_TRUE(bare.value["image"].is_null());
  EXPECT_TRUE(bare.value["page"].is_null());
  EXPECT_TRUE(bare.value["replaced"].is_string());
  EXPECT_FALSE(fs::exists(cards_ / "link-a1234567.page.md"));

  // Without "replace" nothing is set aside, so there is no token to swap with.
  Answer plain = call("research_fetch", {{"project", project_}, {"path", "link-a1234567.md"}, {"id", "a1234567"},
                                         {"url", stub.url("/bare")}});
  EXPECT_TRUE(plain.value["replaced"].is_null());
  // The fetch before this moved the preview away, so the folder may be empty or gone. The
  // existence check keeps the iterator from throwing.
  const auto files_before = fs::exists(cards_ / "files") ? std::distance(fs::directory_iterator(cards_ / "files"), {}) : 0;
  EXPECT_EQ(call("research_fetch", {{"project", project_}, {"path", "link-a1234567.md"}, {"id", "ab.c"},
                                    {"url", stub.url("/page")}, {"replace", true}})
                .value,
            "ab.c isn't a card id.");
  // The bad id is refused before any file is stored, so the number of attachments hasn't changed.
  EXPECT_EQ(std::distance(fs::directory_iterator(cards_ / "files"), {}), files_before);
  // An id with "_" fetches, but its token can't be swapped.
  Answer underscore = call("research_fetch", {{"project", project_}, {"path", "u.md"}, {"id", "a_b"},
                                              {"url", stub.url("/bare")}, {"replace", true}});
  ASSERT_EQ(underscore.kind, Answer::Kind::json) << underscore.value.dump();
  EXPECT_EQ(call("research_swap_fetched", {{"project", project_}, {"path", "u.md"}, {"id", "a_b"},
                                           {"token", underscore.value["replaced"]}})
                .value,
            "That earlier version can't be brought back.");
}

TEST_F(ResearchCommands, AttachmentsAndPages) {
  temp_.write("project/research/files/a.pdf", "PDF");
  temp_.write("project/research/n.page.md", "page text");
  auto read = [&](const std::string& path) { return call("research_read_file", {{"project", project_}, {"path", path}}); };
  Answer bytes = read("files/a.pdf");
  ASSERT_EQ(bytes.kind, Answer::Kind::bytes);
  EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.end()), "PDF");
  // Paths start at research/ and must be "files/" plus one plain name. A path that doesn't begin
  // with files/ gets its own message; "..", hidden names, subfolders and an empty name share the
  // other one.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"research/files/a.pdf", "research/files/a.pdf isn't inside research/files."},
      {"files/../a.pdf", "files/../a.pdf isn't a file in research/files."},
      {"files/.hidden", "files/.hidden isn't a file in research/files."},
      {"files/a/b.pdf", "files/a/b.pdf isn't a file in research/files."},
      {"files/", "files/ isn't a file in research/files."},
  };
  for (const auto& [path, message] : refused) {
    EXPECT_EQ(read(path).value, message);
    // Opening applies the same check as reading, so the two commands must refuse the same paths
    // with the same words.
    EXPECT_EQ(call("research_open_file", {{"project", project_}, {"path", path}}).value, message);
  }
  {
    // Seeking to 67108863 and writing one byte makes a file of exactly 67108864 bytes, 64 MiB,
    // without writing the gap. The block closes the stream, so the byte is on disk before the
    // read.
    std::ofstream big(cards_ / "files/big.bin", std::ios::binary);
    big.seekp(67108864 - 1);
    big.put('x');
  }
  EXPECT_EQ(read("files/big.bin").bytes.size(), 67108864u);
  {
    // One more byte gives 67108865, just over the limit, so the limit itself is still allowed.
    std::ofstream big(cards_ / "files/big.bin", std::ios::binary | std::ios::app);
    big.put('y');
  }
  EXPECT_EQ(read("files/big.bin").value, "files/big.bin is too large to preview.");

  // The caller names the card, n.md, and the command finds its page text in n.page.md. Passing the
  // page's own name is refused below.
  EXPECT_EQ(ok("research_read_page", {{"project", project_}, {"path", "n.md"}}), "page text");
  EXPECT_EQ(failure("research_read_page", {{"project", project_}, {"path", "a.page.md"}}),
            "a.page.md isn't a card file in research/.");
  EXPECT_NE(failure("research_read_page", {{"project", project_}, {"path", "none.md"}}).find("No such file"),
            std::string::npos);

  // The text has 4001 characters. What comes back is the first 3000, the 2000 "a" and 1000 of the
  // "e", so a long page is cut and not refused.
  temp_.write("project/research/long.page.md", std::string(2000, 'a') + std::string(2000, 'e') + "\xC3\xA9");
  // The answer has one entry per path in the same order. A missing page or a name that is no card
  // gives an empty entry instead of failing the call.
  auto texts = research_page_texts(project_, {"long.md", "none.md", "notes.txt"});
  ASSERT_TRUE(texts.ok());
  ASSERT_EQ(texts->size(), 3u);
  EXPECT_EQ(*(*texts)[0], std::string(2000, 'a') + std::string(1000, 'e'));
  EXPECT_EQ((*texts)[1], std::nullopt);
  EXPECT_EQ((*texts)[2], std::nullopt);
  // A page beside the cards folder is not a card's page.
  temp_.write("project/outside.page.md", "outside");
  EXPECT_EQ((*research_page_texts(project_, {"../outside.md"}))[0], std::nullopt);
  EXPECT_FALSE(ask_model("any prompt").available);

  const fs::path link = temp_.path() / "link.txt";
  fs::create_symlink(cards_ / "files/a.pdf", link);
  // Folders and missing paths are left out of the answer. A link is listed under its own name,
  // with the size of the file it leads to.
  EXPECT_EQ(ok("research_file_info", {{"paths", {(cards_ / "files/a.pdf").string(), cards_.string(), "/missing", link.string()}}}),
            Json::parse(R"([{"path":")" + (cards_ / "files/a.pdf").string() + R"(","name":"a.pdf","size":3},)" +
                        R"({"path":")" + link.string() + R"(","name":"link.txt","size":3}])"));
  EXPECT_EQ(ok("research_file_info", {{"paths", Json::array()}}), Json::array());
}

// What a project from elsewhere may have planted where a card's files belong: a named pipe
// answers at once, and a page text that is a link is no page, wherever it leads.
TEST_F(ResearchCommands, ReadsCardFilesOnlyAsRegularFilesOfTheCardsFolder) {
  fs::create_directories(cards_ / "files");
  const fs::path pipe = cards_ / "files/pipe.pdf";
  testing::make_fifo(pipe);
  Answer piped;
  // Opening a named pipe for reading normally waits until somebody opens it for writing. The
  // helper runs the read with no writer present, so a command that opened the pipe that way would
  // be noticed.
  EXPECT_TRUE(testing::returns_without_a_writer(
      pipe, [&] { piped = call("research_read_file", {{"project", project_}, {"path", "files/pipe.pdf"}}); }));
  EXPECT_EQ(piped.value, "files/pipe.pdf isn't a regular file.");

  temp_.write("secret.txt", "the user's own file");
  put("linked-a1234567.md", card_with("a1234567", "Linked"));
  fs::create_symlink(temp_.path() / "secret.txt", cards_ / "linked-a1234567.page.md");
  // The link leads out of the project to a file the user owns. The error may say that reading
  // failed but must not repeat any of that file's text.
  const std::string refused = failure("research_read_page", {{"project", project_}, {"path", "linked-a1234567.md"}});
  EXPECT_EQ(refused.find("the user's own file"), std::string::npos);
  // On Linux error 40 is ELOOP, which open gives for a symbolic link when it is told not to follow
  // one.
  EXPECT_NE(refused.find("(os error 40)"), std::string::npos) << refused;
  EXPECT_EQ((*research_page_texts(project_, {"linked-a1234567.md"}))[0], std::nullopt);

  // Copying is another way for the linked text to get out, so the copied card must have no page
  // and no file may hold the text.
  const fs::path second = temp_.folder("second");
  Answer copied = call("research_copy", {{"from", project_}, {"path", "linked-a1234567.md"}, {"to", second.string()}, {"origin", ""}});
  ASSERT_EQ(copied.kind, Answer::Kind::json) << copied.value.dump();
  EXPECT_TRUE(copied.value["card"]["page"].is_null());
  for (const auto& entry : fs::directory_iterator(second / "research"))
    EXPECT_NE(read_file(entry.path()), "the user's own file") << entry.path();
}

TEST_F(ResearchCommands, OpenFileStartsTheFirstLauncher) {
  const fs::path bin = temp_.folder("bin");
  const fs::path record = temp_.path() / "opened";
  // The script writes to a temporary name and then renames it, so the record appears complete. The
  // loop below waits only for the file to exist and could otherwise read it half written.
  temp_.write("bin/xdg-open", "#!/bin/sh\necho \"$@\" > " + record.string() + ".tmp && mv " + record.string() +
                                  ".tmp " + record.string() + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copied into a string at once, because the pointer from getenv may no longer be valid after the
  // setenv that follows.
  const std::string path_before = ::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
  temp_.write("project/research/files/a.pdf", "PDF");
  EXPECT_TRUE(ok("research_open_file", {{"project", project_}, {"path", "files/a.pdf"}}).is_null());
  // The launcher runs as a process of its own, so the command can answer before the record exists.
  // This waits up to 200 times 10 ms, about two seconds.
  for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(record), (cards_ / "files/a.pdf").string() + "\n");
  fs::remove(record);
  EXPECT_EQ(failure("research_open_file", {{"project", project_}, {"path", "files/gone.pdf"}}),
            "files/gone.pdf isn't in research/files anymore.");
  // Nothing signals that a launcher was not started, so this gives a wrong start some time to show
  // itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(record));
  ::setenv("PATH", path_before.c_str(), 1);
}

TEST_F(ResearchCommands, CopyBetweenAProjectAndTheLibrary) {
  // This folder is shared by the tests of the process, so what is copied here stays after this
  // test ends.
  const fs::path library = desktop().path() / "Documents" / "Vask Library";
  const std::string lib = library.string();
  Card card = card_with("a1234567", "Shared");
  card.cited = "yes";
  card.zotero = "Z1";
  card.image = "files/a1234567-preview.png";
  // Of these three only c1234567 has a card in the library, so the copy keeps that connection and
  // its note and drops the other two.
  card.connections = {"b1234567", "c1234567", "d1234567"};
  card.connection_notes = {{"b1234567", "nb"}, {"c1234567", "nc"}};
  put("shared-a1234567.md", card);
  temp_.write("project/research/shared-a1234567.page.md", "page");
  temp_.write("project/research/files/a1234567-preview.png", "PNG");
  fs::create_directories(library);
  std::ofstream(library / "c-c1234567.md") << write_card_file(card_with("c1234567"));
  auto copy = [&](const std::string& from, const std::string& path, const std::string& to, const std::string& origin) {
    return call("research_copy", {{"from", from}, {"path", path}, {"to", to}, {"origin", origin}});
  };
  Answer first = copy(project_, "shared-a1234567.md", lib, "My Thesis ");
  ASSERT_EQ(first.kind, Answer::Kind::json) << first.value.dump();
  const Json& made = first.value["card"];
  EXPECT_FALSE(first.value["existed"].get<bool>());
  EXPECT_EQ(made["id"], "a1234567");
  EXPECT_EQ(made["from"], "My Thesis");
  EXPECT_TRUE(made["library"].is_null());
  // The cited mark and the Zotero key don't go along into the library, and the library card
  // doesn't point at itself.
  EXPECT_TRUE(made["cited"].is_null());
  EXPECT_TRUE(made["zotero"].is_null());
  EXPECT_EQ(made["connections"], Json::parse(R"(["c1234567"])"));
  EXPECT_EQ(made["connectionNotes"], Json::parse(R"({"c1234567":"nc"})"));
  EXPECT_EQ(made["image"], "files/a1234567-preview.png");
  EXPECT_EQ(read_file(library / "files/a1234567-preview.png"), "PNG");
  EXPECT_EQ(read_file(library / made["page"].get<std::string>()), "page");
  // The copy also changes the source: it now names the library card, both in the answer and in its
  // file on disk.
  EXPECT_EQ(first.value["source"]["library"], "a1234567");
  EXPECT_EQ(read_card(cards_, "shared-a1234567.md")->card.library, "a1234567");

  // Again, after the link was cleared: the library card is found and the link set again.
  put("shared-a1234567.md", card);
  Answer again = copy(project_, "shared-a1234567.md", lib, "My Thesis");
  ASSERT_EQ(again.kind, Answer::Kind::json) << again.value.dump();
  EXPECT_TRUE(again.value["existed"].get<bool>());
  EXPECT_EQ(again.value["source"]["library"], "a1234567");

  // Library to a second project: a new card that points at the library card.
  const fs::path second = temp_.folder("second");
  Answer into = copy(lib, made["path"], second.string(), "ignored");
  ASSERT_EQ(into.kind, Answer::Kind::json) << into.value.dump();
  EXPECT_EQ(into.value["card"]["library"], "a1234567");
  EXPECT_TRUE(into.value["card"]["from"].is_null());
  // In this direction the source stays as it was, and the link is set on the new project card
  // instead.
  EXPECT_EQ(into.value["source"], first.value["card"]);
  // The project card made just before is found again, so no second one is created.
  EXPECT_TRUE(copy(lib, made["path"], second.string(), "x").value["existed"].get<bool>());

  EXPECT_EQ(copy(project_, "shared-a1234567.md", project_, "x").value, "The card is already here.");
  // rfind with position 0 only tests whether the text starts with these words; the reason after
  // them is left open.
  EXPECT_EQ(copy(project_, "gone.md", lib, "x").value.get<std::string>().rfind("Couldn't add the card to the library: ", 0), 0u);
  Card plain = card_with("e1234567", "Web");
  // A web address is not an attachment, so it is carried over as it is. The blank origin below
  // counts as none and leaves "from" null.
  plain.image = "https://example.org/pic.png";
  put("web-e1234567.md", plain);
  Answer web = copy(project_, "web-e1234567.md", lib, "   ");
  EXPECT_EQ(web.value["card"]["image"], "https://example.org/pic.png");
  EXPECT_TRUE(web.value["card"]["from"].is_null());
}

TEST_F(ResearchCommands, LibraryPathIsTheLibraryFolder) {
  EXPECT_EQ(ok("research_library_path", Json::object()), Json((desktop().path() / "Documents" / "Vask Library").string()));
}

// Only a checked web address reaches the launcher; anything else, options included, doesn't.
TEST_F(ResearchCommands, OpenLinkHandsOnlyWebAddressesToTheLauncher) {
  const fs::path bin = temp_.folder("bin");
  const fs::path record = temp_.path() / "opened-link";
  // Appends instead of overwriting, so an address that should have been refused would show up as
  // an extra line in the record.
  temp_.write("bin/xdg-open", "#!/bin/sh\necho \"$@\" >> " + record.string() + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path_before = ::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
  // The last one has a valid scheme but no host, so checking the beginning of the text isn't
  // enough.
  for (const std::string refused : {"-x", "file:///etc/passwd", "javascript:alert(1)", "https://"})
    EXPECT_EQ(failure("research_open_link", {{"url", refused}}), refused + " isn't a web address Vask can open.");
  // The launcher gets the address in its parsed form, so "Example.org" arrives in lower case.
  EXPECT_TRUE(ok("research_open_link", {{"url", "https://Example.org/a"}}).is_null());
  for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Leaves time for a late second launch to be recorded before the exact comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read_file(record), "https://example.org/a\n");
  ::setenv("PATH", path_before.c_str(), 1);
}

// Windows by label, recorded; focus fails for windows named in `unfocusable`.
class WindowsFake : public testing::FakeApp {
 public:
  using FakeApp::FakeApp;
  bool has_window(std::string_view label) const override { return windows.count(std::string(label)) > 0; }
  // With refuse set, nothing is stored, so a failed opening leaves no window behind. Otherwise a
  // request with a label already in use replaces the earlier one.
  Status open_window(const app::WindowRequest& request) override {
    if (refuse) return Error{"no display"};
    windows[request.label] = request;
    return ok_status();
  }
  // Records the call and succeeds even if no window has this label.
  Status focus_window(std::string_view label) override {
    focused.emplace_back(label);
    return ok_status();
  }
  void destroy_window(std::string_view label) override { windows.erase(std::string(label)); }
  std::map<std::string, app::WindowRequest> windows;
  std::vector<std::string> focused;
  bool refuse = false;
};

TEST_F(ResearchCommands, PopOutOpensOneResearchWindowAndFocusesIt) {
  WindowsFake app(temp_.path());
  // Uses the local app in place of the fixture's, but with the same table and states, so the
  // commands see the recorded windows.
  auto run = [&](std::string_view name, Json args) { return testing::call_command(table_, app, states_, name, std::move(args)); };
  auto succeeds = [&](std::string_view name, Json args) { return run(name, std::move(args)).kind != Answer::Kind::failure; };
  auto error = [&](std::string_view name, Json args) {
    const Answer answer = run(name, std::move(args));
    return answer.kind == Answer::Kind::failure ? answer.value.get<std::string>() : std::string("(no failure)");
  };
  EXPECT_EQ(error("research_focus_main", Json::object()), "The main window is closed.");
  // The title holds quotes and a closing script tag, text that would break the start script if it
  // were pasted in without JSON quoting.
  ASSERT_TRUE(succeeds("research_pop_out", {{"project", project_}, {"title", R"(A "quoted" </script> title)"}}));
  ASSERT_EQ(app.windows.count("research"), 1u);
  // A reference into the map, so it is valid only until closing the window erases the entry.
  const auto& window = app.windows["research"];
  EXPECT_EQ(window.title, R"(Research: A "quoted" </script> title)");
  EXPECT_EQ(std::tie(window.width, window.height, window.min_width, window.min_height), std::make_tuple(1180, 780, 560, 440));
  const std::string prefix = "window.__VASK_RESEARCH__ = ";
  ASSERT_TRUE(window.init_script.starts_with(prefix) && window.init_script.ends_with(";"));
  // Cuts off the assignment in front and the semicolon at the end, so that parsing the rest proves
  // it is one whole JSON value.
  const Json data = Json::parse(window.init_script.substr(prefix.size(), window.init_script.size() - prefix.size() - 1));
  EXPECT_EQ(data, Json({{"project", project_}, {"title", R"(A "quoted" </script> title)"}, {"space", "project"}}));

  // A second pop-out focuses the open window and keeps what it was opened with.
  const fs::path other = temp_.folder("other");
  ASSERT_TRUE(succeeds("research_pop_out", {{"project", other.string()}, {"title", "Other"}, {"space", "library"}}));
  EXPECT_EQ(app.windows["research"].title, R"(Research: A "quoted" </script> title)");
  // There are two entries because the first pop-out also focuses the window it has just opened.
  EXPECT_EQ(app.focused, (std::vector<std::string>{"research", "research"}));

  EXPECT_TRUE(succeeds("research_close_window", Json::object()));
  // Closing is repeated on purpose: without a window it still succeeds.
  EXPECT_TRUE(succeeds("research_close_window", Json::object()));
  EXPECT_TRUE(app.windows.empty());
  app.refuse = true;
  EXPECT_EQ(error("research_pop_out", {{"project", project_}, {"title", "T"}}), "Couldn't open the research window: no display");
  // Opening is still refused here, yet the error is about the folder, so the project is checked
  // before a window is tried.
  temp_.write("project/main.tex", "");
  const std::string file = (root_ / "main.tex").string();
  EXPECT_EQ(error("research_pop_out", {{"project", file}, {"title", "T"}}), file + " isn't a folder.");
}

TEST(ResearchWindowScript, AnySpaceButTheLibraryIsTheProject) {
  // Only the exact word "library" counts; a capital letter or an empty text falls back to
  // "project". The whole script is compared, so the order of the keys is fixed too.
  for (const auto& [space, expected] : std::vector<std::pair<std::string, std::string>>{{"library", "library"}, {"Library", "project"}, {"", "project"}}) {
    EXPECT_EQ(research_window_script("/p", "t", space), R"(window.__VASK_RESEARCH__ = {"project":"/p","space":")" + expected + R"(","title":"t"};)");
  }
}

}  // namespace
}  // namespace vask::app
