// The picture renderer's records: a request for one picture place, the answer with its marks
// and errors, the ways of building a picture and the entry file of the disk cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/build/latexmk.hpp"
#include "core/json/decode.hpp"

namespace vask {

struct SnippetRequest {
  std::string project;  // canonical once the command has checked it
  std::string root;     // the main file, relative to the project
  TexEngine engine = TexEngine::pdflatex;
  std::string slot;     // the caller's name for one picture place
  std::optional<std::string> preamble;  // the editor's text of the main file
  std::string body;
};

enum class SnippetStatus : std::uint8_t { rendered = 0, failed = 1, cancelled = 2, unavailable = 3 };

struct SnippetError {
  std::optional<std::uint64_t> line;
  std::string message;
  std::optional<std::string> context;
  bool preamble = false;

  bool operator==(const SnippetError&) const = default;
};

struct SnippetResult {
  std::vector<std::string> marks;
  std::vector<SnippetError> errors;
  std::optional<std::string> svg;
  std::optional<std::string> pdf;  // relative to the build folder once cached; a full path before
  std::uint64_t millis = 0;
  bool cached = false;
  SnippetStatus status = SnippetStatus::failed;
};

// One way of building a picture.
struct SnippetPlan {
  std::optional<std::filesystem::path> format;  // a precompiled format, filled in by the TeX run
  std::uint8_t class_mode = 0;   // 0: the document's own class, 1: "article"
  std::uint8_t output_mode = 0;  // 0: DVI or XDV through dvisvgm, 1: PDF

  bool operator==(const SnippetPlan&) const = default;
};

// How one attempt with one plan ended.
struct SnippetBuildOutcome {
  enum class Kind { rendered, failed, plan_failed, cancelled };
  Kind kind = Kind::cancelled;
  SnippetResult result;  // all but cancelled
};

// The disk cache's entry file.
struct CacheEntry {
  std::optional<std::string> svg;
  bool pdf = false;
  std::vector<std::string> marks;
};

std::string_view status_text(SnippetStatus status);

// Status "failed" with one preamble error carrying `message`.
SnippetResult snippet_failure(std::string message);
// Status "cancelled", nothing else.
SnippetResult snippet_cancelled();
// Status "unavailable": no TeX on this computer.
SnippetResult snippet_unavailable();

// The answer's JSON, keys in their fixed order.
nlohmann::ordered_json snippet_result_json(const SnippetResult& result);

// The entry file's text: one compact object.
std::string cache_entry_text(const CacheEntry& entry);

template <>
struct Decode<SnippetRequest> {
  static SnippetRequest from(const Json& value);
};
template <>
struct Decode<CacheEntry> {
  static CacheEntry from(const Json& value);
};

}  // namespace vask
