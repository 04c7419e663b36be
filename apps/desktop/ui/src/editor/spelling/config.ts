// What counts as prose for the spell checker: syntax nodes, environments and commands whose
// text is never looked up.

export const skippedNodes = new Set(["InlineMath", "DisplayMath", "EnvName", "VerbatimEnvironment", "VerbCommand", "Comment"]);

const skippedEnvironmentNames = [
  "equation", "align", "alignat", "gather", "multline", "flalign", "eqnarray", "math", "displaymath",
  "tikzpicture", "tabular",
];
export const skippedEnvironments = new Set(skippedEnvironmentNames.flatMap((name) => [name, `${name}*`]));

// Inside these, capitalised words are names and are not looked up.
export const nameEnvironments = new Set(["titlepage", "center"]);

// Commands whose every argument is skipped, named without the backslash.
export const skippedCommands = new Set(
  (
    "label ref eqref pageref autoref cref Cref nameref vref cite citep citet citealp citealt Citep Citet " +
    "citeauthor citeyear citetitle parencite Parencite textcite Textcite autocite Autocite footcite smartcite " +
    "supercite nocite Cite bibitem Autoref labelcref namecref nameCref bibliography bibliographystyle " +
    "addbibresource usepackage RequirePackage documentclass input include includeonly includegraphics subfile " +
    "import url nolinkurl path texttt verb lstinline mintinline code file filename cmd command package pkg env " +
    "cs meta newcommand renewcommand providecommand DeclareMathOperator newenvironment renewenvironment " +
    "setlength addtolength setcounter addtocounter hypersetup pagestyle thispagestyle numberwithin color " +
    "textcolor definecolor usetikzlibrary tikzset pgfplotsset geometry lstset setminted begin end tocfile " +
    "counterwithin counterwithout"
  ).split(" "),
);

// Commands whose first arguments only are skipped, with how many.
export const skippedFirstArguments: Record<string, number> = { href: 1, addcontentsline: 2 };

export const checkDelayMs = 250;
