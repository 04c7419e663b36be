// The fixed snippet table: short triggers that expand into common LaTeX constructs. Bodies use
// CodeMirror's snippet syntax (`${name}` is a pre-filled tab stop, `${}` an empty one).

export interface Snippet {
  id: string;
  trigger: string;
  label: string;
  detail: string;
  body: string;
  packages: string[];
}

// \begin{E}, the body lines, \end{E}; without body lines one tab-indented empty field.
function environment(name: string, lines: string[] = ["\t${}"], options = ""): string {
  return [`\\begin{${name}}${options}`, ...lines, `\\end{${name}}`].join("\n");
}

export const snippets: readonly Snippet[] = [
  {
    id: "figure",
    trigger: "fig",
    label: "Figure",
    detail: "Image with caption and label",
    packages: ["graphicx"],
    body: environment(
      "figure",
      [
        "\t\\centering",
        "\t\\includegraphics[width=0.8\\linewidth]{${file}}",
        "\t\\caption{${caption}}",
        "\t\\label{fig:${label}}",
      ],
      "[htbp]",
    ),
  },
  {
    id: "subfigures",
    trigger: "subfig",
    label: "Figure with two panels",
    detail: "Side-by-side subfigures",
    packages: ["graphicx", "subcaption"],
    body: environment(
      "figure",
      [
        "\t\\centering",
        "\t\\begin{subfigure}{0.48\\linewidth}",
        "\t\t\\includegraphics[width=\\linewidth]{${left}}",
        "\t\t\\caption{${}}",
        "\t\\end{subfigure}",
        "\t\\hfill",
        "\t\\begin{subfigure}{0.48\\linewidth}",
        "\t\t\\includegraphics[width=\\linewidth]{${right}}",
        "\t\t\\caption{${}}",
        "\t\\end{subfigure}",
        "\t\\caption{${caption}}",
        "\t\\label{fig:${label}}",
      ],
      "[htbp]",
    ),
  },
  {
    id: "table",
    trigger: "tab",
    label: "Table",
    detail: "booktabs table with caption",
    packages: ["booktabs"],
    body: environment(
      "table",
      [
        "\t\\centering",
        "\t\\caption{${caption}}",
        "\t\\label{tab:${label}}",
        "\t\\begin{tabular}{${lll}}",
        "\t\t\\toprule",
        "\t\t${A} & ${B} & ${C} \\\\",
        "\t\t\\midrule",
        "\t\t${} & ${} & ${} \\\\",
        "\t\t\\bottomrule",
        "\t\\end{tabular}",
      ],
      "[htbp]",
    ),
  },
  {
    id: "equation",
    trigger: "eq",
    label: "Numbered equation",
    detail: "equation with a label",
    packages: [],
    body: environment("equation", ["\t${}", "\t\\label{eq:${label}}"]),
  },
  {
    id: "align",
    trigger: "ali",
    label: "Aligned equations",
    detail: "align environment",
    packages: ["amsmath"],
    body: environment("align", ["\t${} &= ${} \\\\", "\t&= ${}"]),
  },
  {
    id: "cases",
    trigger: "cases",
    label: "Cases",
    detail: "Piecewise definition",
    packages: ["amsmath"],
    body: "${f}(x) = " + environment("cases", ["\t${} & \\text{if } ${} \\\\", "\t${} & \\text{otherwise}"]),
  },
  {
    id: "matrix",
    trigger: "mat",
    label: "Matrix",
    detail: "pmatrix with two rows",
    packages: ["amsmath"],
    body: environment("pmatrix", ["\t${a} & ${b} \\\\", "\t${c} & ${d}"]),
  },
  {
    id: "itemize",
    trigger: "item",
    label: "Bulleted list",
    detail: "itemize",
    packages: [],
    body: environment("itemize", ["\t\\item ${}"]),
  },
  {
    id: "enumerate",
    trigger: "enum",
    label: "Numbered list",
    detail: "enumerate",
    packages: [],
    body: environment("enumerate", ["\t\\item ${}"]),
  },
  {
    id: "description",
    trigger: "desc",
    label: "Description list",
    detail: "description",
    packages: [],
    body: environment("description", ["\t\\item[${term}] ${}"]),
  },
  {
    id: "theorem",
    trigger: "thm",
    label: "Theorem",
    detail: "theorem with a label",
    packages: ["amsthm"],
    body: environment("theorem", ["\t\\label{thm:${label}}", "\t${}"], "[${name}]"),
  },
  {
    id: "lemma",
    trigger: "lem",
    label: "Lemma",
    detail: "lemma with a label",
    packages: ["amsthm"],
    body: environment("lemma", ["\t\\label{lem:${label}}", "\t${}"]),
  },
  {
    id: "definition",
    trigger: "def",
    label: "Definition",
    detail: "definition with a label",
    packages: ["amsthm"],
    body: environment("definition", ["\t\\label{def:${label}}", "\t${}"]),
  },
  {
    id: "proof",
    trigger: "proof",
    label: "Proof",
    detail: "proof environment",
    packages: ["amsthm"],
    body: environment("proof"),
  },
  {
    id: "section",
    trigger: "sec",
    label: "Section",
    detail: "Section with a label",
    packages: [],
    body: "\\section{${title}}\n\\label{sec:${label}}\n${}",
  },
  {
    id: "subsection",
    trigger: "sub",
    label: "Subsection",
    detail: "Subsection with a label",
    packages: [],
    body: "\\subsection{${title}}\n\\label{sec:${label}}\n${}",
  },
  {
    id: "algorithm",
    trigger: "algo",
    label: "Algorithm",
    detail: "algorithm with algpseudocode",
    packages: ["algorithm", "algpseudocode"],
    body: environment("algorithm", [
      "\t\\caption{${caption}}",
      "\t\\label{alg:${label}}",
      "\t\\begin{algorithmic}[1]",
      "\t\t\\Require ${}",
      "\t\t\\State ${}",
      "\t\t\\Return ${}",
      "\t\\end{algorithmic}",
    ]),
  },
  {
    id: "listing",
    trigger: "code",
    label: "Code listing",
    detail: "lstlisting with a caption",
    packages: ["listings"],
    body: environment("lstlisting", ["${}"], "[language=${Python}, caption={${caption}}]"),
  },
  {
    id: "tikz",
    trigger: "tikz",
    label: "TikZ picture",
    detail: "Centred tikzpicture",
    packages: ["tikz"],
    body: environment("center", [environment("tikzpicture")]),
  },
  {
    id: "frame",
    trigger: "frame",
    label: "Beamer slide",
    detail: "frame with a title",
    packages: [],
    body: environment("frame", ["\t\\frametitle{${title}}", "\t${}"]),
  },
  {
    id: "fraction",
    trigger: "frac",
    label: "Fraction",
    detail: "\\frac{}{}",
    packages: [],
    body: "\\frac{${}}{${}}",
  },
  {
    id: "footnote",
    trigger: "fn",
    label: "Footnote",
    detail: "\\footnote{}",
    packages: [],
    body: "\\footnote{${}}",
  },
];

// CodeMirror's snippet parser unescapes `\{` and `\}`; doubling the backslash keeps a LaTeX
// escaped brace as written.
export function snippetTemplate(body: string): string {
  return body.replace(/\\(?=[{}])/g, "\\\\");
}
