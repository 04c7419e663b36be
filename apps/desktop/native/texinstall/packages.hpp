// The package catalogue command: `package_catalog` answers the catalogue of the TeX
// installation in use, kept in one process-wide slot per bin folder until an installation
// makes it stale.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/build/tex.hpp"
#include "core/texinstall/package_catalog.hpp"

namespace vask::app {

// The catalogue for the distribution `places` finds, from the cache when it was made for the
// same bin folder (or for no distribution). The cache lock is never held while files are read.
// Any thread.
std::shared_ptr<const PackageCatalog> load_package_catalog(const TexSearchPlaces& places);

// The command's answer: the cached catalogue's JSON text, encoded once per catalogue.
std::shared_ptr<const std::string> package_catalog_answer(const TexSearchPlaces& places);

// Empties the cache; the next load reads the databases again. Called after an installation.
void forget_package_catalog();

void register_package_commands(CommandTable& table,
                               std::function<TexSearchPlaces()> places = [] { return TexSearchPlaces::current(); });

}  // namespace vask::app
