/*
 * Turns the JSON of an export request into ExportOptions and an export's result back into JSON. An
 * array is first rewritten as an object by field position, so both input forms go through the same
 * named reads. Enum fields are decoded by their name's position in the matching name table.
 */
#include "core/convert/export_options.hpp"

#include <iterator>

namespace vask {

namespace {

// The order is the meaning of the array form: a new field goes in at its struct position, and the
// "at most 12" in the length error must follow.
constexpr std::string_view kFields[] = {"format", "numberSections", "toc", "citations", "math", "flavor",
                                        "keepCitationKeys", "referenceDoc", "font", "fontSize", "rasters",
                                        "fallbackTitle"};

// Answers an index that the callers cast straight to an enum, so each name table must keep the
// order of its enumerators: "ieee" is entry 5 and CitationStyle::ieee is 5.
template <std::size_t N>
std::size_t variant_of(const Json& value, const std::string_view (&names)[N]) {
  return decode_variant(value, std::vector<std::string_view>(std::begin(names), std::end(names)));
}

}  // namespace

bool is_numbered_style(CitationStyle style) {
  switch (style) {
    case CitationStyle::numeric:
    case CitationStyle::ieee:
    case CitationStyle::vancouver:
    case CitationStyle::nature:
    case CitationStyle::ams:
    case CitationStyle::acm:
    case CitationStyle::alphabetic:
      return true;
    // Author-date styles, MLA and Chicago notes end here, and so would a newly added style.
    default:
      return false;
  }
}

ExportFormat Decode<ExportFormat>::from(const Json& value) {
  return static_cast<ExportFormat>(variant_of(value, kExportFormatNames));
}
CitationStyle Decode<CitationStyle>::from(const Json& value) {
  return static_cast<CitationStyle>(variant_of(value, kCitationStyleNames));
}
MathMode Decode<MathMode>::from(const Json& value) {
  return static_cast<MathMode>(variant_of(value, kMathModeNames));
}
MarkdownFlavor Decode<MarkdownFlavor>::from(const Json& value) {
  return static_cast<MarkdownFlavor>(variant_of(value, kMarkdownFlavorNames));
}

ExportOptions Decode<ExportOptions>::from(const Json& given) {
  Json object = given;
  if (given.is_array()) {
    // Trailing fields may be left out; each given one stands at its field's place.
    if (given.empty() || given.size() > std::size(kFields))
      throw DecodeFailure{"invalid length " + std::to_string(given.size()) +
                          ", expected struct ExportOptions with at most 12 elements"};
    object = Json::object();
    // ["html", true] becomes {"format": "html", "numberSections": true}.
    for (std::size_t i = 0; i < given.size(); ++i) object[std::string(kFields[i])] = given[i];
  } else if (!given.is_object()) {
    fail_invalid_type(given, "struct ExportOptions");
  }
  RecordReader reader(object, "ExportOptions");
  // Starts from the struct's own initialisers, which supply the defaults.
  ExportOptions options;
  reader.required("format", options.format);
  reader.optional("numberSections", options.number_sections);
  reader.optional("toc", options.toc);
  reader.optional("citations", options.citations);
  reader.optional("math", options.math);
  reader.optional("flavor", options.flavor);
  reader.optional("keepCitationKeys", options.keep_citation_keys);
  reader.required("referenceDoc", options.reference_doc);
  reader.required("font", options.font);
  reader.required("fontSize", options.font_size);
  reader.optional("rasters", options.rasters);
  reader.required("fallbackTitle", options.fallback_title);
  return options;
}

Result<ExportOptions> deserialize_export_options(const Json& value) { return decode<ExportOptions>(value); }

nlohmann::ordered_json export_result_json(const ExportResult& result) {
  // The ordered type writes keys in insertion order; plain nlohmann::json would sort them.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["output"] = result.output;
  out["notes"] = result.notes;
  return out;
}

}  // namespace vask
