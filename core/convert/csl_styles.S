/* The citation styles an export hands to Pandoc, each file as it stands, with its end. */
#define STYLE(symbol, file) \
  .global symbol; .type symbol, @object; .balign 16; symbol: .incbin file; \
  .global symbol##_end; symbol##_end:

  .section .rodata
STYLE(vask_csl_apa, "apa.csl")
STYLE(vask_csl_chicago_author_date, "chicago-author-date.csl")
STYLE(vask_csl_harvard, "harvard-cite-them-right.csl")
STYLE(vask_csl_numeric, "numeric.csl")
STYLE(vask_csl_ieee, "ieee.csl")
STYLE(vask_csl_vancouver, "nlm-citation-sequence.csl")
STYLE(vask_csl_nature, "nature.csl")
STYLE(vask_csl_ams, "american-mathematical-society-numeric.csl")
STYLE(vask_csl_acm, "association-for-computing-machinery.csl")
STYLE(vask_csl_chicago_notes, "chicago-notes-bibliography.csl")
STYLE(vask_csl_alphabetic, "american-mathematical-society-label.csl")
STYLE(vask_csl_mla, "modern-language-association.csl")
  .section .note.GNU-stack, "", @progbits
