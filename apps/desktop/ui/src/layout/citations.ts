// Citation styles, the bibliography setups that build them (BibTeX or biblatex with Biber),
// and reading which style a document's preamble asks for.

export type ReferenceKind = "authoryear" | "numeric" | "notes" | "alphabetic";

export interface ReferenceStyle {
  id: string;
  label: string;
  description: string;
  group: "authoryear" | "numbered" | "notes" | "other";
  kind: ReferenceKind;
  order: "name" | "cited";
  exportStyle: string;
}

const row = (
  id: string,
  label: string,
  group: ReferenceStyle["group"],
  kind: ReferenceKind,
  order: ReferenceStyle["order"],
  exportStyle: string,
  description: string,
): ReferenceStyle => ({ id, label, description, group, kind, order, exportStyle });

export const referenceStyles: readonly ReferenceStyle[] = [
  row("authoryear", "Author and year", "authoryear", "authoryear", "name", "authorYear", "A plain author and year style for any field."),
  row("apa", "APA 7th", "authoryear", "authoryear", "name", "apa", "Psychology, education and the social sciences."),
  row("chicago-authordate", "Chicago author-date", "authoryear", "authoryear", "name", "chicagoAuthorDate", "The sciences and social sciences, after the Chicago Manual of Style."),
  row("harvard", "Harvard", "authoryear", "authoryear", "name", "harvard", "The common author and year style at British and Australian universities."),
  row("numeric", "Numbered", "numbered", "numeric", "cited", "numeric", "A plain numbered style, in the order you cite."),
  row("ieee", "IEEE", "numbered", "numeric", "cited", "ieee", "Engineering and computer science, in the order you cite."),
  row("vancouver", "Vancouver", "numbered", "numeric", "cited", "vancouver", "Medicine and the life sciences, in the order you cite."),
  row("nature", "Nature", "numbered", "numeric", "cited", "nature", "Superscript numbers, as in Nature and many science journals."),
  row("ams", "AMS", "numbered", "numeric", "name", "ams", "Mathematics, after the American Mathematical Society, sorted by author."),
  row("acm", "ACM", "numbered", "numeric", "name", "acm", "Computing, after the Association for Computing Machinery."),
  row("chicago-notes", "Chicago notes and bibliography", "notes", "notes", "name", "chicagoNotes", "History and the humanities, with each citation in a footnote."),
  row("alphabetic", "Alphabetic labels", "other", "alphabetic", "name", "alphabetic", "Short labels from the authors and year, common in mathematics and computer science."),
  row("mla", "MLA", "other", "authoryear", "name", "mla", "Literature and languages, citing the author and page."),
];

export const styleGroups: readonly { id: ReferenceStyle["group"]; label: string }[] = [
  { id: "authoryear", label: "Author and year" },
  { id: "numbered", label: "Numbered" },
  { id: "notes", label: "Notes" },
  { id: "other", label: "Other" },
];

export function styleOf(id: string): ReferenceStyle | null {
  return referenceStyles.find((style) => style.id === id) ?? null;
}

export type BibliographyTool = "bibtex" | "biber";

export interface PackageUse {
  name: string;
  options: string;
}

export interface BibliographySetup {
  value: string;
  family: string;
  tool: BibliographyTool;
  files: string[];
  setup: { packages: PackageUse[]; lines: string[]; bibliographyStyle: string | null };
}

const PROVIDE_CITES = ["\\providecommand{\\parencite}{\\citep}", "\\providecommand{\\textcite}{\\citet}", "\\providecommand{\\autocite}{\\citep}"];

const biblatexShape = (value: string, family: string, files: string[], style: string, lines: string[] = []): BibliographySetup => ({
  value,
  family,
  tool: "biber",
  files,
  setup: {
    packages: [{ name: "csquotes", options: "" }, { name: "biblatex", options: `backend=biber,style=${style},natbib=true` }],
    lines,
    bibliographyStyle: null,
  },
});

const natbibShape = (value: string, family: string, bst: string, options: string, lines: string[] = []): BibliographySetup => ({
  value,
  family,
  tool: "bibtex",
  files: ["natbib.sty", `${bst}.bst`],
  setup: { packages: [{ name: "natbib", options }], lines: [...lines, ...PROVIDE_CITES], bibliographyStyle: bst },
});

const chicagoShape = (value: string, family: string, files: string[], mode: string): BibliographySetup => ({
  value,
  family,
  tool: "biber",
  files,
  setup: {
    packages: [{ name: "csquotes", options: "" }, { name: "biblatex-chicago", options: `${mode},backend=biber,natbib=true` }],
    lines: [],
    bibliographyStyle: null,
  },
});

const NUMBERS = "numbers,sort&compress";

export const bibliographySetups: readonly BibliographySetup[] = [
  natbibShape("natbib-authoryear", "authoryear", "plainnat", "round,authoryear"),
  biblatexShape("authoryear", "authoryear", ["authoryear.bbx"], "authoryear"),
  biblatexShape("apa", "apa", ["apa.bbx"], "apa"),
  {
    value: "apa-bibtex",
    family: "apa",
    tool: "bibtex",
    files: ["apacite.sty", "apacite.bst"],
    setup: { packages: [{ name: "apacite", options: "natbibapa" }], lines: [...PROVIDE_CITES], bibliographyStyle: "apacite" },
  },
  chicagoShape("chicago-authordate", "chicago-authordate", ["biblatex-chicago.sty", "chicago-authordate.bbx"], "authordate"),
  natbibShape("chicago-authordate-bibtex", "chicago-authordate", "chicago", "round,authoryear"),
  {
    value: "harvard",
    family: "harvard",
    tool: "biber",
    files: ["authoryear.bbx"],
    setup: {
      packages: [
        { name: "csquotes", options: "" },
        { name: "biblatex", options: "backend=biber,style=authoryear,giveninits=true,uniquename=init,dashed=false,maxcitenames=3,natbib=true" },
      ],
      lines: ["\\DeclareDelimFormat{nameyeardelim}{\\addcomma\\space}"],
      bibliographyStyle: null,
    },
  },
  natbibShape("harvard-bibtex", "harvard", "agsm", "round,authoryear", ["\\DeclareOldFontCommand{\\bf}{\\normalfont\\bfseries}{\\mathbf}"]),
  natbibShape("natbib-numeric", "numeric", "unsrtnat", NUMBERS),
  biblatexShape("numeric", "numeric", ["numeric.bbx"], "numeric"),
  biblatexShape("ieee", "ieee", ["ieee.bbx"], "ieee"),
  natbibShape("ieee-bibtex", "ieee", "IEEEtran", NUMBERS),
  biblatexShape("vancouver", "vancouver", ["vancouver.bbx"], "vancouver"),
  natbibShape("vancouver-bibtex", "vancouver", "vancouver", NUMBERS),
  biblatexShape("nature", "nature", ["nature.bbx"], "nature"),
  natbibShape("nature-bibtex", "nature", "naturemag", "super,sort&compress"),
  natbibShape("ams", "ams", "amsplain", NUMBERS),
  biblatexShape("acm", "acm", ["acmnumeric.bbx"], "acmnumeric", ["\\providecommand{\\bibliofont}{\\normalfont}"]),
  natbibShape("acm-bibtex", "acm", "ACM-Reference-Format", NUMBERS),
  chicagoShape("chicago-notes", "chicago-notes", ["biblatex-chicago.sty", "chicago-notes.bbx"], "notes"),
  biblatexShape("alphabetic", "alphabetic", ["alphabetic.bbx"], "alphabetic"),
  natbibShape("alphabetic-bibtex", "alphabetic", "alpha", "numbers"),
  biblatexShape("mla", "mla", ["mla.bbx"], "mla"),
];

export const DEFAULT_SETUP = "natbib-authoryear";

// Styles without a BibTeX setup of their own fall back to this one.
const BIBTEX_REPLACEMENT: Readonly<Record<string, string>> = {
  "chicago-notes": "chicago-authordate-bibtex",
  mla: "chicago-authordate-bibtex",
};

export function setupOf(value: string): BibliographySetup | null {
  return bibliographySetups.find((setup) => setup.value === value) ?? null;
}

// The setup a value names, the default one for a value that names none.
export function effectiveSetup(value: string | undefined): BibliographySetup {
  return setupOf(value ?? "") ?? setupOf(DEFAULT_SETUP)!;
}

export function styleOfSetup(value: string): ReferenceStyle {
  return styleOf(effectiveSetup(value).family)!;
}

export function setupsOfStyle(id: string): BibliographySetup[] {
  return bibliographySetups.filter((setup) => setup.family === id);
}

export function setupForStyle(id: string, biber: boolean): string | null {
  const family = setupsOfStyle(id);
  const tool: BibliographyTool = biber ? "biber" : "bibtex";
  return (family.find((setup) => setup.tool === tool) ?? family[0])?.value ?? null;
}

export function bibtexAlternative(value: string): string | null {
  const setup = setupOf(value);
  if (!setup || setup.tool === "bibtex") return null;
  return setupsOfStyle(setup.family).find((other) => other.tool === "bibtex")?.value ?? BIBTEX_REPLACEMENT[setup.family] ?? null;
}

export function toolLabel(tool: BibliographyTool): string {
  return tool === "biber" ? "biblatex and Biber" : "BibTeX";
}

export interface Choice {
  value: string;
  label: string;
  description?: string;
}

export function citationChoices(): Choice[] {
  return bibliographySetups.map((setup) => {
    const style = styleOf(setup.family)!;
    return { value: setup.value, label: style.label, description: `${style.description} Built with ${toolLabel(setup.tool)}.` };
  });
}

const STYLE_LABELS: Readonly<Record<string, string>> = {
  authoryear: "Author and year citations",
  numeric: "Numbered citations",
  alphabetic: "Alphabetic citations",
  "chicago-notes": "Chicago notes",
};

export function citationStyleLabel(style: ReferenceStyle): string {
  return STYLE_LABELS[style.id] ?? `${style.label} citations`;
}

const withoutComments = (text: string) => text.replace(/(^|[^\\])%.*$/gm, "$1");

function packageOptions(text: string, name: string): string[] | null {
  const pattern = new RegExp(`\\\\usepackage\\s*(?:\\[([^\\]]*)\\])?\\s*\\{\\s*${name.replace(/-/g, "\\-")}\\s*\\}`);
  const match = pattern.exec(text);
  if (!match) return null;
  return (match[1] ?? "").split(",").map((option) => option.trim()).filter((option) => option !== "");
}

function optionValue(options: readonly string[], key: string): string | null {
  for (const option of options) {
    const [name, ...rest] = option.split("=");
    if (name!.trim() === key) return rest.join("=").trim();
  }
  return null;
}

const biblatexStyles: [RegExp, string][] = [
  [/^apa6?$/, "apa"],
  [/^(?:ieee|ieee-alphabetic)$/, "ieee"],
  [/^vancouver$/, "vancouver"],
  [/^nature$/, "nature"],
  [/^mla(?:-new|-strict)?$/, "mla"],
  [/^(?:acmnumeric)$/, "acm"],
  [/^(?:acmauthoryear)$/, "authoryear"],
  [/^chicago-authordate/, "chicago-authordate"],
  [/^chicago-notes/, "chicago-notes"],
  [/alphabetic/, "alphabetic"],
  [/^(?:ext-)?(?:authoryear|authortitle)/, "authoryear"],
  [/^(?:ext-)?(?:numeric|verbose)/, "numeric"],
];

const bibtexStyles: [RegExp, string][] = [
  [/^(?:apacite|apalike|apa)/, "apa"],
  [/^(?:chicago|chicagoa)$/, "chicago-authordate"],
  [/^(?:agsm|dcu|kluwer|harvard)/, "harvard"],
  [/^IEEE/i, "ieee"],
  [/^vancouver/, "vancouver"],
  [/^nature/, "nature"],
  [/^ams/, "ams"],
  [/^ACM/, "acm"],
  [/^alpha/, "alphabetic"],
];

const firstRule = (rules: [RegExp, string][], value: string) => rules.find(([rule]) => rule.test(value))?.[1] ?? null;

export function detectCitationStyle(source: string): string | null {
  const text = withoutComments(source);
  const chicago = packageOptions(text, "biblatex-chicago");
  if (chicago) return chicago.some((option) => option.split("=")[0]!.trim() === "authordate") ? "chicago-authordate" : "chicago-notes";
  const biblatex = packageOptions(text, "biblatex");
  if (biblatex) {
    const style = optionValue(biblatex, "style") ?? optionValue(biblatex, "bibstyle") ?? "numeric";
    return firstRule(biblatexStyles, style) ?? "numeric";
  }
  if (packageOptions(text, "apacite")) return "apa";
  const bst = /\\bibliographystyle\s*\{([^}]*)\}/.exec(text);
  if (bst) {
    const style = firstRule(bibtexStyles, bst[1]!.trim());
    if (style) return style;
  }
  const natbib = packageOptions(text, "natbib");
  if (natbib) return natbib.includes("numbers") || natbib.includes("super") ? "numeric" : "authoryear";
  return null;
}
