// The render flow of one picture request: claim the slot, take the preamble, answer from the
// disk or memory cache, else wait for a build-gate place and try the plans one by one. Every
// problem is an answer; it never fails. Runs on a blocking thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pictures/context.hpp"
#include "core/pictures/snippet.hpp"

namespace vask {

// The keys of a request, derived from texts in memory and the style files of the main folder.
struct SnippetKeys {
  std::string engine_tag;  // "Pdflatex" + "true" when dvisvgm is there
  std::string inputs;      // fingerprint of the main folder's .sty and .cls files and the inputs
  std::string preamble;    // preamble key
  std::string cache;       // cache key
};

SnippetKeys snippet_keys(std::string_view preamble, TexEngine engine, bool dvisvgm,
                         const std::filesystem::path& main_folder, std::string_view body);

bool dvisvgm_available(const std::filesystem::path& bin_dir);

// The ways to try for a preamble: the article class after the document's own only for an
// unknown class, the PDF route after the DVI route only with dvisvgm.
std::vector<SnippetPlan> snippet_plans(std::string_view preamble, bool dvisvgm);

// `request.project` is canonical.
SnippetResult render_snippet(SnippetContext& context, SnippetRequest request);

}  // namespace vask
