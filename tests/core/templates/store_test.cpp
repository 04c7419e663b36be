/*
 * Tests for the template store: slugs and ids, timestamps, the template.json format, and listing,
 * renaming, removing and making templates. A template is a folder named by its id, with
 * template.json and a files folder inside. Several tests write such folders directly through
 * store_template and then call the store functions on them. Others write template.json by hand to
 * see what the reader accepts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/templates/helpers.hpp"
#include "core/templates/store.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Copies the whole buffer, so spaces and line ends survive. Some tests compare the exact text.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The id is only a filler: read_template_info takes the id from the folder name. The name and the
// creation time are parameters because the list is sorted by them.
TemplateInfo sample_info(std::string name, std::string created) {
  TemplateInfo info;
  info.id = "x";
  info.name = std::move(name);
  info.kind = TemplateKind::class_kit;
  info.created_at = std::move(created);
  return info;
}

// ASSERT is possible here as the function returns nothing, but it leaves only this helper; the
// calling test goes on.
void store_template(const fs::path& store, const std::string& id, const TemplateInfo& info) {
  fs::create_directories(store / id / "files");
  ASSERT_TRUE(write_template_info(store / id, info));
}

TEST(TemplateSlug, LowerCasesAndJoinsRuns) {
  struct Case {
    std::string name, slug;
  };
  const std::string forty(40, 'Q');
  // Runs of characters other than ASCII letters and digits become one dash, and dashes at the ends
  // go: the two bytes of è give a single dash in th-se. If nothing is left, the slug is
  // "template". The length is cut to 32. With 31 letters and "!", the 32nd character is the dash,
  // which is then trimmed, so 31 remain.
  const Case cases[] = {
      {"Master's Thesis (draft)", "master-s-thesis-draft"},
      {"Thèse", "th-se"},
      {"???", "template"},
      {"", "template"},
      {"!!", "template"},
      {"a  b", "a-b"},
      {"--a--", "a"},
      {forty, std::string(32, 'q')},
      {std::string(31, 'a') + "!" + "bbbb", std::string(31, 'a')},
      {"ÄÖ Report", "report"},
  };
  for (const auto& c : cases) EXPECT_EQ(template_slug(c.name), c.slug) << c.name;
}

TEST(TemplateIds, NewIdsAreValidAndDistinct) {
  TempFolder store;
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string random = random_base36();
    ASSERT_EQ(random.size(), 8u);
    const std::string id = new_template_id(store.path(), "My Paper");
    EXPECT_TRUE(id.starts_with("my-paper-")) << id;
    EXPECT_TRUE(is_valid_template_id(id)) << id;
    // insert reports false for an id seen before, so the same name must give a different id in
    // each of the fifty rounds.
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(TemplateIds, InvalidIdsAreMissingWithoutDiskAccess) {
  // The store doesn't exist; an invalid id must not even look.
  const fs::path store = "/nonexistent-store-for-vask";
  // Each value breaks a rule: path parts, a leading dash, no text, 65 characters, capitals, a
  // slash, a dot. The answer is the same as for a template that is gone, not an access error about
  // the store.
  for (const std::string& id : std::vector<std::string>{"../x", "-abc", "", std::string(65, 'a'), "UPPER", "a/b", "a.b"}) {
    auto removed = remove_template(store, id);
    ASSERT_FALSE(removed) << id;
    EXPECT_EQ(template_error_text(removed.error()), "This template no longer exists. Reopen the template list.");
  }
  // 64 characters is the longest id allowed.
  EXPECT_TRUE(is_valid_template_id(std::string(64, 'a')));
}

TEST(TemplateTimestamp, CivilDates) {
  struct Case {
    long long seconds;
    std::string text;
  };
  // The second value is the leap day of 2000, a century year that has one because it divides by
  // 400. The third is the last second of 2025. Times before 1970 are raised to the epoch.
  const Case cases[] = {{0, "1970-01-01T00:00:00Z"},
                        {951782400, "2000-02-29T00:00:00Z"},
                        {1767225599, "2025-12-31T23:59:59Z"},
                        {-5, "1970-01-01T00:00:00Z"}};
  for (const auto& c : cases) EXPECT_EQ(utc_timestamp_of(c.seconds), c.text);
  // The form has a fixed length: ten characters of date, T, eight of time, and Z.
  EXPECT_EQ(utc_timestamp().size(), 20u);
}

TEST(TemplateJson, WritesTheTwoSpaceLayout) {
  TemplateInfo info;
  info.id = "a-00000000";
  info.name = "Tab\there\x01";
  info.description = "Quote \" and \\ and /é";
  info.kind = TemplateKind::project;
  info.class_options = {};
  info.files = {"main.tex", "figs/a.png"};
  info.created_at = "2026-01-02T03:04:05Z";
  // Compared as a whole, so the order of keys counts. Missing values are written as null, an empty
  // list stays on one line, and no newline follows the last brace.
  EXPECT_EQ(template_info_text(info),
            "{\n"
            "  \"id\": \"a-00000000\",\n"
            "  \"name\": \"Tab\\there\\u0001\",\n"
            "  \"description\": \"Quote \\\" and \\\\ and /é\",\n"
            "  \"kind\": \"project\",\n"
            "  \"className\": null,\n"
            "  \"classOptions\": [],\n"
            "  \"bibliographyStyle\": null,\n"
            "  \"files\": [\n"
            "    \"main.tex\",\n"
            "    \"figs/a.png\"\n"
            "  ],\n"
            "  \"createdAt\": \"2026-01-02T03:04:05Z\"\n"
            "}");
}

TEST(TemplateJson, ReadsStrictlyAndTakesTheFolderName) {
  // Left without its closing brace, so that a case can add more keys before ending the object.
  const std::string good =
      R"({"id": "x", "name": "N", "description": "", "kind": "class", "classOptions": ["a"], "files": [], "createdAt": "t")";
  struct Case {
    std::string label, text;
    bool ok;
  };
  // Unknown keys and blanks after the object are allowed, and a null className equals a missing
  // one. A repeated key, a missing list, a wrong type, a kind in the wrong case or other text
  // after the object makes the file unreadable. The value "t" shows that createdAt isn't checked
  // as a date.
  const Case cases[] = {
      {"minimal", good + "}", true},
      {"extra key", good + R"(, "color": 3})", true},
      {"null className", good + R"(, "className": null})", true},
      {"trailing space", good + "}  \n", true},
      {"no classOptions",
       R"({"id": "x", "name": "N", "description": "", "kind": "class", "files": [], "createdAt": "t"})", false},
      {"capital kind",
       R"({"id": "x", "name": "N", "description": "", "kind": "Class", "classOptions": [], "files": [], "createdAt": "t"})",
       false},
      {"duplicate key", good + R"(, "name": "M"})", false},
      {"null name",
       R"({"id": "x", "name": null, "description": "", "kind": "class", "classOptions": [], "files": [], "createdAt": "t"})",
       false},
      {"number in list",
       R"({"id": "x", "name": "N", "description": "", "kind": "class", "classOptions": [1], "files": [], "createdAt": "t"})",
       false},
      {"text after", good + "} x", false},
      {"array", "[]", false},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const fs::path dir = folder.path() / "report-00000000";
    fs::create_directories(dir);
    std::ofstream(dir / "template.json") << c.text;
    auto read = read_template_info(dir);
    EXPECT_EQ(read.ok(), c.ok) << c.label;
    if (read) {
      // The text says "x", but the folder name wins. A template therefore can't claim an id other
      // than the one it is stored under.
      EXPECT_EQ(read->id, "report-00000000");
      EXPECT_FALSE(read->class_name);
    } else {
      // The various kinds of damage share one message, which names the file.
      EXPECT_EQ(template_error_text(read.error()),
                "The template file " + (dir / "template.json").string() +
                    " is damaged. Delete the template and import it again.");
    }
  }
}

TEST(TemplateJson, RoundTripsThroughTheFile) {
  TempFolder folder;
  // The accent and the tab take different paths through the writer, plain and escaped, and both
  // must come back unchanged.
  TemplateInfo info = sample_info("Thèse\t", "2026-01-01T00:00:00Z");
  info.id = "t-1";
  info.class_name = "jnl";
  info.class_options = {"review", "twocolumn"};
  info.bibliography_style = "jnl-num";
  info.files = {"jnl.cls"};
  ASSERT_TRUE(write_template_info(folder.path(), info));
  // No temporary file may stay beside the finished one.
  EXPECT_FALSE(fs::exists(folder.path() / ".template.json.tmp"));
  const std::string text = read_all(folder.path() / "template.json");
  EXPECT_EQ(text.back(), '}');
  auto read = read_template_info(folder.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, info.name);
  EXPECT_EQ(read->class_options, info.class_options);
  EXPECT_EQ(read->bibliography_style, info.bibliography_style);
  EXPECT_EQ(read->kind, TemplateKind::class_kit);
}

TEST(TemplateList, SkipsWhatIsNoTemplateAndSortsByName) {
  TempFolder folder;
  const fs::path store = folder.path() / "templates";
  // A store that doesn't exist yet is an empty list and not an error.
  auto empty = list_templates(store);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The info inside is valid, so it is the folder name alone that keeps a draft out of the list.
  store_template(store, ".draft-abc-12345678", sample_info("draft", "t"));
  fs::create_directories(store / "UPPER");
  std::ofstream(store / "notes.txt") << "x";
  std::ofstream(store / "Notes.txt") << "x";
  fs::create_directories(store / "broken-1");
  // One damaged template is passed over and must not make the whole list fail.
  std::ofstream(store / "broken-1" / "template.json") << "{";
  auto nothing = list_templates(store);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());

  // Stored out of order on purpose, so the sequence below can't come from the order of creation.
  store_template(store, "b-1", sample_info("beta", "2026-01-01T00:00:00Z"));
  store_template(store, "a-3", sample_info("Alpha", "2026-01-03T00:00:00Z"));
  store_template(store, "a-2", sample_info("alpha", "2026-01-02T00:00:00Z"));
  store_template(store, "a-1", sample_info("alpha", "2026-01-01T00:00:00Z"));
  store_template(store, "e-1", sample_info("Éclair", "2026-01-01T00:00:00Z"));
  store_template(store, "e-2", sample_info("éa", "2026-01-01T00:00:00Z"));
  auto listed = list_templates(store);
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const auto& info : *listed) ids.push_back(info.id);
  // Names are compared without case, and equal names by creation time: the three alphas come out
  // by date although one is capitalised. É is folded to é too, so "éa" sorts before "Éclair", and
  // both follow the ASCII names.
  EXPECT_EQ(ids, (std::vector<std::string>{"a-1", "a-2", "a-3", "b-1", "e-2", "e-1"}));
}

TEST(TemplateRename, TrimsAndRefusesBlankNames) {
  TempFolder folder;
  const fs::path store = folder.path();
  TemplateInfo info = sample_info("Old", "2026-01-01T00:00:00Z");
  info.files = {"a.cls"};
  store_template(store, "old-1", info);
  // Kept to prove that a refused rename leaves the file as it was, byte for byte.
  const std::string before = read_all(store / "old-1" / "template.json");

  auto blank = rename_template(store, "old-1", "   ", "d");
  ASSERT_FALSE(blank);
  EXPECT_EQ(template_error_text(blank.error()), "A template name can't be empty.");
  EXPECT_EQ(read_all(store / "old-1" / "template.json"), before);

  auto renamed = rename_template(store, "old-1", " Paper ", " x ");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "Paper");
  EXPECT_EQ(renamed->description, "x");
  EXPECT_EQ(renamed->id, "old-1");
  auto read = read_template_info(store / "old-1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "Paper");
  // A rename rewrites the info file, so the fields it doesn't change have to be carried over.
  EXPECT_EQ(read->files, info.files);

  EXPECT_TRUE(remove_template(store, "old-1"));
  EXPECT_FALSE(fs::exists(store / "old-1"));
  // Removing a template twice is an error of kind missing, not a silent success.
  auto again = remove_template(store, "old-1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, TemplateError::Kind::missing);
}

TEST(MakeTemplate, RemovesTheDraftOnFailure) {
  TempFolder folder;
  const fs::path store = folder.path() / "store";
  // The callback fills the files folder of the draft. It writes one file before it reports
  // failure, so the draft isn't empty when it has to be removed. The return type is spelled out
  // because the error must be converted to TemplateStatus.
  auto failed = make_template(store, "x", sample_info("x", ""), [](const fs::path& files) -> TemplateStatus {
    std::ofstream(files / "a.tex") << "x";
    return template_io_error(files / "a.tex", EACCES);
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, TemplateError::Kind::access);
  // The path in the error shows where the callback was working: in a draft folder inside the
  // store, not in a folder with the final id.
  EXPECT_TRUE(template_error_text(failed.error()).starts_with("Vask couldn't access " + store.string() + "/.draft-x-"));
  // The store itself stays; only the draft goes.
  EXPECT_TRUE(fs::is_empty(store));

  auto made = make_template(store, "Nice Kit", sample_info("Nice Kit", ""), [](const fs::path& files) -> TemplateStatus {
    fs::create_directories(files / "b");
    std::ofstream(files / "b" / "z.sty") << "x";
    std::ofstream(files / "a.cls") << "x";
    std::ofstream(files / "c.bst") << "x";
    return Unit{};
  });
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->id.starts_with("nice-kit-"));
  // The info passed in lists no files, so the list comes from what the callback wrote. It is
  // sorted by path, whatever the order of writing.
  EXPECT_EQ(made->files, (std::vector<std::string>{"a.cls", "b/z.sty", "c.bst"}));
  EXPECT_TRUE(fs::exists(store / made->id / "template.json"));
  EXPECT_TRUE(fs::exists(store / made->id / "files" / "b" / "z.sty"));
}

}  // namespace
}  // namespace vask
