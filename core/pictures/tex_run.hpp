// One attempt at a picture with one plan: snippet.tex in a run folder of its own, a
// precompiled format of its prefix for pdflatex, the engine, dvisvgm in the DVI route, then
// the marks or the first error read back. Runs on the render's thread with a gate place taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/pictures/context.hpp"
#include "core/pictures/snippet.hpp"

namespace vask {

struct EngineRoute {
  std::string_view program;
  std::string_view dvi_flag;
  std::string_view dvi_output;  // "snippet.dvi" or "snippet.xdv"
};
const EngineRoute& engine_route(TexEngine engine);

// The key of the precompiled format of `prefix` for one output mode.
std::string format_key(std::string_view prefix, std::uint8_t output_mode, std::string_view format_inputs);

// The request's `project` is canonical and its `root` normalised. Only `plan.format` changes.
SnippetBuildOutcome build_snippet(SnippetContext& context, const SnippetRequest& request, std::string_view preamble,
                           SnippetPlan& plan, std::uint64_t generation, const std::filesystem::path& snippets_dir);

}  // namespace vask
