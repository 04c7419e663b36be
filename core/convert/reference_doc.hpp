// The Word reference document of an export with the program's own styles: Pandoc's built-in
// one with the layout's body font and size, and near-black headings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/convert/run.hpp"

namespace vask {

inline constexpr std::string_view kDefaultWordFont = "Cambria";
inline constexpr float kDefaultWordFontSize = 11.0F;

// Asks Pandoc for its reference.docx and writes the rewritten copy as work folder/reference.docx.
Result<std::filesystem::path, ConvertError> default_reference_doc(const PandocContext& pandoc,
                                                                  const std::filesystem::path& work_folder,
                                                                  std::string_view font, float font_size);

// In memory: every entry copied in order, styles and theme rewritten, DEFLATE, 1980-01-01 times.
Result<std::string, ConvertError> build_reference_doc(std::string_view docx, std::string_view font, float font_size);

// The text with the number after the first `marker` (up to the next double quote) replaced.
std::string replace_attribute_number(std::string_view text, std::string_view marker, std::uint32_t value);

// Letters, digits, blanks and "-" only, trimmed; "Cambria" when nothing is left.
std::string clean_font_name(std::string_view font);
// Half-points of a size clamped to 8–20 pt, halves rounded up.
std::uint32_t half_points(float font_size);

}  // namespace vask
