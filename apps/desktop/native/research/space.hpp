// Which research space a command's path names: a project (cards in its research folder) or
// the shared library folder (itself the cards folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/research/store.hpp"

namespace vask {

// The library folder of this run, once the library commands have computed it. Written once,
// then only read, from any thread.
std::optional<std::filesystem::path> remembered_library_folder();
void remember_library_folder(const std::filesystem::path& folder);

// `library` is the library folder of this run when known.
Result<ResearchSpace, std::string> resolve_research_space(const std::string& space_path,
                                                          const std::optional<std::filesystem::path>& library);
// The same with the remembered library folder.
Result<ResearchSpace, std::string> resolve_research_space(const std::string& space_path);

}  // namespace vask
