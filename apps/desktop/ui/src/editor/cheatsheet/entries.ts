// The cheat sheet's entries: commands, recipes, every math symbol of the palette, and the
// build errors and warnings, read from the compiled-in tables into one record each.
import { symbols } from "../symbols/symbols";
import commandsMath from "./data/commands-math.txt?raw";
import commandsText from "./data/commands-text.txt?raw";
import errorTable from "./data/errors.txt?raw";
import recipeTable from "./data/recipes.txt?raw";

export type CheatKind = "command" | "recipe" | "symbol" | "error";

export interface CheatPackage {
  name: string;
  options: string;
}

export interface CheatEntry {
  id: string;
  kind: CheatKind;
  category: string;
  title: string;
  summary: string;
  packages: CheatPackage[];
  setup: string | null;
  code: string;
  template: string | null;
  math: string | null;
  output: string | null;
  keywords: string[];
  causes: string[];
  fixes: string[];
  wrong: string | null;
  // Errors only.
  severity?: "error" | "warning";
  patterns?: RegExp[];
}

interface Draft {
  id: string;
  title: string;
  category: string;
  fields: Map<string, string[]>;
}

// One table: "## category" lines, "= id | title" entry heads, and "key value" lines.
function readTable(text: string, where: string): Draft[] {
  const drafts: Draft[] = [];
  let category = "";
  for (const [index, line] of text.split("\n").entries()) {
    if (line.trim() === "" || (line.startsWith("#") && !line.startsWith("## "))) continue;
    if (line.startsWith("## ")) {
      category = line.slice(3).trim();
      continue;
    }
    if (line.startsWith("= ")) {
      const bar = line.indexOf(" | ");
      if (bar < 0) throw new Error(`The cheat sheet table ${where} has an entry head without a title on line ${index + 1}.`);
      drafts.push({ id: line.slice(2, bar).trim(), title: line.slice(bar + 3).trim(), category, fields: new Map() });
      continue;
    }
    const draft = drafts[drafts.length - 1];
    if (!draft) throw new Error(`The cheat sheet table ${where} has a field before its first entry on line ${index + 1}.`);
    const key = line[0]!;
    const value = line.length > 1 ? line.slice(2) : "";
    const list = draft.fields.get(key) ?? [];
    list.push(value);
    draft.fields.set(key, list);
  }
  return drafts;
}

const one = (draft: Draft, key: string): string | null => draft.fields.get(key)?.join(" ") ?? null;
const lines = (draft: Draft, key: string): string | null => draft.fields.get(key)?.join("\n") ?? null;
const list = (draft: Draft, key: string): string[] => draft.fields.get(key) ?? [];

function packagesOf(draft: Draft): CheatPackage[] {
  return list(draft, "p").flatMap((value) =>
    value.split(/\s+/).filter(Boolean).map((item) => {
      const open = item.indexOf("[");
      return open < 0 ? { name: item, options: "" } : { name: item.slice(0, open), options: item.slice(open + 1, item.lastIndexOf("]")) };
    }),
  );
}

function fromDraft(draft: Draft, kind: "command" | "recipe"): CheatEntry {
  return {
    id: draft.id,
    kind,
    category: draft.category,
    title: draft.title,
    summary: one(draft, ":") ?? "",
    packages: packagesOf(draft),
    setup: lines(draft, "s"),
    code: lines(draft, "c") ?? "",
    template: lines(draft, "t"),
    math: one(draft, "m"),
    output: one(draft, "o"),
    keywords: (one(draft, "k") ?? "").split(/\s+/).filter(Boolean),
    causes: [],
    fixes: [],
    wrong: null,
  };
}

function errorFromDraft(draft: Draft): CheatEntry {
  const severity = one(draft, "!") === "warning" ? "warning" : "error";
  return {
    ...fromDraft(draft, "command"),
    kind: "error",
    category: severity === "error" ? "Errors" : "Warnings",
    severity,
    patterns: list(draft, "r").map((pattern) => new RegExp(pattern)),
    causes: list(draft, "x"),
    fixes: list(draft, "f"),
    wrong: lines(draft, "w"),
  };
}

function symbolEntries(): CheatEntry[] {
  return symbols.map((symbol) => ({
    id: `symbol:${symbol.command}`,
    kind: "symbol",
    category: symbol.group,
    title: symbol.name.charAt(0).toUpperCase() + symbol.name.slice(1),
    summary: `Math mode symbol, written ${symbol.command}.`,
    packages: symbol.package ? [{ name: symbol.package, options: "" }] : [],
    setup: null,
    code: symbol.command,
    template: symbol.insert.replace("{}", "{${}}"),
    math: symbol.preview,
    output: null,
    keywords: symbol.name.split(/\s+/).filter(Boolean),
    causes: [],
    fixes: [],
    wrong: null,
  }));
}

export const cheatSheetEntries: readonly CheatEntry[] = [
  ...readTable(commandsMath, "of math commands").map((draft) => fromDraft(draft, "command")),
  ...readTable(commandsText, "of text commands").map((draft) => fromDraft(draft, "command")),
  ...readTable(recipeTable, "of recipes").map((draft) => fromDraft(draft, "recipe")),
  ...symbolEntries(),
  ...readTable(errorTable, "of errors").map(errorFromDraft),
];

const byId = new Map(cheatSheetEntries.map((entry) => [entry.id, entry]));

export function cheatSheetEntry(id: string): CheatEntry | undefined {
  return byId.get(id);
}

const messagePrefix = /^(LaTeX|Package \S+|Class \S+) (Error|Warning): /;

// The error entry that explains a build message; an undefined command always finds the
// undefined-control-sequence entry.
export function findErrorEntry(message: string, command?: string | null): CheatEntry | undefined {
  if (command) return byId.get("error-undefined-control-sequence");
  const rest = message.replace(messagePrefix, "");
  return cheatSheetEntries.find((entry) => entry.kind === "error" && entry.patterns!.some((pattern) => pattern.test(rest)));
}
