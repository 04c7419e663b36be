// sync_space over an in-memory library: the first sync of 5,000 items beside a floor that
// writes the same 5,000 card files; an unchanged sync; 20 + 20 changes; 5,000 new cards
// pushed.   zotero_sync_bench <scratch folder>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/research/card_file.hpp"
#include "core/zotero/sync_round.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using namespace vask;
using namespace vask::zotero;

double time_ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Just enough of a library: listings, fetches, writes that merge.
class Library : public ZoteroRemote {
 public:
  std::uint64_t version = 1;
  std::map<std::string, RemoteItem> items;
  std::size_t requests = 0, writes = 0;
  int made = 0;
  RemoteResult<ChangedItems> list_changed_items(std::uint64_t since) override {
    ++requests;
    ChangedItems out{{}, version};
    for (const auto& [key, item] : items)
      if (item.version > since) out.items.push_back(item);
    return out;
  }
  RemoteResult<std::vector<std::string>> list_deleted_items(std::uint64_t) override {
    ++requests;
    return std::vector<std::string>{};
  }
  RemoteResult<std::vector<RemoteItem>> fetch_items(const std::vector<std::string>& keys) override {
    ++requests;
    std::vector<RemoteItem> out;
    for (const auto& key : keys)
      if (auto found = items.find(key); found != items.end()) out.push_back(found->second);
    return out;
  }
  RemoteResult<std::vector<RemoteCollection>> list_collections() override {
    ++requests;
    return std::vector<RemoteCollection>{{"SPACE", "Space", std::nullopt, 1}};
  }
  RemoteResult<RemoteCollection> create_collection(const std::string& name, const std::optional<std::string>& parent) override {
    ++requests;
    return RemoteCollection{"C" + std::to_string(++made), name, parent, ++version};
  }
  RemoteResult<std::vector<WriteOutcome>> write_items(const std::vector<json>& objects) override {
    ++requests;
    ++writes;
    std::vector<WriteOutcome> out;
    for (auto object : objects) {
      std::string key = object.contains("key") ? object["key"].get<std::string>() : "N" + std::to_string(++made);
      auto& item = items[key];
      object.erase("version");
      if (!item.data.is_object()) item.data = json::object();
      item.data.update(object);
      item.key = key;
      item.version = ++version;
      item.data["key"] = key;
      item.data["version"] = item.version;
      out.push_back(WriteOutcome::saved(item));
    }
    return out;
  }
  RemoteResult<WriteOutcome> trash_item(const std::string& key, std::uint64_t) override {
    ++requests;
    return WriteOutcome::saved({});
  }
  RemoteResult<std::string> download_file(const std::string&) override { return RemoteError::unexpected("none"); }
  RemoteResult<UploadOutcome> upload_file(const std::string&, const std::string&, const std::string&, std::uint64_t) override {
    return UploadOutcome::Uploaded;
  }
};

ResearchSpace fresh_space(const fs::path& root) {
  fs::remove_all(root);
  ResearchSpace space{root / "research", root / ".vask", false};
  fs::create_directories(space.cards_folder);
  (void)write_link(space.cards_folder, Link{{LibraryRef::Type::User, 1}, "SPACE", {}}, {});
  return space;
}

void must(const Result<SyncReport, SyncFailure>& result) {
  if (!result) {
    std::fprintf(stderr, "sync failed: %s\n", sync_failure_text(result.error()).c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path scratch = argc > 1 ? argv[1] : fs::temp_directory_path();
  const SyncOptions options;
  const WrittenFileCallback quiet;
  Library library;
  for (int i = 0; i < 5000; ++i) {
    const std::string key = "K" + std::to_string(100000 + i);
    library.items[key] = {key, ++library.version,
                          {{"key", key}, {"itemType", "webpage"}, {"title", "Item " + std::to_string(i)},
                           {"url", "https://example.org/" + std::to_string(i)}, {"collections", {"SPACE"}},
                           {"dateModified", "2000-01-01T00:00:00Z"}}};
  }

  // Floor: the same 5,000 card files written one by one.
  const ResearchSpace floor_space = fresh_space(scratch / "floor");
  const double floor_ms = time_ms([&] {
    for (int i = 0; i < 5000; ++i) {
      Card card = card_from_draft(Draft{});
      card.kind = CardKind::link;
      card.title = "Item " + std::to_string(i);
      card.url = "https://example.org/" + std::to_string(i);
      (void)write_file_atomically(floor_space.cards_folder / ("item-" + card.id + ".md"), write_card_file(card));
    }
  });

  const ResearchSpace space = fresh_space(scratch / "space");
  const double first_ms = time_ms([&] { must(sync_space(space, library, options, quiet)); });
  std::printf("zotero-sync first sync 5,000 items: %.0f ms, floor (5,000 card files) %.0f ms, ratio %.2f (target <= 1.5 of the floor with 50 listing pages; < 60 s)\n",
              first_ms, floor_ms, first_ms / floor_ms);

  library.requests = 0;
  const double idle_ms = time_ms([&] { must(sync_space(space, library, options, quiet)); });
  std::printf("zotero-sync unchanged sync: %zu requests (target 3), %.0f ms (target < 500 ms)\n", library.requests, idle_ms);

  int changed = 0;
  for (auto& [key, item] : library.items)
    if (changed++ < 20) {
      item.data["title"] = "Changed there " + key;
      item.version = ++library.version;
    }
  int edited = 0;
  for (const auto& view : load_space(space)->cards) {
    if (edited++ >= 20) break;
    Card card = view.card;
    card.note = "changed here";
    card.title = *card.title + " here";
    std::ofstream(space.cards_folder / view.path) << write_card_file(card);
  }
  const double both_ms = time_ms([&] { must(sync_space(space, library, options, quiet)); });
  std::printf("zotero-sync 20 remote + 20 local changes: %.0f ms (target < 2000 ms)\n", both_ms);

  Library empty;
  const ResearchSpace push_space = fresh_space(scratch / "push");
  for (int i = 0; i < 5000; ++i) {
    Card card = card_from_draft(Draft{});
    card.kind = CardKind::link;
    card.title = "Card " + std::to_string(i);
    card.url = "https://example.org/c" + std::to_string(i);
    (void)write_new_card(push_space.cards_folder, card, {});
  }
  const double push_ms = time_ms([&] { must(sync_space(push_space, empty, options, quiet)); });
  std::printf("zotero-sync push of 5,000 new link cards: %zu write requests (target 100), %.0f ms\n", empty.writes, push_ms);
  return 0;
}
