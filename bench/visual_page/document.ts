// The generated paper of the Visual benchmark: prose with inline formulas and equations,
// sections, emphasis, citations and references.
export function paper(lines: number): string {
  const out = ["\\documentclass{article}", "\\usepackage{amsmath}", "\\begin{document}", ""];
  let formulas = 0;
  for (let n = 0; out.length < lines - 1; n++) {
    if (n % 10 === 0) out.push(`\\section{Section ${n}}\\label{sec:${n}}`, "");
    const formula = n % 4 === 3 ? "an identity" : `$a_{${n}}^2 + b^2 = c_{${n}}$`;
    out.push(
      `The quick brown fox jumps over the lazy dog, \\emph{again} and ${formula}, citing \\cite{key${n % 50}}.`,
      `This sentence has a \\textbf{bold} word and a ref~\\ref{sec:${n - (n % 10)}} in the middle of it.`,
      "",
    );
    formulas += n % 4 === 3 ? 0 : 1;
    if (n % 8 === 0) {
      out.push("\\begin{equation}", `  \\int_0^{${n}} f(x)\\,dx = \\sum_{k=0}^{\\infty} \\frac{x^k}{k!} \\label{eq:${n}}`, "\\end{equation}", "");
      formulas++;
    }
  }
  out.push("\\end{document}");
  void formulas;
  return out.join("\n");
}

// Every formula of the paper, as the renderers draw it.
export function formulas(text: string): { latex: string; display: boolean }[] {
  const found: { latex: string; display: boolean }[] = [];
  for (const match of text.matchAll(/\$([^$]+)\$|\\begin\{equation\}\n\s*(.*?)\s*\\label/g)) {
    found.push(match[1] !== undefined ? { latex: match[1], display: false } : { latex: match[2]!, display: true });
  }
  return found;
}
