/*
 * Builds the package catalogue for the detected TeX distribution and keeps it, with its JSON text,
 * in a single shared slot. Both public loaders go through `cached_catalog`, which detects the
 * distribution on each call and rebuilds when the bin folder differs from the slot's key. Results
 * are shared pointers to const data, so a caller's copy stays valid after the slot is emptied or
 * replaced.
 */
#include "apps/desktop/native/texinstall/packages.hpp"

#include <mutex>
#include <utility>

namespace vask::app {
namespace fs = std::filesystem;

namespace {

struct CatalogCache {
  std::mutex lock;
  // Needed because `bin_dir` is empty both before the first load and for a catalogue made without
  // a distribution.
  bool filled = false;
  std::optional<fs::path> bin_dir;  // nullopt: made without a distribution
  std::shared_ptr<const PackageCatalog> catalog;
  std::shared_ptr<const std::string> json;  // the catalogue's answer, encoded once
};

CatalogCache& catalog_cache() {
  static CatalogCache cache;
  return cache;
}

bool same_key(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
  // Two missing folders match, while a missing one never matches a present one.
  if (!a || !b) return !a && !b;
  return same_path_components(*a, *b);
}

// The catalogue and its answer for the distribution `places` finds.
std::pair<std::shared_ptr<const PackageCatalog>, std::shared_ptr<const std::string>> cached_catalog(
    const TexSearchPlaces& places) {
  const auto tex = detect_tex_distribution(places);
  const std::optional<fs::path> key = tex ? std::optional(tex->bin_dir) : std::nullopt;
  CatalogCache& cache = catalog_cache();
  {
    std::lock_guard hold(cache.lock);
    if (cache.filled && same_key(cache.bin_dir, key)) return {cache.catalog, cache.json};
  }
  // Built without the lock, so two threads that miss together may both build. The later one fills
  // the slot, and each returns its own result.
  auto made = std::make_shared<const PackageCatalog>(make_package_catalog(key));
  auto json = std::make_shared<const std::string>(package_catalog_json(*made).dump());
  std::lock_guard hold(cache.lock);
  cache.filled = true;
  cache.bin_dir = key;
  cache.catalog = made;
  cache.json = json;
  return {made, json};
}

}  // namespace

std::shared_ptr<const PackageCatalog> load_package_catalog(const TexSearchPlaces& places) {
  return cached_catalog(places).first;
}

std::shared_ptr<const std::string> package_catalog_answer(const TexSearchPlaces& places) {
  return cached_catalog(places).second;
}

void forget_package_catalog() {
  CatalogCache& cache = catalog_cache();
  std::lock_guard hold(cache.lock);
  cache.filled = false;
  cache.bin_dir.reset();
  cache.catalog.reset();
  cache.json.reset();
}

void register_package_commands(CommandTable& table, std::function<TexSearchPlaces()> places) {
  table.set_handler("package_catalog", [places = std::move(places)](CommandContext&) {
    return Answer::json_text(package_catalog_answer(places()));
  });
}

}  // namespace vask::app
