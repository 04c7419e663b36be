// The fixed command vocabulary the rendered modes interpret: sizes, font switches, spacing and
// breaks, commands that print nothing, and the argument shapes of definition and setup commands.
// Names are control-word names without the backslash.

export const fontSizeScale: ReadonlyMap<string, number> = new Map([
  ["tiny", 0.5],
  ["scriptsize", 0.7],
  ["footnotesize", 0.8],
  ["small", 0.9],
  ["normalsize", 1],
  ["large", 1.2],
  ["Large", 1.44],
  ["LARGE", 1.73],
  ["huge", 2.07],
  ["Huge", 2.49],
]);

export type FontSwitchValue =
  | "bold"
  | "medium"
  | "italic"
  | "upright"
  | "mono"
  | "sans"
  | "serif"
  | "smallcaps"
  | "normal";

export const fontSwitches: ReadonlyMap<string, FontSwitchValue> = new Map([
  ["bf", "bold"],
  ["bfseries", "bold"],
  ["mdseries", "medium"],
  ["em", "italic"],
  ["it", "italic"],
  ["itshape", "italic"],
  ["sl", "italic"],
  ["slshape", "italic"],
  ["upshape", "upright"],
  ["tt", "mono"],
  ["ttfamily", "mono"],
  ["sf", "sans"],
  ["sffamily", "sans"],
  ["rm", "serif"],
  ["rmfamily", "serif"],
  ["sc", "smallcaps"],
  ["scshape", "smallcaps"],
  ["normalfont", "normal"],
]);

export const verticalSpaceCommands: ReadonlySet<string> = new Set(["vspace", "vskip", "addvspace"]);
export const namedSkips: ReadonlyMap<string, string> = new Map([
  ["smallskip", "3pt"],
  ["medskip", "6pt"],
  ["bigskip", "12pt"],
]);
export const verticalFills: ReadonlySet<string> = new Set(["vfill", "vfil", "vss"]);
export const lineBreakCommands: ReadonlySet<string> = new Set(["\\", "newline", "linebreak"]);
export const paragraphCommands: ReadonlySet<string> = new Set(["par"]);
export const pageBreakCommands: ReadonlySet<string> = new Set(["newpage", "clearpage", "cleardoublepage", "pagebreak"]);
export const alignmentCommands: ReadonlyMap<string, "center" | "left" | "right"> = new Map([
  ["centering", "center"],
  ["raggedright", "left"],
  ["raggedleft", "right"],
]);
export const horizontalFills: ReadonlySet<string> = new Set(["hfill", "hfil", "hfilll", "hss", "dotfill"]);
export const conditionalCommands: ReadonlySet<string> = new Set([
  "ifcase",
  "or",
  "else",
  "fi",
  "ifthenelse",
  "ifnum",
  "ifx",
  "ifdefined",
  "iftrue",
  "iffalse",
]);
// Blocks mode: how many following control words belong to a conditional's test.
export const conditionalTestArity: ReadonlyMap<string, number> = new Map([
  ["ifcase", 1],
  ["ifnum", 1],
  ["ifdefined", 1],
  ["ifx", 2],
]);

export const ignoredCommands: ReadonlySet<string> = new Set([
  "singlespacing",
  "onehalfspacing",
  "doublespacing",
  "noindent",
  "indent",
  "hfill",
  "hfil",
  "protect",
  "relax",
  "nopagebreak",
  "nolinebreak",
  "pagenumbering",
  "pagestyle",
  "thispagestyle",
  "setcounter",
  "addtocounter",
  "stepcounter",
  "setlength",
  "addtolength",
  "markboth",
  "markright",
  "addcontentsline",
  "phantomsection",
  "fancyhead",
  "fancyfoot",
  "fancyhf",
  "selectlanguage",
  "linespread",
  "baselineskip",
  "parskip",
  "parindent",
  "makeatletter",
  "makeatother",
  "nocite",
  "index",
  "color",
  "phantom",
  "hphantom",
  "vphantom",
  "fontsize",
  "selectfont",
  "hyphenation",
  "enlargethispage",
  "sloppy",
  "fussy",
  "frenchspacing",
  "nonfrenchspacing",
  "raggedbottom",
  "flushbottom",
  "allowbreak",
  "nobreak",
  "leavevmode",
  "strut",
]);

// Brace arguments that go with an ignored command: the Visual model's count and Blocks mode's.
export const ignoredCommandArity: ReadonlyMap<string, number> = new Map([
  ["pagenumbering", 1],
  ["pagestyle", 1],
  ["thispagestyle", 1],
  ["setcounter", 2],
  ["addtocounter", 2],
  ["setlength", 2],
  ["addtolength", 2],
  ["stepcounter", 1],
  ["markboth", 2],
  ["markright", 1],
  ["addcontentsline", 3],
  ["fancyhead", 1],
  ["fancyfoot", 1],
  ["selectlanguage", 1],
  ["linespread", 1],
  ["nocite", 1],
  ["index", 1],
  ["color", 1],
  ["phantom", 1],
  ["hphantom", 1],
  ["vphantom", 1],
  ["hyphenation", 1],
  ["enlargethispage", 1],
  ["fontsize", 2],
]);

// Slide markup the Visual model hides with its brace arguments: a column's width, a build step.
export const slideMarkupArity: ReadonlyMap<string, number> = new Map([
  ["column", 1],
  ["pause", 0],
]);

export const blocksIgnoredArity: ReadonlyMap<string, number> = new Map([
  ["vspace", 1],
  ["addvspace", 1],
  ["pagenumbering", 1],
  ["pagestyle", 1],
  ["thispagestyle", 1],
  ["setcounter", 2],
  ["addtocounter", 2],
  ["setlength", 2],
  ["addtolength", 2],
  ["stepcounter", 1],
  ["fancyhead", 1],
  ["fancyfoot", 1],
  ["fancyhf", 1],
  ["selectlanguage", 1],
  ["linespread", 1],
  ["nocite", 1],
  ["index", 1],
  ["label", 1],
]);

// Bracket arguments accepted before the first brace argument of an ignored command.
export const ignoredBracketArguments = { visual: 1, blocks: 2 } as const;

export interface SetupCommand {
  groups: number;
  // 1-based groups whose text makes the label's detail; "all" for every group.
  detail: readonly number[] | "all";
}

export const setupCommands: ReadonlyMap<string, SetupCommand> = new Map([
  ["markboth", { groups: 2, detail: [1, 2] }],
  ["markright", { groups: 1, detail: [1] }],
  ["addcontentsline", { groups: 3, detail: [3] }],
  ["tocfile", { groups: 2, detail: "all" }],
  ["numberwithin", { groups: 2, detail: "all" }],
  ["counterwithin", { groups: 2, detail: "all" }],
  ["counterwithout", { groups: 2, detail: "all" }],
  ["hypersetup", { groups: 1, detail: "all" }],
  ["lstset", { groups: 1, detail: "all" }],
  ["definecolor", { groups: 3, detail: "all" }],
  ["setkeys", { groups: 2, detail: "all" }],
]);

const signatureGroups: readonly [string, readonly string[]][] = [
  ["*cOOg", ["newcommand", "renewcommand", "providecommand", "DeclareRobustCommand"]],
  ["*gOOgg", ["newenvironment", "renewenvironment", "lstnewenvironment"]],
  ["cpg", ["def", "gdef", "edef", "xdef"]],
  ["*cgg", ["NewDocumentCommand", "RenewDocumentCommand", "ProvideDocumentCommand", "DeclareDocumentCommand"]],
  ["*gggg", ["NewDocumentEnvironment", "RenewDocumentEnvironment", "ProvideDocumentEnvironment", "DeclareDocumentEnvironment"]],
  ["c=c", ["let"]],
  ["*gg", ["DeclareMathOperator", "renewbibmacro"]],
  ["Ogg", ["numberwithin", "colorlet", "DeclareFieldFormat"]],
  ["*Ogg", ["counterwithin", "counterwithout"]],
  [
    "gg",
    [
      "setcounter",
      "addtocounter",
      "setlength",
      "addtolength",
      "tocfile",
      "lstdefinestyle",
      "newglossaryentry",
      "floatname",
      "addto",
      "DefineBibliographyStrings",
      "newglossarystyle",
    ],
  ],
  ["gO", ["newcounter"]],
  [
    "g",
    [
      "newlength",
      "lstset",
      "hypersetup",
      "sisetup",
      "theoremstyle",
      "geometry",
      "graphicspath",
      "tcbset",
      "urlstyle",
      "AtBeginDocument",
      "AtEndDocument",
    ],
  ],
  ["OgOg", ["lstdefinelanguage"]],
  ["Og", ["captionsetup", "usepackage", "RequirePackage", "setlist", "addbibresource", "ExecuteBibliographyOptions"]],
  ["Oggg", ["definecolor", "newacronym"]],
  ["gOg", ["acrodef"]],
  ["*gOgO", ["newtheorem"]],
  ["ggg", ["newfloat", "crefname", "Crefname"]],
  ["*gOggggO", ["titleformat"]],
  ["*gggg", ["titlespacing"]],
  ["", ["begingroup", "endgroup", "tocchapter", "makenomenclature", "makeglossaries", "makeindex"]],
];

export const definitionSignatures: ReadonlyMap<string, string> = new Map(
  signatureGroups.flatMap(([signature, names]) => names.map((name) => [name, signature] as const)),
);

export const macroDefinitionCommands: ReadonlySet<string> = new Set([
  "newcommand",
  "renewcommand",
  "providecommand",
  "DeclareRobustCommand",
  "def",
  "gdef",
  "edef",
  "xdef",
]);

export type TextStyle =
  | "bold"
  | "italic"
  | "underline"
  | "mono"
  | "smallcaps"
  | "sans"
  | "superscript"
  | "subscript";

export const textStyleCommands: ReadonlyMap<string, TextStyle> = new Map([
  ["textbf", "bold"],
  ["emph", "italic"],
  ["textit", "italic"],
  ["textsl", "italic"],
  ["underline", "underline"],
  ["texttt", "mono"],
  ["textsc", "smallcaps"],
  ["textsf", "sans"],
  ["textsuperscript", "superscript"],
  ["textsubscript", "subscript"],
]);

export const declarationStyles: ReadonlyMap<string, TextStyle> = new Map([
  ["bf", "bold"],
  ["bfseries", "bold"],
  ["em", "italic"],
  ["it", "italic"],
  ["itshape", "italic"],
  ["tt", "mono"],
  ["ttfamily", "mono"],
  ["sc", "smallcaps"],
  ["scshape", "smallcaps"],
  ["sf", "sans"],
  ["sffamily", "sans"],
]);

export const visualSectionLevels: ReadonlyMap<string, number> = new Map([
  ["part", 0],
  ["chapter", 1],
  ["section", 2],
  ["subsection", 3],
  ["subsubsection", 4],
  ["paragraph", 5],
  ["subparagraph", 5],
]);

// Command → the 1-based brace argument whose text is shown.
export const wrapperCommands: ReadonlyMap<string, number> = new Map([
  ["parbox", 2],
  ["mbox", 1],
  ["fbox", 1],
  ["makebox", 1],
  ["framebox", 1],
  ["colorbox", 2],
  ["fcolorbox", 3],
  ["textcolor", 2],
  ["raisebox", 2],
  ["hyperref", 1],
  ["foreignlanguage", 2],
  ["textnormal", 1],
  ["textrm", 1],
  ["textup", 1],
  ["textmd", 1],
]);

export const sourceKeptEnvironments: ReadonlySet<string> = new Set(
  [
    "tabular",
    "tabularx",
    "tabulary",
    "longtable",
    "array",
    "tikzpicture",
    "pgfpicture",
    "picture",
    "forest",
    "axis",
    "circuitikz",
    "mermaid",
    "algorithmic",
  ].flatMap((name) => [name, `${name}*`]),
);

export const hiddenEnvironments: ReadonlySet<string> = new Set(["comment"]);

export const commandsOnlyBody = /^(?:\s*\\[A-Za-z]+)+\s*$/;
