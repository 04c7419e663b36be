/*
 * Builds the records that answer a picture request and carries them to and from JSON. Three
 * factories make answers that hold no picture, snippet_result_json writes out an answer, and the
 * Decode specialisations read requests and cache entries. cache_entry_text and Decode<CacheEntry>
 * are two ends of one file format, so their keys must change together.
 */
#include "core/pictures/snippet.hpp"

#include "core/build/compile.hpp"

namespace vask {

std::string_view status_text(SnippetStatus status) {
  switch (status) {
    case SnippetStatus::rendered: return "rendered";
    case SnippetStatus::failed: return "failed";
    case SnippetStatus::cancelled: return "cancelled";
    case SnippetStatus::unavailable: return "unavailable";
  }
  // Reached only for a value outside the enum, such as one cast from a number; it then reads as a
  // failure.
  return "failed";
}

SnippetResult snippet_failure(std::string message) {
  SnippetResult result;
  result.status = SnippetStatus::failed;
  result.errors.push_back(SnippetError{std::nullopt, std::move(message), std::nullopt, true});
  return result;
}

SnippetResult snippet_cancelled() {
  SnippetResult result;
  result.status = SnippetStatus::cancelled;
  return result;
}

SnippetResult snippet_unavailable() {
  SnippetResult result;
  result.status = SnippetStatus::unavailable;
  return result;
}

namespace {

// An empty optional becomes null, so the key stays in the object instead of vanishing.
template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json snippet_result_json(const SnippetResult& result) {
  nlohmann::ordered_json out;
  out["status"] = status_text(result.status);
  out["svg"] = optional_json(result.svg);
  out["pdf"] = optional_json(result.pdf);
  out["marks"] = result.marks;
  // Set to an array first, so an answer with no errors gives [] and not null.
  out["errors"] = nlohmann::ordered_json::array();
  for (const auto& error : result.errors) {
    nlohmann::ordered_json item;
    item["line"] = optional_json(error.line);
    item["message"] = error.message;
    item["context"] = optional_json(error.context);
    item["preamble"] = error.preamble;
    out["errors"].push_back(std::move(item));
  }
  out["cached"] = result.cached;
  out["millis"] = result.millis;
  return out;
}

std::string cache_entry_text(const CacheEntry& entry) {
  nlohmann::ordered_json out;
  out["svg"] = optional_json(entry.svg);
  out["pdf"] = entry.pdf;
  out["marks"] = entry.marks;
  // An indent of -1 gives one line, and `replace` puts U+FFFD in place of bytes that aren't UTF-8,
  // where the default handler would throw.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

SnippetRequest Decode<SnippetRequest>::from(const Json& value) {
  SnippetRequest out;
  RecordReader r(value, "SnippetRequest", {"project", "root", "engine", "slot", "preamble", "body"});
  r.required("project", out.project);
  r.required("root", out.root);
  r.required("engine", out.engine);
  r.required("slot", out.slot);
  r.required("preamble", out.preamble);
  r.required("body", out.body);
  return out;
}

CacheEntry Decode<CacheEntry>::from(const Json& value) {
  CacheEntry out;
  RecordReader r(value, "CacheEntry", {"svg", "pdf", "marks"});
  r.required("svg", out.svg);
  r.required("pdf", out.pdf);
  r.required("marks", out.marks);
  return out;
}

}  // namespace vask
