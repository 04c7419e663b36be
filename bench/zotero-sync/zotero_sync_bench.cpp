// sync_space against the web API stand-in over loopback HTTPS, each figure beside a floor timed in
// the same run: the first sync of 5,000 items against a plain libcurl loop over the same 50 listing
// pages plus the same 5,000 card files written atomically; 5,000 new link cards pushed against the
// same 100 write requests sent by a plain loop; an unchanged sync; 20 + 20 changes; peak memory.
//   zotero_sync_bench <scratch folder>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "apps/desktop/native/zotero_sync/web_library.hpp"
#include "core/research/card_file.hpp"
#include "core/zotero/sync_round.hpp"
#include "tests/support/zotero_api.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using namespace vask;
using namespace vask::zotero;

// Takes sync_space through a first pull, an unchanged round, a round with edits on both sides and
// a push of new cards, all against one local server. The order matters: the second and third
// rounds reuse the space that the first one filled, while the push puts an almost empty library on
// the server and starts a new space. PlainClient supplies the request part of the floors for pull
// and push. Request counts come from the server's log, compared before and after a round, and a
// failed sync ends the process, so no figure comes from one.
constexpr int kItems = 5000;

double time_ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Appends each piece libcurl delivers to the string behind out. Returning less than the full byte
// count would make libcurl end the transfer with an error.
size_t to_string(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The floor's side of the wire: one handle, one connection, no parsing.
class PlainClient {
 public:
  // The handle and the headers are made once and serve every request of this client, so the JSON
  // content type goes out with the GETs as well.
  explicit PlainClient(const testing::ZoteroApiServer& server) : base_(server.base()), ca_(server.ca_file().string()) {
    handle_ = curl_easy_init();
    headers_ = curl_slist_append(nullptr, "Zotero-API-Version: 3");
    headers_ = curl_slist_append(headers_, "Zotero-API-Key: test-key");
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
  }
  // libcurl only points to the header list during transfers, so the list lives as long as the
  // client does.
  ~PlainClient() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(handle_);
  }
  std::string get(const std::string& path) { return exchange(path, nullptr); }
  std::string post(const std::string& path, const std::string& body) { return exchange(path, &body); }

 private:
  // A null body means GET, any other POST. The options are set anew for each call because the
  // answer string is local to it and its address changes.
  std::string exchange(const std::string& path, const std::string* body) {
    std::string answer;
    const std::string url = base_ + path;
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(handle_, CURLOPT_CAINFO, ca_.c_str());
    curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, to_string);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &answer);
    if (body) {
      // libcurl does not copy the POST data, so the caller's string must live until
      // curl_easy_perform returns, as it does here. The size is passed along so that libcurl need
      // not measure the text.
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body->c_str());
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    } else {
      // Turns the handle back to GET, in case its previous request was a POST.
      curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    }
    // A failed transfer or an empty answer ends the whole program, because a floor with requests
    // missing would look too fast.
    if (curl_easy_perform(handle_) != CURLE_OK || answer.empty()) {
      std::cerr << "plain request to " << path << " failed\n";
      std::exit(1);
    }
    return answer;
  }
  std::string base_, ca_;
  CURL* handle_;
  curl_slist* headers_;
};

json space_collection() {
  // The key SPACE is the one that fresh_space writes into the link and that the items name as
  // their collection; all three have to agree.
  return json::array({{{"key", "SPACE"}, {"version", 1}, {"data", {{"key", "SPACE"}, {"name", "Space"}, {"parentCollection", false}}}}});
}

json library_items() {
  json items = json::array();
  for (int i = 0; i < kItems; ++i) {
    // Counting from 1000000 keeps every key at eight characters, K1000000 to K1004999. Versions
    // run from 2 to 5001, above the collection's version 1, so the library version kItems + 1 is
    // the highest of them.
    const std::string key = "K" + std::to_string(1000000 + i);
    items.push_back({{"key", key},
                     {"version", i + 2},
                     {"data",
                      {{"key", key}, {"version", i + 2}, {"itemType", "webpage"}, {"title", "Item " + std::to_string(i)},
                       {"url", "https://example.org/" + std::to_string(i)}, {"collections", {"SPACE"}},
                       {"dateModified", "2000-01-01T00:00:00Z"}}}});
  }
  return items;
}

// Deletes whatever an earlier run left under root, so a sync into this space starts from nothing.
// The cards folder has to exist before the link is written into it, and the link names the same
// user library that the bench's client opens.
ResearchSpace fresh_space(const fs::path& root) {
  fs::remove_all(root);
  ResearchSpace space{root / "research", root / ".vask", false};
  fs::create_directories(space.cards_folder);
  (void)write_link(space.cards_folder, Link{{LibraryRef::Type::User, 1}, "SPACE", {}}, {});
  return space;
}

// Stops at the first failed sync, as the later rounds build on what the earlier ones left.
void must(const Result<SyncReport, SyncFailure>& result) {
  if (!result) {
    std::fprintf(stderr, "sync failed: %s\n", sync_failure_text(result.error()).c_str());
    std::exit(1);
  }
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  // The folders floor, space and push inside this one are wiped by fresh_space, so nothing worth
  // keeping may have those names.
  const fs::path scratch = argc > 1 ? argv[1] : fs::temp_directory_path();
  const SyncOptions options;
  const WrittenFileCallback quiet;
  testing::ZoteroApiServer server;
  ZoteroApiSettings settings;
  settings.base = server.base();
  settings.extra_ca_file = server.ca_file();
  // Makes a new client on each call. As the rounds call it inside the clock, setting up the client
  // counts in their time.
  const auto library = [&] { return ZoteroWebLibrary(new_web_client("test-key", settings), {LibraryRef::Type::User, 1}); };
  const auto requests = [&] { return server.log().size(); };
  server.library({{"version", kItems + 1}, {"collections", space_collection()}, {"items", library_items()}});

  // Floor of the first sync: the same listing pages fetched plainly, the same card files written.
  const ResearchSpace floor_space = fresh_space(scratch / "floor");
  const double floor_ms = time_ms([&] {
    // The client is created inside the clock too, to match the sync, which also builds its own
    // there.
    PlainClient plain(server);
    for (int start = 0; start < kItems; start += 100)
      plain.get("/users/1/items?since=0&format=json&includeTrashed=1&limit=100&start=" + std::to_string(start));
    // The cards carry the same titles and addresses as the items on the server. The id from
    // card_from_draft goes into the file name.
    for (int i = 0; i < kItems; ++i) {
      Card card = card_from_draft(Draft{});
      card.kind = CardKind::link;
      card.title = "Item " + std::to_string(i);
      card.url = "https://example.org/" + std::to_string(i);
      (void)write_file_atomically(floor_space.cards_folder / ("item-" + card.id + ".md"), write_card_file(card));
    }
  });

  const ResearchSpace space = fresh_space(scratch / "space");
  const double first_ms = time_ms([&] {
    auto remote = library();
    must(sync_space(space, remote, options, quiet));
  });
  std::printf("zotero-sync first sync of %d items: %.0f ms; floor (50 plain pages + %d card files) %.0f ms; ratio %.2f\n",
              kItems, first_ms, kItems, floor_ms, first_ms / floor_ms);
  std::printf("summary: zotero-sync first sync / plain pages + card files | <= 1.5 | %.2f | %s\n", first_ms / floor_ms,
              verdict(first_ms / floor_ms <= 1.5));
  std::printf("summary: zotero-sync first sync of 5,000 items | < 60 s | %.1f s | %s\n", first_ms / 1000,
              verdict(first_ms < 60000));

  // The log's length before the round; the difference afterwards is the number of requests this
  // sync made.
  const std::size_t before_idle = requests();
  const double idle_ms = time_ms([&] {
    auto remote = library();
    must(sync_space(space, remote, options, quiet));
  });
  const std::size_t idle_requests = requests() - before_idle;
  // The target is an exact count, so fewer requests than three miss it just as more do.
  std::printf("summary: zotero-sync unchanged sync requests | 3 | %zu | %s\n", idle_requests, verdict(idle_requests == 3));
  std::printf("summary: zotero-sync unchanged sync | < 500 ms | %.0f ms | %s\n", idle_ms, verdict(idle_ms < 500));

  {
    // Twenty items changed there, through the API so their versions move.
    PlainClient plain(server);
    json changes = json::array();
    // Changes only the titles of K1000000 to K1000019, the first twenty items of the library.
    for (int i = 0; i < 20; ++i)
      changes.push_back({{"key", "K" + std::to_string(1000000 + i)}, {"title", "Changed there " + std::to_string(i)}});
    plain.post("/users/1/items", changes.dump());
  }
  int edited = 0;
  const auto loaded = load_space(space);
  for (const auto& view : loaded->cards) {
    // The count is raised after the comparison, so the values 0 to 19 pass and the loop stops at
    // the twenty-first card.
    if (edited++ >= 20) break;
    Card card = view.card;
    card.note = "changed here";
    // The title is optional in a card; it can be read directly here because each item on the
    // server has one.
    card.title = *card.title + " here";
    // Written straight into the space's folder, as an editor would do it, so the sync has to
    // notice the change by itself.
    std::ofstream(space.cards_folder / view.path) << write_card_file(card);
  }
  const double both_ms = time_ms([&] {
    auto remote = library();
    must(sync_space(space, remote, options, quiet));
  });
  std::printf("summary: zotero-sync 20 remote + 20 local changes | < 2000 ms | %.0f ms | %s\n", both_ms,
              verdict(both_ms < 2000));

  // Push: 5,000 new link cards into an empty library, against the same 100 batches sent plainly.
  const auto empty_library = [&] { server.library({{"version", 1}, {"collections", space_collection()}}); };
  const auto plain_push = [&] {
    // Emptying the library stays outside the clock, so only the requests are timed.
    empty_library();
    return time_ms([&] {
      PlainClient plain(server);
      // 5,000 items in batches of 50 make 100 requests; batch 3 carries the cards 150 to 199.
      for (int batch = 0; batch < kItems / 50; ++batch) {
        json items = json::array();
        for (int i = batch * 50; i < batch * 50 + 50; ++i)
          items.push_back({{"itemType", "webpage"}, {"title", "Card " + std::to_string(i)},
                           {"url", "https://example.org/c" + std::to_string(i)}, {"collections", {"SPACE"}}});
        plain.post("/users/1/items", items.dump());
      }
    });
  };
  const double push_floor_ms = plain_push();
  // The floor has just filled the library with the same 5,000 titles, so it is emptied again
  // before the real push.
  empty_library();
  const ResearchSpace push_space = fresh_space(scratch / "push");
  for (int i = 0; i < kItems; ++i) {
    Card card = card_from_draft(Draft{});
    card.kind = CardKind::link;
    card.title = "Card " + std::to_string(i);
    card.url = "https://example.org/c" + std::to_string(i);
    (void)write_new_card(push_space.cards_folder, card, {});
  }
  // The setup's 5,000 new files go to the disk before the clock starts: else the push's own
  // flushes wait for their writeback too, which the plain requests never do.
  if (const int folder = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    (void)::syncfs(folder);
    ::close(folder);
  }
  // Taken after the floor and the set-up, so that their requests stay out of the count below.
  const std::size_t before_push = requests();
  const double push_ms = time_ms([&] {
    auto remote = library();
    must(sync_space(push_space, remote, options, quiet));
  });
  std::size_t writes = 0;
  // The log is fetched before the floor runs a second time, which would otherwise add its own 100
  // POSTs to the count. Only POSTs to an address ending in /items are counted, not reads or other
  // writes.
  const json log = server.log();
  for (std::size_t at = before_push; at < log.size(); ++at)
    if (const auto& entry = log[at]; entry.at("method") == "POST" && entry.at("url").get<std::string>().ends_with("/items")) ++writes;
  // The floor once more, after the push: how far it moves within one run on this machine. The
  // target is judged against the first.
  const double push_floor_again_ms = plain_push();
  std::printf("zotero-sync push of %d new link cards: %.0f ms; the same %d requests sent plainly %.0f ms "
              "(%.0f ms again after the push); ratio %.2f\n",
              kItems, push_ms, kItems / 50, push_floor_ms, push_floor_again_ms, push_ms / push_floor_ms);
  // What the plain loop leaves out: each pushed card takes its item's key into its file.
  const auto pushed = load_space(push_space);
  // The cards are loaded before the clock starts, so this covers just encoding and writing them.
  // Added to the first floor, it gives the second, fuller comparison.
  const double rewrite_ms = time_ms([&] {
    for (const auto& view : pushed->cards)
      (void)write_file_atomically(push_space.cards_folder / view.path, write_card_file(view.card));
  });
  std::printf("zotero-sync push: the same requests plus %d card files rewritten %.0f ms; ratio %.2f\n", kItems,
              push_floor_ms + rewrite_ms, push_ms / (push_floor_ms + rewrite_ms));
  std::printf("summary: zotero-sync push write requests | 100 | %zu | %s\n", writes, verdict(writes == 100));
  std::printf("summary: zotero-sync push / plain requests | <= 2 | %.2f | %s\n", push_ms / push_floor_ms,
              verdict(push_ms / push_floor_ms <= 2.0));

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, so 1024 turns it into MiB. It is the peak of the whole process
  // since its start, floors and set-up included, not of one sync.
  const double peak_mib = usage.ru_maxrss / 1024.0;
  std::printf("summary: zotero-sync peak memory | < 300 MiB | %.0f MiB | %s\n", peak_mib, verdict(peak_mib < 300));
  return 0;
}
