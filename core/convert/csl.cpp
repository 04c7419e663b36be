/*
 * Finds the CSL text for a citation style in a table over data linked into the program. The enum
 * value's ordinal picks the row, and the returned views point straight at the linked bytes, so
 * they stay valid for the whole run.
 */
#include "core/convert/csl.hpp"

#include <array>

extern "C" {
// Declares the two symbols around a style's bytes: the first byte, and the place just past the
// last one.
#define VASK_STYLE_SYMBOLS(symbol) extern const char symbol[]; extern const char symbol##_end[];
VASK_STYLE_SYMBOLS(vask_csl_apa)
VASK_STYLE_SYMBOLS(vask_csl_chicago_author_date)
VASK_STYLE_SYMBOLS(vask_csl_harvard)
VASK_STYLE_SYMBOLS(vask_csl_numeric)
VASK_STYLE_SYMBOLS(vask_csl_ieee)
VASK_STYLE_SYMBOLS(vask_csl_vancouver)
VASK_STYLE_SYMBOLS(vask_csl_nature)
VASK_STYLE_SYMBOLS(vask_csl_ams)
VASK_STYLE_SYMBOLS(vask_csl_acm)
VASK_STYLE_SYMBOLS(vask_csl_chicago_notes)
VASK_STYLE_SYMBOLS(vask_csl_alphabetic)
VASK_STYLE_SYMBOLS(vask_csl_mla)
#undef VASK_STYLE_SYMBOLS
}

namespace vask {

namespace {

// The length is the distance between the two symbols, so the data needs no closing zero byte.
#define VASK_STYLE(symbol) std::string_view(symbol, static_cast<std::size_t>(symbol##_end - symbol))

// Row n holds the style of ordinal n + 1.
const std::array<CslStyle, 12>& styles() {
  // The lookup goes by position and doesn't compare the `style` field, so a row out of order would
  // hand out the wrong style.
  static const std::array<CslStyle, 12> table{{
      {"apa.csl", CitationStyle::apa, VASK_STYLE(vask_csl_apa)},
      {"chicago-author-date.csl", CitationStyle::chicagoAuthorDate, VASK_STYLE(vask_csl_chicago_author_date)},
      {"harvard-cite-them-right.csl", CitationStyle::harvard, VASK_STYLE(vask_csl_harvard)},
      {"numeric.csl", CitationStyle::numeric, VASK_STYLE(vask_csl_numeric)},
      {"ieee.csl", CitationStyle::ieee, VASK_STYLE(vask_csl_ieee)},
      {"nlm-citation-sequence.csl", CitationStyle::vancouver, VASK_STYLE(vask_csl_vancouver)},
      {"nature.csl", CitationStyle::nature, VASK_STYLE(vask_csl_nature)},
      {"american-mathematical-society-numeric.csl", CitationStyle::ams, VASK_STYLE(vask_csl_ams)},
      {"association-for-computing-machinery.csl", CitationStyle::acm, VASK_STYLE(vask_csl_acm)},
      {"chicago-notes-bibliography.csl", CitationStyle::chicagoNotes, VASK_STYLE(vask_csl_chicago_notes)},
      {"american-mathematical-society-label.csl", CitationStyle::alphabetic, VASK_STYLE(vask_csl_alphabetic)},
      {"modern-language-association.csl", CitationStyle::mla, VASK_STYLE(vask_csl_mla)},
  }};
  return table;
}

#undef VASK_STYLE

}  // namespace

std::optional<CslStyle> csl_style(CitationStyle style) {
  const auto ordinal = static_cast<std::size_t>(style);
  // Ordinal 0 has no row; ordinal 1 takes row 0, "apa.csl".
  if (ordinal == 0) return std::nullopt;
  return styles()[ordinal - 1];
}

}  // namespace vask
