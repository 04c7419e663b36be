// The citation styles a document can use, and reading which one a document's preamble asks for.
// The project session formats citations and reference lists in that style.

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

export function styleOf(id: string): ReferenceStyle | null {
  return referenceStyles.find((style) => style.id === id) ?? null;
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

// The style the document's preamble asks for; without citation packages, the one its class
// implies. (A document laid out from a preset carries its choice in the preset line, which the
// layout catalogue reads; that comes with it.)
export function documentCitationStyle(source: string): ReferenceStyle {
  const detected = detectCitationStyle(source);
  if (detected) return styleOf(detected)!;
  const text = withoutComments(source);
  const begin = text.indexOf("\\begin{document}");
  const preamble = begin < 0 ? text : text.slice(0, begin);
  const documentClass = /\\documentclass\s*(?:\[([^\]]*)\])?\s*\{([^}]*)\}/.exec(preamble);
  const name = documentClass?.[2]?.trim();
  if (name === "IEEEtran") return styleOf("ieee")!;
  if (name === "acmart") return styleOf("acm")!;
  if (name === "elsarticle" && /\bauthoryear\b/.test(documentClass?.[1] ?? "")) return styleOf("authoryear")!;
  return styleOf("numeric")!;
}
