// The page header's model: the title, authors, date and layout chips read out of a root file's
// preamble, and edits of those fields written back into the LaTeX (or into a macro's definition).
import { definitionBodies, insideBodies } from "../document/definitionBodies";
import { replaceDefinitionBody, scanDefinitions, type DefinitionsMap, type MacroDefinition } from "../definitions/scan";
import { expandMacros } from "../definitions/expand";
import { parsePreamble } from "../document/preamble";
import { findManagedRegions } from "../blocks/scan";
import {
  applyLayout, defaultValues, detectCitationStyle, layoutOf, readPreset, styleOf, styleOfSetup, typefaceOf,
  type LayoutPreset, type OptionValues, type PresetState,
} from "../../layout";

export type HeaderField = "title" | "authors" | "date" | "abstract";

// Where a field's value is written: a macro's definition, or (without a macro) a command in a
// file the preamble reads in.
export interface MacroSource {
  macro?: string;
  path: string;
  line: number;
}

export interface HeaderInfo {
  title: string;
  authors: string;
  date: string;
  abstract: string | null;
  chips: string[];
  editable: { title: boolean; authors: boolean; date: boolean; abstract: boolean };
  sources?: Partial<Record<HeaderField, MacroSource>>;
  hidden?: "date"[];
}

export interface PageHeaderHost {
  path(): string | null;
  definitions(): DefinitionsMap | null;
  bibFiles(): string[];
  openDocument(): void;
  openDefinition(definition: MacroDefinition): void;
  editDefinition(definition: MacroDefinition, body: string): void;
  // The project file an \input or \include argument of the preamble names, with its text.
  included?(argument: string): { path: string; text: string } | null;
  openFile?(path: string, line: number): void;
  today?(): Date;
}

export interface PageHeaderModel {
  read(text: string): HeaderInfo | null;
  write(text: string, field: HeaderField, value: string): string | null;
  openDocument(): void;
  openSource(source: MacroSource): void;
}

// ---- Text rules ----

const escapes: [string, string][] = [
  ["\\textbackslash{}", "\\"], ["\\textasciitilde{}", "~"], ["\\textasciicircum{}", "^"],
  ["\\&", "&"], ["\\%", "%"], ["\\$", "$"], ["\\#", "#"], ["\\_", "_"], ["\\{", "{"], ["\\}", "}"],
];

// The plain text a value stands for, or null when it holds LaTeX beyond the simple escapes.
export function plainValue(value: string): string | null {
  const text = value.replace(/\s+/g, " ").trim();
  let out = "";
  for (let i = 0; i < text.length; ) {
    const escape = escapes.find(([latex]) => text.startsWith(latex, i));
    if (escape) {
      out += escape[1];
      i += escape[0].length;
      continue;
    }
    if ("\\{}$^_~#&%".includes(text[i]!)) return null;
    out += text[i];
    i++;
  }
  return out;
}

// Plain text to LaTeX in one pass, so the braces of an inserted escape are never escaped again.
export function escapeHeaderText(value: string): string {
  const map: Record<string, string> = {
    "\\": "\\textbackslash{}", "~": "\\textasciitilde{}", "^": "\\textasciicircum{}",
    "{": "\\{", "}": "\\}", "&": "\\&", "%": "\\%", $: "\\$", "#": "\\#", _: "\\_",
  };
  return value.replace(/\s+/g, " ").trim().replace(/[\\~^{}&%$#_]/g, (c) => map[c]!);
}

export function approximateText(value: string): string {
  return value
    .replace(/\\thanks\s*\{(?:[^{}]|\{[^{}]*\})*\}/g, "")
    .replace(/\\\\(?:\s*\[[^\]]*\])?/g, ", ")
    .replace(/\\(?:textbf|textit|emph|textsc|textrm|textsf|texttt|mbox)\s*\{([^{}]*)\}/g, "$1")
    .replace(/\\[A-Za-z@]+\*?/g, "")
    .replace(/[{}]/g, "")
    .replace(/~/g, " ")
    .replace(/\s+/g, " ")
    .replace(/\s*,[\s,]*/g, ", ")
    .replace(/^[\s,]+|[\s,]+$/g, "");
}

const months = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

export function todayText(date: Date): string {
  return `${months[date.getMonth()]} ${date.getDate()}, ${date.getFullYear()}`;
}

// ---- Finding commands ----

export interface CommandArgument {
  start: number; // the command's backslash
  from: number; // inside the braces
  to: number;
  end: number; // after the closing brace
}

function commentBefore(text: string, index: number): boolean {
  const lineStart = text.lastIndexOf("\n", index - 1) + 1;
  for (let i = lineStart; i < index; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "%") return true;
  }
  return false;
}

function closing(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i;
  }
  return -1;
}

// The definition bodies of a text whose comments are blanked, offsets kept.
function bodiesOf(text: string): [number, number][] {
  return definitionBodies(text.replace(/(^|[^\\])((?:\\\\)*)%[^\n]*/g, (whole, before: string, slashes: string) => before + slashes + " ".repeat(whole.length - before.length - slashes.length)));
}

export function findCommand(text: string, name: string): CommandArgument | null {
  const pattern = new RegExp(`\\\\${name}(?![A-Za-z@])\\*?\\s*(?:\\[[^\\]]*\\])?\\s*\\{`, "g");
  let match: RegExpExecArray | null;
  let bodies: [number, number][] | null = null;
  while ((match = pattern.exec(text))) {
    if (commentBefore(text, match.index)) continue;
    // `\newcommand{\settitle}[1]{\title{#1}}` sets no title.
    if (insideBodies((bodies ??= bodiesOf(text)), match.index)) continue;
    const open = match.index + match[0].length - 1;
    const close = closing(text, open);
    if (close < 0) return null;
    return { start: match.index, from: open + 1, to: close, end: close + 1 };
  }
  return null;
}

// The arguments of the \input and \include commands of a preamble, outside comments.
export function preambleInputs(preamble: string): string[] {
  const found: string[] = [];
  const bodies = bodiesOf(preamble);
  for (const match of preamble.matchAll(/\\(?:input|include)(?![A-Za-z@])\s*\{([^{}]*)\}/g)) {
    if (!commentBefore(preamble, match.index) && !insideBodies(bodies, match.index)) found.push(match[1]!);
  }
  return found;
}

export function preambleEnd(text: string): number {
  const match = /\\begin\s*\{document\}/.exec(text);
  return match ? match.index : -1;
}

// ---- Chips ----

const classNames: Record<string, string> = {
  article: "Article", report: "Report", book: "Book", scrartcl: "KOMA article", scrreprt: "KOMA report", scrbook: "KOMA book",
  amsart: "AMS article", amsbook: "AMS book", beamer: "Slides", IEEEtran: "IEEE", acmart: "ACM", llncs: "Springer LNCS",
  elsarticle: "Elsevier", memoir: "Memoir", revtex4: "REVTeX", "revtex4-1": "REVTeX", "revtex4-2": "REVTeX",
};

const fontRules: [string[], string][] = [
  [["lmodern"], "Latin Modern"],
  [["mathptmx", "times", "newtxtext", "newtxmath", "txfonts"], "Times"],
  [["libertine", "libertinus", "libertinus-type1", "linlibertine"], "Libertinus"],
  [["mathpazo", "palatino", "newpxtext", "newpxmath", "pxfonts"], "Palatino"],
  [["charter", "xcharter", "XCharter"], "Charter"],
  [["kpfonts"], "Kp Fonts"],
  [["sourceserifpro", "sourceserif4"], "Source Serif"],
  [["helvet", "tgheros"], "Helvetica"],
  [["fontspec"], "System font"],
];

const papers: Record<string, string> = { a4paper: "A4", letterpaper: "US Letter", a5paper: "A5" };

export function documentChips(preamble: string, whole: string): string[] {
  const parsed = parsePreamble(preamble);
  const chips: string[] = [];
  const cls = parsed.documentClass;
  if (cls) chips.push(`${classNames[cls.name] ?? cls.name} class`);
  const options = cls?.options?.items.map((item) => item.value.trim()) ?? [];
  const paperOption = options.find((option) => option.endsWith("paper"));
  const paper = paperOption ? papers[paperOption] ?? paperOption.slice(0, -"paper".length).toUpperCase() : null;
  const sizeOption = options.find((option) => /^\d+(?:\.\d+)?pt$/.test(option));
  const size = sizeOption ? `${sizeOption.slice(0, -2)} pt` : null;
  const names = new Set(parsed.packages.map((entry) => entry.name));
  const font = fontRules.find(([patterns]) => patterns.some((name) => names.has(name)))?.[1] ?? (cls && cls.name !== "beamer" ? "Computer Modern" : null);
  const layout = [paper, size, font].filter(Boolean);
  if (layout.length > 0) chips.push(layout.join(" · "));
  if (names.size > 0) chips.push(`${names.size} ${names.size === 1 ? "package" : "packages"}`);
  const citation = detectCitationStyle(whole);
  const style = citation ? styleOf(citation) : null;
  if (style) chips.push(style.label);
  return chips;
}

// A document made from a layout preset: its stored state and the preset, when the preset line
// names a known preset and the managed title region is there.
function presetOf(text: string): { state: PresetState; preset: LayoutPreset; values: OptionValues } | null {
  const state = readPreset(text);
  const preset = state ? layoutOf(state.id) : null;
  if (!state || !preset || !findManagedRegions(text).some((region) => region.kind === "title")) return null;
  return { state, preset, values: { ...defaultValues(preset), ...state.options } };
}

export function presetChips(preset: LayoutPreset, values: OptionValues, preamble: string, whole: string): string[] {
  const chips = [`${preset.name} layout`];
  const layout: string[] = [];
  const paper = preset.options.find((option) => option.id === "paper");
  if (paper?.kind === "choice" && values.paper) layout.push(paper.choices.find((entry) => entry.value === values.paper)?.label ?? values.paper);
  if (preset.options.some((option) => option.id === "size") && values.size) layout.push(`${values.size} pt`);
  if (preset.options.some((option) => option.kind === "font") && values.font) layout.push(typefaceOf(values.font).label);
  if (layout.length > 0) chips.push(layout.join(" · "));
  const names = new Set(parsePreamble(preamble).packages.map((entry) => entry.name));
  if (names.size > 0) chips.push(`${names.size} ${names.size === 1 ? "package" : "packages"}`);
  const citation = preset.options.find((option) => option.kind === "citation");
  if (citation) chips.push(styleOfSetup(values[citation.id] ?? citation.default).label);
  else {
    const detected = detectCitationStyle(whole);
    const style = detected ? styleOf(detected) : null;
    if (style) chips.push(style.label);
  }
  return chips;
}

const shown = (value: string) => {
  const plain = plainValue(value);
  return { text: plain ?? approximateText(value), editable: plain !== null };
};

function readPresetHeader(found: NonNullable<ReturnType<typeof presetOf>>, preamble: string, text: string, today: string): HeaderInfo {
  const { meta } = found.state;
  const title = shown(meta.title);
  const names = meta.authors.map((author) => plainValue(author.name));
  const plainNames = names.every((name) => name !== null);
  const date = meta.date === "" ? { text: today, editable: true } : shown(meta.date);
  const abstract = plainValue(meta.abstract);
  return {
    title: title.text,
    authors: plainNames ? (names as string[]).join(", ") : meta.authors.map((author) => approximateText(author.name)).join(", "),
    date: date.text,
    abstract: abstract ?? meta.abstract,
    chips: presetChips(found.preset, found.values, preamble, text),
    editable: { title: title.editable, authors: plainNames, date: date.editable, abstract: abstract !== null },
  };
}

// ---- The model ----

const fieldCommand: Record<"title" | "authors" | "date", string> = { title: "title", authors: "author", date: "date" };

function splitAuthors(argument: string): string[] {
  return argument.split(/\\and(?![A-Za-z])/).map((part) => part.trim());
}

export function createPageHeaderModel(host: PageHeaderHost): PageHeaderModel {
  const today = () => todayText(host.today?.() ?? new Date());

  // The project's definitions with this file's replaced by what its text defines now.
  const definitionsFor = (text: string): DefinitionsMap => {
    const path = host.path();
    const project = host.definitions();
    const map: DefinitionsMap = new Map();
    for (const [name, definition] of project ?? []) if (!path || definition.path !== path) map.set(name, definition);
    if (path) for (const scanned of scanDefinitions({ path, text })) map.set(scanned.definition.name, scanned.definition);
    return map;
  };

  const followMacro = (argument: string, definitions: DefinitionsMap): MacroDefinition | null => {
    let current = argument.trim();
    let reached: MacroDefinition | null = null;
    for (let step = 0; step < 4; step++) {
      const lone = /^\{?\s*\\([A-Za-z@]+)\s*(?:\{\})?\s*\}?$/.exec(current);
      const definition = lone ? definitions.get(lone[1]!) : undefined;
      if (!definition || definition.arity !== 0) break;
      reached = definition;
      current = definition.body.trim();
    }
    return reached;
  };

  const hyperKey = (preamble: string, key: string): string | null => {
    const setup = findCommand(preamble, "hypersetup");
    if (!setup) return null;
    const match = new RegExp(`(?:^|,)\\s*${key}\\s*=\\s*(\\{(?:[^{}]|\\{[^{}]*\\})*\\}|[^,]*)`).exec(preamble.slice(setup.from, setup.to));
    if (!match) return null;
    const value = match[1]!.trim();
    return value.startsWith("{") ? value.slice(1, -1) : value;
  };

  // The files the preamble reads in, one level deep, in the order it names them.
  const includedFiles = (preamble: string): IncludedFile[] => {
    const files: IncludedFile[] = [];
    if (!host.included) return files;
    for (const argument of preambleInputs(preamble)) {
      const found = host.included(argument);
      if (found && !files.some((file) => file.path === found.path)) files.push(found);
    }
    return files;
  };

  // A preamble command in the root's own preamble, else in the first file it reads in that has it.
  const locate = (preamble: string, files: IncludedFile[], name: string): Located | null => {
    const own = findCommand(preamble, name);
    if (own) return { argument: preamble.slice(own.from, own.to), file: null };
    for (const file of files) {
      const found = findCommand(file.text, name);
      if (found) return { argument: file.text.slice(found.from, found.to), file, line: file.text.slice(0, found.start).split("\n").length };
    }
    return null;
  };

  const sourceOf = (located: Located | null, preamble: string, field: "title" | "authors" | "date", definitions: DefinitionsMap | null) => {
    if (!definitions) return null;
    const argument = located ? located.argument : field !== "date" ? hyperKey(preamble, field === "title" ? "pdftitle" : "pdfauthor") : null;
    if (argument === null) return null;
    return followMacro(argument, definitions);
  };

  const read = (text: string): HeaderInfo | null => {
    const end = preambleEnd(text);
    if (end < 0 && !/\\documentclass/.test(text)) return null;
    const preamble = end < 0 ? text : text.slice(0, end);
    const found = presetOf(text);
    if (found) return readPresetHeader(found, preamble, text, today());
    const files = includedFiles(preamble);
    const texts = files.map((file) => file.text);
    const info: HeaderInfo = {
      title: "", authors: "", date: today(), abstract: null, chips: documentChips([preamble, ...texts].join("\n"), [text, ...texts].join("\n")),
      editable: { title: true, authors: true, date: true, abstract: false },
    };
    const located = {
      title: locate(preamble, files, "title"),
      authors: locate(preamble, files, "author"),
      date: locate(preamble, files, "date"),
    };
    const title = located.title;
    if (title) {
      const argument = title.argument;
      const plain = plainValue(argument);
      info.title = plain ?? approximateText(argument);
      info.editable.title = plain !== null;
    }
    const author = located.authors;
    if (author) {
      const argument = author.argument;
      const names = splitAuthors(argument).map(plainValue);
      if (names.every((name) => name !== null)) info.authors = (names as string[]).join(", ");
      else {
        info.authors = approximateText(argument.replace(/\\and(?![A-Za-z])/g, ", "));
        info.editable.authors = false;
      }
    }
    const date = located.date;
    if (date) {
      const argument = date.argument.trim();
      if (argument !== "\\today") {
        const plain = plainValue(argument);
        info.date = plain ?? approximateText(argument);
        info.editable.date = plain !== null;
      }
    }
    const project = host.definitions();
    const definitions = project || host.path() ? definitionsFor(text) : null;
    const sources: Partial<Record<HeaderField, MacroSource>> = {};
    for (const field of ["title", "authors", "date"] as const) {
      const definition = definitions ? sourceOf(located[field], preamble, field, definitions) : null;
      const file = located[field]?.file;
      if (!definition && file) {
        // Written in a file the preamble reads in: shown, and opened there to be edited.
        info.editable[field] = false;
        sources[field] = { path: file.path, line: located[field]!.line! };
      }
      if (!definition) continue;
      const plain = plainValue(definition.body);
      info[field] = plain ?? approximateText(expandMacros(definition.body, definitions!));
      info.editable[field] = plain !== null;
      sources[field] = { macro: definition.name, path: definition.path, line: definition.line };
    }
    if (Object.keys(sources).length > 0) {
      info.sources = sources;
      const body = end < 0 ? "" : text.slice(end);
      if (Object.values(sources).some((source) => source.macro) && !sources.date && !date && !/\\maketitle(?![A-Za-z@])/.test(body)) info.hidden = ["date"];
    }
    return info;
  };

  // A preset document keeps its title page in the stored metadata; the layout writes it out.
  const writePreset = (text: string, found: NonNullable<ReturnType<typeof presetOf>>, field: HeaderField, value: string): string => {
    const old = found.state.meta;
    const meta = { ...old, authors: old.authors.map((author) => ({ ...author })), keywords: [...old.keywords] };
    if (field === "title") meta.title = escapeHeaderText(value);
    else if (field === "abstract") meta.abstract = escapeHeaderText(value);
    else if (field === "date") meta.date = value.trim() === today() && old.date === "" ? "" : escapeHeaderText(value);
    else {
      const names = value.split(",").map((name) => name.trim()).filter(Boolean);
      meta.authors = names.map((name, k) => {
        const kept = old.authors[k];
        return { ...(kept ?? { affiliation: "", email: "" }), name: escapeHeaderText(name) };
      });
    }
    return applyLayout(text, found.preset, found.values, meta, host.bibFiles()).text;
  };

  const write = (text: string, field: HeaderField, value: string): string | null => {
    const found = presetOf(text);
    if (found) return writePreset(text, found, field, value);
    if (field === "abstract") return null;
    const end = preambleEnd(text);
    if (end < 0) return null;
    const preamble = text.slice(0, end);
    const located = locate(preamble, includedFiles(preamble), fieldCommand[field]);
    const definitions = host.definitions() || host.path() ? definitionsFor(text) : null;
    const definition = definitions ? sourceOf(located, preamble, field, definitions) : null;
    if (!definition && located?.file) return null;
    if (definition) {
      const body = field === "authors" ? authorList(value) : escapeHeaderText(value);
      if (definition.path === host.path()) return replaceDefinitionBody(text, definition.name, body);
      host.editDefinition(definition, body);
      return null;
    }
    const trimmed = value.trim();
    if (field === "date") {
      const current = findCommand(preamble, "date");
      if (trimmed === today() && (!current || preamble.slice(current.from, current.to).trim() === "\\today")) return text;
      return setCommand(text, "date", escapeHeaderText(trimmed), false);
    }
    if (field === "title") {
      const next = setCommand(text, "title", trimmed === "" ? null : escapeHeaderText(trimmed), true);
      return trimmed === "" ? next : withMaketitle(next);
    }
    const names = authorList(trimmed);
    const next = setCommand(text, "author", names === "" ? null : names, true);
    return names === "" ? next : withMaketitle(next);
  };

  return {
    read,
    write,
    openDocument: () => host.openDocument(),
    openSource(source) {
      if (!source.macro) {
        host.openFile?.(source.path, source.line);
        return;
      }
      const definition = host.definitions()?.get(source.macro);
      if (definition && definition.path === source.path) host.openDefinition(definition);
      else host.openDefinition({ name: source.macro, body: "", arity: 0, path: source.path, offset: 0, line: source.line });
    },
  };
}

interface IncludedFile {
  path: string;
  text: string;
}

interface Located {
  argument: string;
  file: IncludedFile | null;
  line?: number;
}

function authorList(value: string): string {
  return value
    .split(",")
    .map((name) => name.trim())
    .filter(Boolean)
    .map(escapeHeaderText)
    .join(" \\and ");
}

const order = ["title", "author", "date"];

// Sets, empties or removes \title, \author or \date in the preamble.
export function setCommand(text: string, name: string, value: string | null, remove: boolean): string {
  const end = preambleEnd(text);
  const preamble = text.slice(0, end);
  const current = findCommand(preamble, name);
  if (current) {
    if (value === null && remove) {
      const lineStart = text.lastIndexOf("\n", current.start - 1) + 1;
      const lineEndAt = text.indexOf("\n", current.end);
      const lineEnd = lineEndAt < 0 ? text.length : lineEndAt;
      if (text.slice(lineStart, current.start).trim() === "" && text.slice(current.end, lineEnd).trim() === "") {
        return text.slice(0, lineStart) + text.slice(Math.min(text.length, lineEnd + 1));
      }
      return text.slice(0, current.from) + text.slice(current.to);
    }
    return text.slice(0, current.from) + (value ?? "") + text.slice(current.to);
  }
  if (value === null) return text;
  const line = `\\${name}{${value}}`;
  const index = order.indexOf(name);
  for (let k = index - 1; k >= 0; k--) {
    const before = findCommand(preamble, order[k]!);
    if (before) {
      const lineEndAt = text.indexOf("\n", before.end);
      const at = lineEndAt < 0 ? text.length : lineEndAt;
      return text.slice(0, at) + "\n" + line + text.slice(at);
    }
  }
  for (let k = index + 1; k < order.length; k++) {
    const later = findCommand(preamble, order[k]!);
    if (later) {
      const lineStart = text.lastIndexOf("\n", later.start - 1) + 1;
      return text.slice(0, lineStart) + line + "\n" + text.slice(lineStart);
    }
  }
  const beginLine = text.lastIndexOf("\n", end - 1) + 1;
  return text.slice(0, beginLine) + line + "\n" + text.slice(beginLine);
}

function withMaketitle(text: string): string {
  const end = preambleEnd(text);
  if (end < 0 || !findCommand(text.slice(0, end), "title")) return text;
  if (/\\maketitle(?![A-Za-z@])/.test(text.slice(end))) return text;
  const lineEndAt = text.indexOf("\n", end);
  const at = lineEndAt < 0 ? text.length : lineEndAt;
  return text.slice(0, at) + "\n\\maketitle" + text.slice(at);
}

export function bibliographyTitle(text: string): string | null {
  const at = text.indexOf("\\printbibliography");
  if (at < 0) return null;
  const open = text.indexOf("[", at);
  const close = text.lastIndexOf("]");
  if (open < 0 || close < open) return null;
  const options = text.slice(open + 1, close);
  const match = /(?:^|,)\s*title\s*=\s*/.exec(options);
  if (!match) return null;
  const start = match.index + match[0].length;
  let value: string;
  if (options[start] === "{") {
    const end = closing(options, start);
    value = options.slice(start + 1, end < 0 ? options.length : end);
  } else {
    const comma = options.indexOf(",", start);
    value = options.slice(start, comma < 0 ? options.length : comma);
  }
  value = value.trim();
  return value === "" ? null : value;
}
