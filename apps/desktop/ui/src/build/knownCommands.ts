// Command names an undefined control sequence is compared against, most common first: the
// order decides between equally near names.
export const knownCommands: readonly string[] = `
documentclass usepackage begin end item maketitle tableofcontents title author date part chapter
section subsection subsubsection paragraph subparagraph appendix label ref eqref pageref autoref
cref Cref nameref cite citep citet citeauthor citeyear parencite textcite autocite footcite nocite
bibliography bibliographystyle printbibliography addbibresource footnote footnotemark footnotetext
caption centering includegraphics input include includeonly newpage clearpage cleardoublepage
pagebreak linebreak newline noindent indent vspace hspace vfill hfill smallskip medskip bigskip par
emph textbf textit texttt textsc textsf textrm textup underline mathbf mathit mathrm mathsf mathtt
mathcal mathbb mathfrak boldsymbol operatorname text frac dfrac tfrac sqrt sum prod int iint oint
lim limsup liminf sup inf max min arg det exp log ln sin cos tan partial nabla infty cdot cdots
ldots dots vdots ddots times div pm mp leq geq neq approx equiv sim simeq propto subset subseteq
supset supseteq in notin cup cap setminus emptyset forall exists neg land lor implies iff to mapsto
rightarrow leftarrow Rightarrow Leftarrow leftrightarrow Leftrightarrow langle rangle left right
big Big bigg Bigg quad qquad hat bar tilde vec dot ddot overline underbrace overbrace alpha beta
gamma delta epsilon varepsilon zeta eta theta vartheta iota kappa lambda mu nu xi pi rho sigma tau
upsilon phi varphi chi psi omega Gamma Delta Theta Lambda Xi Pi Sigma Phi Psi Omega top perp mid
parallel circ star ast dagger ell hbar Re Im aleph newcommand renewcommand providecommand
newenvironment renewenvironment DeclareMathOperator def let setlength addtolength setcounter
addtocounter stepcounter arabic roman Roman alph Alph today LaTeX TeX url href hyperref
tableofcontents listoffigures listoftables toprule midrule bottomrule hline cline multicolumn
multirow small footnotesize scriptsize tiny large Large LARGE huge Huge normalsize bfseries itshape
ttfamily sffamily rmfamily scshape normalfont color textcolor colorbox mbox makebox fbox framebox
parbox raisebox rule phantom hphantom vphantom displaystyle textstyle tag notag nonumber intertext
qed tikz draw node fill path foreach
`
  .trim()
  .split(/\s+/);
