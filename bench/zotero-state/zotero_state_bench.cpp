// The Zotero sync state of 5,000 units written and read back, against nlohmann's dump and
// parse of the same document; list_changed_items of 5,000 items (50 pages) from the web API
// stand-in, against a plain libcurl loop over the same pages.   zotero_state_bench
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>

#include "apps/desktop/native/zotero_sync/web_library.hpp"
#include "core/zotero/sync_state.hpp"
#include "tests/support/zotero_api.hpp"

namespace {
using Clock = std::chrono::steady_clock;
using namespace vask;
using namespace vask::zotero;

// Measures two paths against bare equivalents: a sync state encoded and decoded beside a JSON dump
// and parse, and a library listed through the web client beside a hand-written request loop to the
// same local server. Both parts draw their content from fields and card_id, so item i looks alike
// in each. The checks inside the timed blocks abort the program when a result is unusable, and the
// medians end up in summary lines that give the target, the figure and a verdict.
double ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both run counts here, 9 and 7, are odd, so this is the true middle value. The vector must hold
// at least one run.
double median(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

std::string card_id(int i) {
  // The letter, seven digits and the terminator fill the nine bytes exactly: 42 gives c0000042.
  // Numbers above 9,999,999 would be cut short.
  char id[9];
  std::snprintf(id, sizeof id, "c%07d", i);
  return id;
}

// Fields as a synced web-link card carries them.
nlohmann::json fields(int i) {
  // The quoted word and the accented letters give escaping and UTF-8 handling some work.
  // json::array and json::object name the kind outright, where nlohmann would otherwise infer it
  // from the shape of the braces.
  return {{"itemType", "webpage"},
          {"title", "A page about topic number " + std::to_string(i) + " with a \"quoted\" word"},
          {"url", "https://example.org/articles/" + std::to_string(i)},
          {"abstractNote", "Some notes on the page, long enough to look like a real abstract of a few lines. "
                           "Second sentence with ünïcödé."},
          {"accessDate", "2026-01-01T00:00:00Z"},
          {"tags", nlohmann::json::array({{{"tag", "reading"}}, {{"tag", "topic " + std::to_string(i % 40)}}})},
          {"collections", nlohmann::json::array({"ABCD2345"})},
          {"relations", nlohmann::json::object()}};
}

// A libcurl write callback: out is the string set as CURLOPT_WRITEDATA. It must return the full
// byte count, since libcurl takes any other number as an error and ends the transfer.
size_t to_string(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

int main() {
  State state;
  state.collection = "ABCD2345";
  state.version = 5000;
  for (int i = 0; i < 5000; ++i) {
    // Card c0000042 gets the key K0000042, the same digits behind another letter. The fields go in
    // twice, as two separate but equal copies.
    zotero::Unit unit{"K" + card_id(i).substr(1), static_cast<std::uint64_t>(i), fields(i), fields(i), {}, {}};
    // Every third unit, 1,667 in all, also carries the file pair and the checksum, so the state
    // mixes units with and without them.
    if (i % 3 == 0) {
      unit.file = std::make_pair(20480u + i, 1718000000000u + i);
      unit.md5 = "5d41402abc4b2a76b9719d911017c592";
    }
    state.units[card_id(i)] = std::move(unit);
  }
  // Parsed from the encoder's own text, so the plain side handles the same content. This happens
  // once, outside the clock.
  const nlohmann::json document = nlohmann::json::parse(encode_sync_state(state));

  std::vector<double> ours_runs, plain_runs;
  for (int i = 0; i < 9; ++i) {
    ours_runs.push_back(ms([&] {
      const std::string text = encode_sync_state(state);
      if (!decode_sync_state(text)) std::abort();
    }));
    plain_runs.push_back(ms([&] {
      const std::string text = document.dump();
      if (nlohmann::json::parse(text).is_null()) std::abort();
    }));
  }
  const double ours = median(ours_runs), plain = median(plain_runs);
  std::printf("zotero-state: state of 5000 units written and read: %.1f ms; nlohmann dump + parse %.1f ms; ratio %.2f\n",
              ours, plain, ours / plain);
  std::printf("summary: zotero-state write + read / nlohmann | <= 3 | %.2f | %s\n", ours / plain,
              ours / plain <= 3 ? "met" : "NOT met");
  std::printf("summary: zotero-state write + read of 5000 units | < 200 ms | %.1f ms | %s\n", ours,
              ours < 200 ? "met" : "NOT met");

  testing::ZoteroApiServer server;
  nlohmann::json items = nlohmann::json::array();
  // Versions run from 1 to 5000, so the highest one equals the library version given to the server
  // below. The key stands both beside the data and inside it.
  for (int i = 0; i < 5000; ++i) {
    nlohmann::json data = fields(i);
    data["key"] = "K" + card_id(i).substr(1);
    items.push_back({{"key", data["key"]}, {"version", i + 1}, {"data", data}});
  }
  server.library({{"version", 5000}, {"items", items}});
  ZoteroApiSettings settings;
  settings.base = server.base();
  settings.extra_ca_file = server.ca_file();
  // The call is timed up to its answer; freeing the answer is the caller's, timed apart.
  std::vector<double> list_runs, loop_runs, free_runs;
  for (int i = 0; i < 7; ++i) {
    std::optional<ChangedItems> answer;
    list_runs.push_back(ms([&] {
      // The client is built inside the clock, just as the plain loop creates its handle there, so
      // both sides pay for their set-up in each run.
      ZoteroWebLibrary library(new_web_client("test-key", settings), {LibraryRef::Type::User, 1});
      auto changed = library.list_changed_items(0);
      // Asking for changes since version 0 must bring back the whole library; a shorter list
      // aborts instead of passing as a fast run.
      if (!changed || changed->items.size() != 5000) {
        std::cerr << "list_changed_items failed\n";
        std::abort();
      }
      // Moved out to a variable that outlives the block, so that neither a copy nor the freeing
      // lands in this figure.
      answer = std::move(changed.value());
    }));
    free_runs.push_back(ms([&] { answer.reset(); }));
    loop_runs.push_back(ms([&] {
      // One handle serves all the pages, which lets libcurl keep its connection open between
      // requests.
      CURL* handle = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, "Zotero-API-Version: 3");
      headers = curl_slist_append(headers, "Zotero-API-Key: test-key");
      std::size_t total = 0;
      // The start values 0, 100 and so on up to 4900 make 50 requests.
      for (int start = 0; start < 5000; start += 100) {
        std::string body;
        const std::string url = server.base() + "/users/1/items?since=0&format=json&includeTrashed=1&limit=100&start=" +
                                std::to_string(start);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle, CURLOPT_CAINFO, server.ca_file().c_str());
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, to_string);
        // The body is a new string for each page, so its address has to be set again each time.
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(handle);
        total += body.size();
      }
      // libcurl keeps only a pointer to the header list, so it can be freed only after the last
      // transfer.
      curl_slist_free_all(headers);
      curl_easy_cleanup(handle);
      if (total == 0) std::abort();
    }));
  }
  const double listed = median(list_runs), looped = median(loop_runs);
  std::printf("zotero-state: list_changed_items of 5000 items in 50 pages: %.1f ms; plain libcurl loop %.1f ms; ratio "
              "%.2f; freeing the answer afterwards %.1f ms\n",
              listed, looped, listed / looped, median(free_runs));
  std::printf("summary: zotero-state list_changed_items / plain libcurl loop | <= 1.2 | %.2f | %s\n", listed / looped,
              listed / looped <= 1.2 ? "met" : "NOT met");
  return 0;
}
