// The generated benchmark document.

// bench/editor's mix of prose, sections, math, lists and listings, plus every block kind.
export function generate(lines: number): string {
  const blocks = [
    ["\\section{Section NUM}\\label{sec:NUM}", ""],
    [
      "The quick brown fox jumps over the lazy dog, \\emph{again} and again, citing \\cite{key}.",
      "Inline math $a_{NUM}^2 + b^2 = c^2$ sits in the middle of this sentence, with a ref~\\ref{sec:NUM}.",
      "",
    ],
    ["\\begin{equation}", "  \\int_0^1 f(x)\\,dx = \\sum_{k=0}^{\\infty} \\frac{x^k}{k!} \\label{eq:NUM}", "\\end{equation}", ""],
    ["\\begin{itemize}", "  \\item First point with \\textbf{bold} text.", "  \\item Second point % a comment", "\\end{itemize}", ""],
    ["\\begin{lstlisting}[language=Python]", "def f(x):", "    return x * 2", "\\end{lstlisting}", ""],
    ["\\begin{figure}[htbp]", "  \\centering", "  \\includegraphics[width=0.8\\linewidth]{plot-NUM.png}", "  \\caption{Plot NUM}", "  \\label{fig:NUM}", "\\end{figure}", ""],
    ["\\begin{table}", "  \\centering", "  \\begin{tabular}{ll}", "    a & b \\\\", "  \\end{tabular}", "  \\caption{Table NUM}", "\\end{table}", ""],
    ["\\begin{theorem}[Main NUM]", "  Every \\emph{thing} holds.", "  \\begin{align}", "    a &= b", "  \\end{align}", "\\end{theorem}", ""],
    ["\\begin{quote}", "  Quoted words.", "\\end{quote}", "\\begin{center}", "  Centred.", "\\end{center}", ""],
    ["\\begin{tikzpicture}[scale=2]", "  \\draw (0,0) -- (1,1);", "\\end{tikzpicture}", ""],
    ["\\begin{algorithm}", "  \\caption{Steps NUM}", "  Do it.", "\\end{algorithm}", "\\begin{multicols}{2}", "  Two columns.", "\\end{multicols}", ""],
    ["\\begin{minipage}{0.5\\linewidth}", "  Side.", "\\end{minipage}", "\\[", "  x^2", "\\]", ""],
    ["\\begin{description}", "  \\item[Term] Meaning.", "\\end{description}", "\\begin{verbatim}", "raw text", "\\end{verbatim}", ""],
    ["% first comment line", "% second comment line", "% third comment line", ""],
    ["\\nomenclature{$cNUM$}{Speed NUM}", "\\nomenclature{$dNUM$}{Distance NUM}", ""],
    ["\\ifcase\\mode", "  Draft text NUM.", "\\or", "  Final text NUM.", "\\fi", ""],
    ["\\begin{comment}", "  Hidden NUM.", "\\end{comment}", "\\begin{acronym}", "  \\acro{CPU}{Central Processing Unit}", "\\end{acronym}", ""],
    ["\\begin{abstract}", "  Short.", "\\end{abstract}", "\\newpage", ""],
  ];
  const out: string[] = [
    "\\documentclass{article}",
    "\\usepackage{amsmath,listings,graphicx,nomencl}",
    "\\title{Bench}",
    "\\author{A \\and B}",
    "\\begin{document}",
    "\\maketitle",
    "\\tableofcontents",
    "",
  ];
  for (let n = 0; ; n++) {
    const block = blocks[n % blocks.length]!;
    if (out.length + block.length > lines - 5) break;
    for (const line of block) out.push(line.replaceAll("NUM", String(n)));
  }
  out.push("\\begin{thebibliography}{9}", "\\bibitem{key} An entry.", "\\end{thebibliography}");
  while (out.length < lines - 1) out.push("Closing words.");
  out.push("\\end{document}");
  return out.join("\n");
}

