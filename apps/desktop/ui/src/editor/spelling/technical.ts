// Technical words every dictionary accepts, added before the user's own words.
export const technicalWords: readonly string[] = (
  "TeX LaTeX LaTeX2e Vask BibTeX BibLaTeX biblatex bibtex Biber biber pdfLaTeX pdflatex pdfTeX pdftex " +
  "XeLaTeX xelatex XeTeX xetex LuaLaTeX lualatex LuaTeX luatex ConTeXt latexmk Latexmk Tectonic texlab " +
  "TeXLab MiKTeX MacTeX CTAN TUG texlive tlmgr kpathsea makeindex xindy makeglossaries TikZ tikz PGF pgf " +
  "PGFPlots pgfplots pgfplotstable Asymptote MetaPost metapost Mermaid Graphviz KOMA KOMA-Script scrartcl " +
  "scrreprt scrbook beamer Beamer revtex REVTeX elsarticle IEEEtran llncs amsart acmart amsmath amssymb " +
  "amsthm amsfonts mathtools unicode-math booktabs siunitx natbib hyperref cleveref varioref graphicx " +
  "fontspec babel polyglossia csquotes microtype xcolor tcolorbox minted algorithm2e algorithmicx " +
  "algpseudocode subcaption subfig wrapfig multirow tabularx longtable threeparttable enumitem fancyhdr " +
  "titlesec tocloft glossaries acro nomencl todonotes xparse etoolbox pdfpages subfiles inputenc fontenc " +
  "lmodern mhchem chemfig biblatex-chicago apacite authoryear bib bibitem newblock thebibliography arXiv " +
  "arxiv DOI DOIs ORCID ISBN ISSN PubMed Zotero CrossRef Crossref Pandoc pandoc Markdown KaTeX MathJax " +
  "MathML SyncTeX synctex PDF PDFs PNG SVG EPS JPEG UTF macOS GitHub GitLab Git git " +
  // Reference managers and a storage service writers mention.
  "Mendeley EndNote JabRef Paperpile Dropbox"
).split(" ");
