// The blocks the slash menu offers, the user's snippets after them, the ranking of a query,
// and the preamble edit that gives the root file what an inserted block needs.
import { addPackage, documentPreamble, minimalChange, type Change } from "../document/preamble";
import { listingStyleSetup, type SetupBlock } from "./conversions";

export type SlashFocus = "body" | "figure" | "table" | "mermaid" | "code";

export interface SlashItem {
  id: string;
  label: string;
  detail: string;
  keywords: string[];
  template: string;
  packages: string[];
  theorems: Record<string, string>;
  setup: SetupBlock[];
  focus: SlashFocus;
}

export interface SnippetLike {
  id?: string;
  trigger: string;
  label: string;
  detail?: string;
  body: string;
  packages?: string[];
}

const env = (name: string, body = "\t${}", option = "") => `\\begin{${name}}${option}\n${body}\n\\end{${name}}`;
const figureBody = ["\t\\centering", "\t\\includegraphics[width=0.8\\linewidth]{}", "\t\\caption{}"].join("\n");
const emptyRow = "\t\t &  &  \\\\";
const tableBody = ["\t\\centering", "\t\\caption{}", "\t\\begin{tabular}{lll}", "\t\t\\toprule", emptyRow, "\t\t\\midrule", emptyRow, emptyRow, "\t\t\\bottomrule", "\t\\end{tabular}"].join("\n");
const drawing = [
  "\\begin{tikzpicture}",
  "\t\\node[draw, rounded corners] (a) at (0,0) {${Start}};",
  "\t\\node[draw, rounded corners] (b) at (3,0) {End};",
  "\t\\draw[->] (a) -- (b);",
  "\\end{tikzpicture}",
].join("\n");
const flowchartBody = ["\t\\centering", "\t\\includegraphics[width=0.8\\linewidth]{diagrams/diagram.pdf}", "\t\\caption{${}}"].join("\n");
const algorithmBody = ["\t\\caption{${}}", "\t\\begin{algorithmic}[1]", "\t\t\\State ${}", "\t\\end{algorithmic}"].join("\n");

type Row = [id: string, label: string, detail: string, keywords: string, template: string, packages?: string, extra?: Partial<SlashItem>];

const rows: Row[] = [
  ["section", "Heading", "A numbered section title", "h1 heading title sec section", "\\section{${}}"],
  ["subsection", "Subheading", "A section inside a section", "h2 heading sub subsection", "\\subsection{${}}"],
  ["equation", "Equation", "Math on its own line with a number", "eq math display formula equation", env("equation")],
  ["align", "Aligned equations", "Several lines lined up at the equals sign", "align eqs multiple math", env("align", "\t${} &= ${}"), "amsmath"],
  ["itemize", "Bulleted list", "A simple list with bullets", "ul bullets list itemize", env("itemize", "\t\\item ${}")],
  ["enumerate", "Numbered list", "A list counted 1, 2, 3", "ol numbers list enumerate", env("enumerate", "\t\\item ${}")],
  ["figure", "Figure", "An image with a caption", "image picture graphic fig", env("figure", figureBody, "[htbp]"), "graphicx", { focus: "figure" }],
  ["table", "Table", "Rows and columns with a caption", "tabular|grid|tab|insert table", env("table", tableBody, "[htbp]"), "booktabs", { focus: "table" }],
  ["theorem", "Theorem", "A numbered statement in italics", "thm claim", env("theorem"), "amsthm", { theorems: { theorem: "Theorem" } }],
  ["lemma", "Lemma", "A smaller result that helps a proof", "lem", env("lemma"), "amsthm", { theorems: { lemma: "Lemma" } }],
  ["definition", "Definition", "A term and what it means", "def defn", env("definition"), "amsthm", { theorems: { definition: "Definition" } }],
  ["proof", "Proof", "An argument that ends with a square", "qed pf", env("proof"), "amsthm"],
  ["quote", "Quote", "Words set off from the text", "blockquote citation", env("quote")],
  ["contents", "Table of contents", "Numbered list of every heading in the document", "toc contents overview", "\\tableofcontents${}"],
  ["tikz", "Drawing", "A diagram drawn with TikZ, with a live preview", "tikz diagram drawing graph nodes", drawing, "tikz"],
  ["mermaid", "Flowchart", "A Mermaid diagram such as a flowchart", "mermaid flowchart sequence chart diagram", env("figure", flowchartBody, "[htbp]"), "graphicx", { focus: "mermaid" }],
  ["listing", "Code", "Program code with syntax highlighting", "code verbatim source program listing snippet", env("lstlisting", "${}", "[language=Python]"), "listings xcolor", { setup: [listingStyleSetup], focus: "code" }],
  ["algorithm", "Algorithm", "Numbered pseudocode with a caption", "algorithm pseudocode algorithmic procedure steps", env("algorithm", algorithmBody, "[htbp]"), "algorithm algpseudocode"],
  ["columns", "Columns", "Text set in two or more columns", "columns|multicols|multicol|two columns|newspaper", env("multicols", "\t${}", "{2}"), "multicol"],
  ["pagebreak", "Page break", "Start a new page here", "newpage break page", "\\newpage${}"],
];

export const slashItems: readonly SlashItem[] = rows.map(([id, label, detail, keywords, template, packages, extra]) => ({
  id,
  label,
  detail,
  keywords: keywords.includes("|") ? keywords.split("|") : keywords.split(" "),
  template,
  packages: packages ? packages.split(" ") : [],
  theorems: {},
  setup: [],
  focus: "body",
  ...extra,
}));

export const slashItemById = (id: string): SlashItem | undefined => slashItems.find((item) => item.id === id);

export function mergedSlashItems(snippets: readonly SnippetLike[]): SlashItem[] {
  const ids = new Set(slashItems.map((item) => item.id));
  const labels = new Set(slashItems.map((item) => item.label.toLowerCase()));
  const extra = snippets
    .filter((snippet) => !(snippet.id !== undefined && ids.has(snippet.id)) && !labels.has(snippet.label.toLowerCase()))
    .map<SlashItem>((snippet) => ({
      id: `snippet:${snippet.id ?? snippet.trigger}`,
      label: snippet.label,
      detail: snippet.detail || snippet.trigger,
      keywords: [snippet.trigger],
      template: snippet.body,
      packages: snippet.packages ?? [],
      theorems: {},
      setup: [],
      focus: "body",
    }));
  return [...slashItems, ...extra];
}

export const isSnippetItem = (item: SlashItem) => item.id.startsWith("snippet:");

function subsequenceGaps(text: string, query: string): number | null {
  let at = -1;
  let gaps = 0;
  for (const c of query) {
    const found = text.indexOf(c, at + 1);
    if (found < 0) return null;
    if (at >= 0 && found !== at + 1) gaps++;
    at = found;
  }
  return gaps;
}

// An item's texts as the ranking compares them, lowered and split once per item: each query
// letter ranks every item again.
interface ItemTexts {
  label: string;
  words: string[];
  keywords: string[];
}
const itemTexts = new WeakMap<SlashItem, ItemTexts>();

function textsOf(item: SlashItem): ItemTexts {
  let texts = itemTexts.get(item);
  if (!texts) {
    const label = item.label.toLowerCase();
    texts = { label, words: label.split(/[\s,()-]+/), keywords: item.keywords.map((keyword) => keyword.toLowerCase()) };
    itemTexts.set(item, texts);
  }
  return texts;
}

export function scoreItem(item: SlashItem, rawQuery: string): number | null {
  const query = rawQuery.trim().toLowerCase();
  if (query === "") return 0;
  const { label, words, keywords } = textsOf(item);
  if (label.startsWith(query)) return 100;
  if (keywords.includes(query)) return 95;
  if (words.some((word) => word.startsWith(query))) return 80;
  if (keywords.some((keyword) => keyword.startsWith(query))) return 70;
  const inLabel = subsequenceGaps(label, query);
  if (inLabel !== null) return 50 - 5 * inLabel;
  const inKeywords = keywords.map((keyword) => subsequenceGaps(keyword, query)).filter((gaps): gaps is number => gaps !== null);
  if (inKeywords.length > 0) return 30 - 5 * Math.min(...inKeywords);
  return null;
}

export function rankItems(items: readonly SlashItem[], query: string): SlashItem[] {
  return items
    .map((item, index) => ({ item, index, score: scoreItem(item, query) }))
    .filter((entry): entry is { item: SlashItem; index: number; score: number } => entry.score !== null)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((entry) => entry.item);
}

const escapeName = (name: string) => name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// What the root's preamble must gain for an item, as one minimal change, or null.
export function rootPreambleEdit(text: string, packages: readonly string[], theorems: Record<string, string>, setup: readonly SetupBlock[] | undefined): Change | null {
  let preamble = documentPreamble(text);
  if (!preamble) return null;
  const rest = text.slice(preamble.source.length);
  const beamer = preamble.documentClass?.name === "beamer" || /\\documentclass(?:\[[^\]]*\])?\{beamer\}/.test(preamble.source);
  const skipped = beamer ? new Set(["graphicx", "amsthm", "amsmath"]) : new Set<string>();
  let source = preamble.source;
  for (const name of packages) {
    if (skipped.has(name) || preamble.packages.some((entry) => entry.name === name)) continue;
    source = addPackage(preamble, name);
    preamble = documentPreamble(source + rest) ?? preamble;
  }
  const lines: string[] = [];
  if (!beamer) {
    for (const [name, title] of Object.entries(theorems)) {
      const defined = new RegExp(`\\\\(?:newtheorem\\*?|declaretheorem(?:\\[[^\\]]*\\])?)\\s*\\{${escapeName(name)}\\}`).test(source);
      if (!defined) lines.push(`\\newtheorem{${name}}{${title}}`);
    }
  }
  for (const block of setup ?? []) if (!source.includes(block.present)) lines.push(block.text);
  if (lines.length > 0) source = `${source}${source.endsWith("\n") || source === "" ? "" : "\n"}${lines.join("\n")}\n`;
  return minimalChange(text, source + rest);
}
