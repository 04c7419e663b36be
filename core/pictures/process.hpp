// The programs a picture render starts (the engine and dvisvgm): prepared with the TeX
// environment of the project, run in a group of their own under the render's slot, so that a
// newer request for the slot or the deadline can kill them. Blocks the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/build/child_command.hpp"
#include "core/pictures/context.hpp"

namespace vask {

struct SnippetRun {
  int status = 0;      // the wait status; 0 exactly for exit code 0
  std::string output;  // standard output followed by standard error
};

// The folder of the main file; `root` is already normalised.
std::filesystem::path snippet_main_folder(const std::filesystem::path& project, std::string_view root);

// The two input folders, the main file's and the project's, each ending in exactly one "/"
// (a doubled one would make TeX search every folder below it).
std::string snippet_search_path(const std::filesystem::path& project, std::string_view root);

// `program` from the context's bin folder, run in the main file's folder with the TeX
// environment; arguments are left to the caller.
ChildCommand snippet_command(const SnippetContext& context, std::string_view program,
                             const std::filesystem::path& project, std::string_view root,
                             const std::filesystem::path& formats_dir);

// The exit status and output, or nothing when the child could not be started or waited for,
// or the slot was claimed by a newer request meanwhile.
std::optional<SnippetRun> run_snippet_process(SnippetContext& context, const ChildCommand& command,
                                              const std::string& slot, std::uint64_t generation);

}  // namespace vask
