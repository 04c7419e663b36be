/*
 * Drives the history store against a real temporary folder and checks both the results it returns
 * and the bytes it leaves in index.json and the objects folder. Tests mostly add versions through
 * the fixture's store and read them back from disk through index; where an error is expected they
 * call store_snapshot and history_index directly, since the two helpers record a test failure on
 * any error. Times are handed in as millisecond numbers instead of being read from the clock.
 * Several tests write index or object files by hand first, to stand for older stores, damage or
 * another writer.
 */
#include "core/history/history.hpp"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/locked_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for comparisons with whole files. A file that can't be opened
// reads as empty text, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates and rewrites the file in place, so an existing file keeps its identity on disk. The
// parent folder must already exist, and a failed write isn't reported.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Milliseconds since the epoch of a UTC date and time.
std::uint64_t utc(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so January 2025 becomes 125 and 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // timegm reads the fields as UTC. mktime would apply the machine's time zone and shift the hour
  // and day boundaries that the thinning test depends on.
  return static_cast<std::uint64_t>(timegm(&tm)) * 1000;
}

// Gives each test its own history folder. Tests may change location_ before they store, for
// example to set another project, folder or size limit.
class HistoryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vask-history-XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array. The path
    // copies the name before the array goes out of scope.
    root_ = mkdtemp(pattern);
    location_.folder = root_ / "history" / "paper-0123456789abcdef";
    location_.project = "/home/user/paper";
    // The objects folder isn't made here. The first store creates it, and tests that plant objects
    // before any store create it themselves.
    fs::create_directories(location_.folder);
  }
  // Runs after a failed ASSERT too, as that only returns from the test body, so no folder is left
  // behind.
  void TearDown() override { fs::remove_all(root_); }

  // A failed store is recorded and a default Snapshot returned, so the test goes on. ASSERT can't
  // be used here because it needs a function that returns void.
  Snapshot store(std::string_view file, std::string_view text, std::uint64_t now,
                 SnapshotReason reason = SnapshotReason::save) {
    auto stored = store_snapshot(location_, file, text, reason, now);
    EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : stored.error().message());
    return stored.ok() ? *stored : Snapshot{};
  }

  // Reads the index from disk again on each call, so a test sees what is really stored and not
  // what an earlier call returned.
  Index index() {
    auto loaded = history_index(location_.folder);
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message());
    return loaded.ok() ? *loaded : Index{};
  }

  // Directory order is unspecified, so the names go into a set that can be compared directly. The
  // objects folder must exist, or the iterator throws.
  std::set<std::string> object_files() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(location_.folder / "objects"))
      names.insert(entry.path().filename().string());
    return names;
  }

  // An index with one entry per (file, time), each with its own text, as earlier stores would
  // have left it.
  Index seed(const std::vector<std::pair<std::string, std::uint64_t>>& versions) {
    Index seeded;
    fs::create_directories(location_.folder / "objects");
    for (const auto& [file, time] : versions) {
      const std::string text = file + " at " + std::to_string(time);
      const std::string object = object_base_name(text);
      write_file(location_.folder / "objects" / object, text);
      // next holds the last id given out, so it is raised before use: three versions get the ids
      // 1, 2 and 3 and leave next at 3.
      seeded.entries.push_back(Snapshot{std::to_string(++seeded.next), file, time, text.size(),
                                        SnapshotReason::save, object});
    }
    // Sorting comes after numbering, so ids follow the order of the list passed in while the
    // entries run from oldest to newest.
    std::stable_sort(seeded.entries.begin(), seeded.entries.end(),
                     [](const Snapshot& a, const Snapshot& b) { return a.time < b.time; });
    write_file(location_.folder / "index.json", index_json(seeded));
    return seeded;
  }

  fs::path root_;
  HistoryLocation location_;
};

// Stored indexes and object files refer to these names, so a change to the hash or the name format
// would separate existing histories from their objects.
TEST(HistoryNames, HashesAndObjectNamesFollowTheFixedRule) {
  struct Case {
    std::string_view bytes;
    std::string_view hash;
    std::string_view object;
  };
  // An object name is the hash, a dash and the byte length in hexadecimal: the 24 bytes of the
  // thesis path give the ending 18.
  const Case cases[] = {
      {"", "af64724c8602eb6e", "af64724c8602eb6e-0"},
      {"/home/user/papers/thesis", "afefd612f8a35357", "afefd612f8a35357-18"},
      {"abc", "fc182483ee0806dc", "fc182483ee0806dc-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    // Sixteen hex digits and the terminating zero. The format pads with zeros, so a small hash
    // still has the full width.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(history_hash(c.bytes)));
    EXPECT_EQ(hash, c.hash);
    EXPECT_EQ(object_base_name(c.bytes), c.object);
  }
}

TEST_F(HistoryStore, WritesACompactIndexWithItsKeysInOrder) {
  store("main.tex", "abc", 1000);
  // Compares the whole file, which fixes the key order, the lack of spaces and the meaning of
  // next: it is 1 once id 1 has been given out.
  EXPECT_EQ(read_file(location_.folder / "index.json"),
            R"({"project":"/home/user/paper","next":1,"entries":[{"id":"1","file":"main.tex",)"
            R"("time":1000,"size":3,"reason":"save","object":"fc182483ee0806dc-3"}]})");
}

TEST_F(HistoryStore, NamesThatNeedEscapesReadBackAsStored) {
  // The byte FF can't occur in UTF-8, so the index stores the replacement character, EF BF BD, in
  // its place. The file name below is valid UTF-8 and has to come back unchanged despite its
  // quotes, line break, backslash and control byte.
  location_.project = "/home/user/pa\xFFper";
  const std::string file = "odd \"name\"\n\\ \x01 \xC3\xA9.tex";
  store(file, "x", 1000);
  const Index loaded = index();
  EXPECT_EQ(loaded.project, "/home/user/pa\xEF\xBF\xBDper");
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0].file, file);
}

TEST_F(HistoryStore, TheSameTextTwiceReturnsTheFirstEntryAndLeavesTheIndexAlone) {
  const Snapshot first = store("main.tex", "hello", 1000);
  // Trailing white space is still a valid index; it survives only if nothing rewrites the file.
  const std::string marked = read_file(location_.folder / "index.json") + "\n ";
  write_file(location_.folder / "index.json", marked);
  // Time and reason both differ from the first store, so getting the first entry back shows that
  // only the text decides whether there is a new version.
  const Snapshot second = store("main.tex", "hello", 5000, SnapshotReason::restore);
  EXPECT_EQ(second, first);
  EXPECT_EQ(read_file(location_.folder / "index.json"), marked);
}

TEST_F(HistoryStore, VersionsShareObjectsByText) {
  const Snapshot a = store("main.tex", "A", 1000);
  const Snapshot b = store("main.tex", "B", 2000);
  // main.tex last held B, so going back to A is a new version with id 3, although its object
  // already exists. Only a repeat of the file's latest text is skipped.
  const Snapshot again = store("main.tex", "A", 3000);
  const Snapshot other = store("intro.tex", "A", 4000);
  EXPECT_EQ(index().entries.size(), 4u);
  EXPECT_EQ(a.object, again.object);
  EXPECT_EQ(a.object, other.object);
  EXPECT_NE(a.object, b.object);
  EXPECT_EQ(again.id, "3");
  // Four entries need just two objects, as the same text is shared between versions and between
  // files.
  EXPECT_EQ(object_files(), (std::set<std::string>{*a.object, *b.object}));
}

TEST_F(HistoryStore, ADifferentTextUnderTheSameBaseNameGetsTheNextCandidate) {
  // Stands in for a hash collision: another text already holds the base name.
  fs::create_directories(location_.folder / "objects");
  const std::string base = object_base_name("plot");
  write_file(location_.folder / "objects" / base, "PLOT");
  Index with_other;
  with_other.next = 1;
  // Naming the planted object in the index keeps it from being collected as a stray when the next
  // version is added.
  with_other.entries.push_back(Snapshot{"1", "other.tex", 10, 4, SnapshotReason::save, base});
  write_file(location_.folder / "index.json", index_json(with_other));

  const Snapshot stored = store("main.tex", "plot", 1000);
  // The taken base name holds other bytes, so the text goes under the base name with -1 added, and
  // the object already there must not be overwritten.
  EXPECT_EQ(stored.object, base + "-1");
  EXPECT_EQ(read_file(location_.folder / "objects" / (base + "-1")), "plot");
  EXPECT_EQ(read_file(location_.folder / "objects" / base), "PLOT");
  // Looking for a free name compares contents on the way: the base name holds PLOT, but the -1
  // object already holds plot and is reused, so no -2 appears.
  EXPECT_EQ(store("again.tex", "plot", 2000).object, base + "-1");
}

TEST_F(HistoryStore, StoresTheEmptyText) {
  const Snapshot stored = store("empty.tex", "", 1000);
  EXPECT_EQ(stored.object, "af64724c8602eb6e-0");
  EXPECT_EQ(stored.size, 0u);
  EXPECT_EQ(read_file(location_.folder / "objects" / *stored.object), "");
}

TEST_F(HistoryStore, ThinsToTheDayThenHourlyThenDailyInUtc) {
  // Ages count back from this moment. The January 8 entries are about two days old and keep the
  // newest per file and hour; those of December 30 are about eleven days old and keep the newest
  // per file and day.
  const std::uint64_t now = utc(2025, 1, 10, 12, 30);
  struct Case {
    std::string_view file;
    std::uint64_t time;
    bool kept;
  };
  // The last two rows test the edges in milliseconds: 86,400,000 is one day and 7,776,000,000 is
  // 90 days. An age of one millisecond less than a day keeps the entry, while an age of exactly 90
  // days drops it.
  const Case cases[] = {
      {"main.tex", utc(2025, 1, 10, 12, 0), true},    // under a day
      {"main.tex", utc(2025, 1, 8, 9, 5), false},     // an older one in the same hour
      {"main.tex", utc(2025, 1, 8, 9, 50), true},     // newest of its hour
      {"main.tex", utc(2025, 1, 8, 10, 10), true},    // newest of the next hour
      {"notes.tex", utc(2025, 1, 8, 9, 20), true},    // same hour, another file
      {"main.tex", utc(2024, 12, 30, 8, 0), false},   // an older one in the same day
      {"main.tex", utc(2024, 12, 30, 20, 0), true},   // newest of its day
      {"main.tex", utc(2024, 10, 1, 12, 0), false},   // beyond 90 days
      {"main.tex", utc(2025, 1, 12, 0, 0), true},     // in the future: age 0
      {"main.tex", now - 86'400'000 + 1, true},       // just under a day
      {"main.tex", now - 7'776'000'000, false},       // exactly 90 days
  };
  std::vector<std::pair<std::string, std::uint64_t>> versions;
  for (const auto& c : cases) versions.emplace_back(std::string(c.file), c.time);
  const Index seeded = seed(versions);

  // Thinning happens when a version is added, so this text must differ from the seeded ones; a
  // repeat would leave the index as it is.
  const Snapshot added = store("main.tex", "the new text", now);
  // Entries are told apart by time alone, so no two rows of the table may share a time, even for
  // different files.
  std::set<std::uint64_t> kept;
  for (const auto& entry : index().entries) kept.insert(entry.time);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.time));
    EXPECT_EQ(kept.contains(c.time), c.kept);
  }
  EXPECT_TRUE(kept.contains(added.time));
  // Objects of thinned entries are gone; the others stay.
  for (const auto& entry : seeded.entries) {
    // Each seeded text contains its file and time, so no object is shared and each one must go or
    // stay together with its entry.
    const bool stays = kept.contains(entry.time);
    EXPECT_EQ(fs::exists(location_.folder / "objects" / *entry.object), stays) << entry.time;
  }
}

TEST_F(HistoryStore, TheCapDropsTheOldestVersionsButKeepsObjectsStillNamed) {
  location_.limit = 10;
  store("a.tex", "1234", 1000);       // object X
  store("b.tex", "abcd", 2000);       // object Y
  store("c.tex", "1234", 3000);       // X again, counted once
  const Snapshot last = store("d.tex", "wxyz", 4000);  // 12 bytes in all: drop from the front
  const auto entries = index().entries;
  // Dropping a.tex frees nothing, because c.tex still names X. Dropping b.tex frees Y and brings
  // the total from 12 to 8 bytes, within the limit of 10, so dropping stops there.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].file, "c.tex");
  EXPECT_EQ(entries[1], last);
  EXPECT_EQ(object_files(), (std::set<std::string>{object_base_name("1234"), object_base_name("wxyz")}));
}

TEST_F(HistoryStore, ATextLargerThanTheCapIsRefusedAndTheHistoryStays) {
  location_.limit = 8;
  store("main.tex", "short", 1000);
  const std::string before = read_file(location_.folder / "index.json");
  // The text alone has 12 bytes against a limit of 8, so dropping old versions could never make
  // room. It is refused before any of them is lost.
  auto refused = store_snapshot(location_, "main.tex", "far too long", SnapshotReason::save, 2000);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "This version is too large for the local history: it has 12 bytes and the history "
            "keeps at most 8 bytes.");
  EXPECT_EQ(read_file(location_.folder / "index.json"), before);
  EXPECT_EQ(object_files().size(), 1u);
}

TEST_F(HistoryStore, StrayObjectsGoOnlyWhenAVersionIsAdded) {
  const Snapshot first = store("main.tex", "one", 1000);
  write_file(location_.folder / "objects" / "stray", "x");
  write_file(location_.folder / "objects" / ".old.writing", "x");
  // The same text adds no version, so nothing is collected: the object of the first text and both
  // strays remain.
  store("main.tex", "one", 2000);
  EXPECT_EQ(object_files().size(), 3u);
  // A new version triggers collection, which removes each file that no entry names, including the
  // leftover whose name starts with a dot.
  const Snapshot second = store("main.tex", "two", 3000);
  EXPECT_EQ(object_files(), (std::set<std::string>{*first.object, *second.object}));
}

TEST_F(HistoryStore, ADamagedIndexIsReportedThenSetAsideByTheNextStore) {
  const Snapshot old = store("main.tex", "kept in the old index", 1000);
  std::string text = read_file(location_.folder / "index.json");
  text.pop_back();  // cut the closing brace
  write_file(location_.folder / "index.json", text);

  auto listed = history_index(location_.folder);
  ASSERT_FALSE(listed.ok());
  // Searching backwards from position 0 can only match at the start, so this checks how the
  // message begins and leaves the parser's wording open.
  EXPECT_EQ(listed.error().message().rfind("The history index " +
                                               (location_.folder / "index.json").string() +
                                               " is damaged: ",
                                           0),
            0u)
      << listed.error().message();
  EXPECT_NE(listed.error().message().find("at line 1 column"), std::string::npos);

  // A store doesn't fail on a damaged index. It moves the file aside, with the time of the store
  // in its new name, and starts a new history whose ids begin at 1 again.
  const Snapshot fresh = store("main.tex", "new", 5000);
  EXPECT_EQ(fresh.id, "1");
  EXPECT_EQ(read_file(location_.folder / "index.json.damaged-5000"), text);
  EXPECT_EQ(index().entries.size(), 1u);
  // The set-aside index may be repaired by hand: what it names survives collection.
  EXPECT_TRUE(fs::exists(location_.folder / "objects" / *old.object));
}

TEST_F(HistoryStore, IndexesThatDoNotMatchTheFormatAreDamaged) {
  // The fields of one entry without braces and without an object key, so each case can add its
  // own. The first nine characters are the id field with its comma; one case cuts them off to put
  // an id at both ends of the entry.
  const std::string entry = R"("id":"1","file":"a","time":1,"size":1,"reason":"save")";
  struct Case {
    std::string_view what;
    std::string text;
    bool damaged;
  };
  // An entry may leave out its object or give it as null, but a missing next or reason makes the
  // whole index damaged.
  const Case cases[] = {
      {"well formed", R"({"project":"p","next":1,"entries":[{)" + entry + "}]}", false},
      {"keys in any order, unknown keys, null object",
       R"({"entries":[{"object":null,"extra":1,)" + entry + R"(}],"next":1,"project":"p","x":[]})", false},
      {"missing next", R"({"project":"p","entries":[]})", true},
      {"a key twice", R"({"project":"p","next":1,"next":2,"entries":[]})", true},
      {"negative time", R"({"project":"p","next":1,"entries":[{"id":"1","file":"a","time":-1,"size":1,"reason":"save"}]})", true},
      {"fractional time", R"({"project":"p","next":1,"entries":[{"id":"1","file":"a","time":1.5,"size":1,"reason":"save"}]})", true},
      {"unknown reason", R"({"project":"p","next":1,"entries":[{"id":"1","file":"a","time":1,"size":1,"reason":"edit"}]})", true},
      {"text after the object", R"({"project":"p","next":0,"entries":[]} x)", true},
      {"the usual shape with a null object",
       R"({"project":"p","next":2,"entries":[{)" + entry + R"(,"object":"o1"},{"id":"2","file":"b","time":2,"size":0,"reason":"external","object":null}]})", false},
      {"an empty history", R"({"project":"","next":0,"entries":[]})", false},
      {"a key twice in an entry", R"({"project":"p","next":1,"entries":[{"id":"1",)" + entry.substr(9) + R"(,"id":"2"}]})", true},
      {"an entry without its reason", R"({"project":"p","next":1,"entries":[{"id":"1","file":"a","time":1,"size":1}]})", true},
      {"an entry that is no object", R"({"project":"p","next":1,"entries":[1]})", true},
      {"entries that are no list", R"({"project":"p","next":1,"entries":{}})", true},
      {"a number as the file", R"({"project":"p","next":1,"entries":[{"id":"1","file":7,"time":1,"size":1,"reason":"save"}]})", true},
      {"no object at the top", R"([])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    write_file(location_.folder / "index.json", c.text);
    auto loaded = history_index(location_.folder);
    EXPECT_EQ(!loaded.ok(), c.damaged) << (loaded.ok() ? "" : loaded.error().message());
    if (!loaded.ok()) {
      // The kind matters to callers: a store sets a damaged index aside and goes on, but gives up
      // on an io error.
      EXPECT_EQ(loaded.error().kind, HistoryError::Kind::damaged);
      continue;
    }
    // Whatever way the index is read, it reads as the shared decoder reads it.
    auto decoded = decode_document<Index>(c.text);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(loaded->project, decoded->project);
    EXPECT_EQ(loaded->next, decoded->next);
    EXPECT_EQ(loaded->entries, decoded->entries);
  }
}

TEST_F(HistoryStore, AnUnreadableIndexIsAnIoErrorForReadsAndStores) {
  // A folder in place of the file makes reading fail even for root, whom permission bits wouldn't
  // stop.
  fs::create_directories(location_.folder / "index.json");
  const std::string expected = "Vask couldn't access the history in " +
                               (location_.folder / "index.json").string() +
                               ": Is a directory (os error 21)";
  auto loaded = history_index(location_.folder);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message(), expected);
  // The store must report the same error. Taking an unreadable index for an empty one would start
  // a new history over the old one.
  auto stored = store_snapshot(location_, "main.tex", "x", SnapshotReason::save, 1);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message(), expected);
}

TEST_F(HistoryStore, AMissingIndexIsAnEmptyHistory) {
  auto loaded = history_index(root_ / "nowhere");
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->entries.empty());
  // With next at 0, the first version stored gets id 1.
  EXPECT_EQ(loaded->next, 0u);
}

TEST_F(HistoryStore, AnObjectThatCannotBeWrittenFailsTheStoreAndLeavesTheIndex) {
  store("main.tex", "one", 1000);
  const std::string before = read_file(location_.folder / "index.json");
  // The first store has to come before this, since it creates the objects folder that is locked
  // here.
  testing::LockedFolder locked(location_.folder / "objects");
  if (!locked.locked()) GTEST_SKIP() << "no way to make a folder refuse changes here";
  auto stored = store_snapshot(location_, "main.tex", "two", SnapshotReason::save, 2000);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().kind, HistoryError::Kind::io);
  EXPECT_EQ(stored.error().path, location_.folder / "objects" / object_base_name("two"));
  // The index may change only once the object is in place; otherwise it would name an object that
  // doesn't exist.
  EXPECT_EQ(read_file(location_.folder / "index.json"), before);
}

TEST_F(HistoryStore, AFailedIndexWriteKeepsThePreviousIndexWhole) {
  store("main.tex", "one", 1000);
  const std::string before = read_file(location_.folder / "index.json");
  // A folder where the temporary file would go makes the write fail.
  fs::create_directories(location_.folder / ".index.json.writing" / "x");
  auto stored = store_snapshot(location_, "main.tex", "two", SnapshotReason::save, 2000);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().kind, HistoryError::Kind::io);
  // The error names the index itself and not the temporary file that couldn't be written.
  EXPECT_EQ(stored.error().path, location_.folder / "index.json");
  EXPECT_EQ(read_file(location_.folder / "index.json"), before);
}

TEST_F(HistoryStore, AChangeByAnotherWriterIsSeenByTheNextReadAndStore) {
  // Another process may rewrite the index between two calls of this one; whatever it left is
  // what the next read lists and the next store builds on.
  const fs::path base = location_.folder;
  struct Case {
    std::string_view what;
    // A plain function pointer is enough because the lambdas capture nothing; what they need comes
    // in as arguments.
    void (*change)(const fs::path& index, const std::string& text);
    std::vector<std::string> files;  // after the change
    std::uint64_t next;              // after the change
  };
  const Case cases[] = {
      {"rewritten in place with the same length and the same object",
       [](const fs::path& index, const std::string& text) {
         std::string other = text;
         // Both replacements keep the length, 8 characters here and 5 below, so the file's size
         // gives no hint that it changed.
         other.replace(other.find("\"next\":1"), 8, "\"next\":7");
         other.replace(other.find("a.tex"), 5, "b.tex");
         write_file(index, other);
       },
       {"b.tex"}, 7},
      {"replaced through a rename",
       [](const fs::path& index, const std::string&) {
         // Renaming puts a different file under the index's name, unlike the first case, which
         // rewrites the same file.
         const fs::path temporary = index.parent_path() / "elsewhere";
         write_file(temporary, R"({"project":"p","next":5,"entries":[]})");
         fs::rename(temporary, index);
       },
       {}, 5},
      {"removed", [](const fs::path& index, const std::string&) { fs::remove(index); }, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    // Each case gets its own folder under the original one, so no case sees the index or objects
    // of another.
    location_.folder = base / std::string(c.what);
    fs::create_directories(location_.folder);
    const fs::path index_path = location_.folder / "index.json";
    store("a.tex", "one", 1000);
    ASSERT_EQ(index().entries.size(), 1u);
    c.change(index_path, read_file(index_path));

    const Index changed = index();
    std::vector<std::string> files;
    for (const auto& entry : changed.entries) files.push_back(entry.file);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(changed.next, c.next);

    const Snapshot added = store("a.tex", "two", 2000);
    // The id continues from whatever the other writer left: next 7 gives 8, next 5 gives 6, and a
    // removed index gives 1.
    EXPECT_EQ(added.id, std::to_string(c.next + 1));
    files.push_back("a.tex");
    std::vector<std::string> stored;
    for (const auto& entry : index().entries) stored.push_back(entry.file);
    EXPECT_EQ(stored, files);
  }
}

TEST_F(HistoryStore, AFailedStoreLeavesNothingForLaterStoresToFind) {
  const Snapshot one = store("main.tex", "one", 1000);
  const fs::path blocker = location_.folder / ".index.json.writing";
  fs::create_directories(blocker / "x");
  ASSERT_FALSE(store_snapshot(location_, "main.tex", "two", SnapshotReason::save, 2000).ok());
  fs::remove_all(blocker);

  const Snapshot three = store("main.tex", "three", 3000);
  // The failed store used up no id, so this version gets 2 and not 3.
  EXPECT_EQ(three.id, "2");
  const auto entries = index().entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], one);
  EXPECT_EQ(entries[1], three);
  // The object of the failed text must be gone by now, even if that store had already written it.
  EXPECT_EQ(object_files(), (std::set<std::string>{*one.object, *three.object}));
}

}  // namespace
}  // namespace vask
