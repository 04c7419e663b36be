// A tolerant reader of the preamble (class, package commands, macro definitions and the other
// text) and pure edits on it. Every edit returns the new preamble text, unchanged when it does
// not apply; anything inside the managed region that layout presets write is never edited.
import { findManagedRegions, hasComment } from "../blocks/scan";

export interface Span {
  from: number;
  to: number;
}

export interface OptionItem extends Span {
  value: string;
}

export interface OptionList extends Span {
  items: OptionItem[];
}

export interface DocumentClass extends Span {
  name: string;
  nameSpan: Span;
  options: OptionList | null;
  commandEnd: number;
  managed: boolean;
}

export interface PackageCommand extends Span {
  command: "usepackage" | "RequirePackage";
  commandEnd: number;
  options: OptionList | null;
  names: OptionList;
  tail: string;
  managed: boolean;
}

export interface PackageEntry extends Span {
  name: string;
  options: string;
  command: number;
  index: number;
  managed: boolean;
}

export type MacroKind = "newcommand" | "renewcommand" | "providecommand" | "DeclareMathOperator";

export interface MacroEntry extends Span {
  kind: MacroKind;
  star: boolean;
  kindSpan: Span;
  name: string;
  nameSpan: Span;
  nameEnd: number;
  args: number;
  argsSpan: Span | null;
  optional: string | null;
  definition: string;
  definitionSpan: Span;
  managed: boolean;
}

export interface OtherRun extends Span {
  text: string;
  lines: number;
}

export interface ManagedPreamble extends Span {
  presetId: string | null;
}

export interface ParsedPreamble {
  source: string;
  end: number;
  documentClass: DocumentClass | null;
  commands: PackageCommand[];
  packages: PackageEntry[];
  macros: MacroEntry[];
  other: OtherRun[];
  managed: ManagedPreamble | null;
}

export interface MacroEdit {
  kind: MacroKind;
  name: string;
  args: number;
  definition: string;
  star?: boolean;
}

// ----- scanning positions

function skipBlanks(text: string, at: number, limit = text.length): number {
  let i = at;
  while (i < limit) {
    const c = text[i];
    if (c === " " || c === "\t" || c === "\n" || c === "\r") i++;
    else if (c === "%") {
      const end = text.indexOf("\n", i);
      i = end < 0 ? limit : end + 1;
    } else break;
  }
  return Math.min(i, limit);
}

function groupEnd(text: string, open: number, closer: "}" | "]", limit = text.length): number {
  let depth = 0;
  for (let i = open + (closer === "]" ? 1 : 0); i < limit; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "%") {
      const end = text.indexOf("\n", i);
      if (end < 0) return -1;
      i = end;
    } else if (c === "{") depth++;
    else if (c === "}") {
      if (depth === 0) return -1;
      if (--depth === 0 && closer === "}") return i;
    } else if (c === "]" && closer === "]" && depth === 0) return i;
  }
  return -1;
}

function optionList(text: string, from: number, to: number): OptionList {
  const items: OptionItem[] = [];
  let depth = 0;
  let start = from;
  const push = (end: number) => {
    let a = start;
    let b = end;
    // Trim white space and comments from both ends.
    for (;;) {
      const next = skipBlanks(text, a, b);
      if (next === a) break;
      a = next;
    }
    const piece = text.slice(a, b);
    const cut = piece.split("\n").map((line) => {
      for (let i = 0; i < line.length; i++) {
        if (line[i] === "\\") i++;
        else if (line[i] === "%") return line.slice(0, i);
      }
      return line;
    });
    const value = cut.join("\n").trimEnd();
    if (value) items.push({ from: a, to: a + value.length, value: value.trim() });
  };
  for (let i = from; i < to; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "%") {
      const end = text.indexOf("\n", i);
      i = end < 0 ? to : end;
    } else if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === "," && depth === 0) {
      push(i);
      start = i + 1;
    }
  }
  push(to);
  return { from, to, items };
}

type Recognised =
  | { type: "class"; record: Omit<DocumentClass, "managed"> }
  | { type: "package"; record: Omit<PackageCommand, "managed"> }
  | { type: "macro"; record: Omit<MacroEntry, "managed"> };

function recognise(text: string, at: number, limit: number, classFound: boolean): Recognised | null {
  const word = /^\\([A-Za-z]+)/.exec(text.slice(at, at + 40));
  if (!word) return null;
  const name = word[1]!;
  const commandEnd = at + word[0].length;
  if (name === "documentclass" || name === "usepackage" || name === "RequirePackage") {
    if (name === "documentclass" && classFound) return null;
    let i = skipBlanks(text, commandEnd, limit);
    let options: OptionList | null = null;
    if (text[i] === "[") {
      const close = groupEnd(text, i, "]", limit);
      if (close < 0) return null;
      options = optionList(text, i + 1, close);
      i = skipBlanks(text, close + 1, limit);
    }
    if (text[i] !== "{") return null;
    const close = groupEnd(text, i, "}", limit);
    if (close < 0) return null;
    let to = close + 1;
    let j = to;
    while (j < limit && (text[j] === " " || text[j] === "\t")) j++;
    let tail = "";
    if (text[j] === "[") {
      const end = groupEnd(text, j, "]", limit);
      if (end >= 0) {
        tail = text.slice(to, end + 1);
        to = end + 1;
      }
    }
    if (name === "documentclass") {
      const raw = text.slice(i + 1, close);
      const lead = raw.length - raw.trimStart().length;
      const className = raw.trim();
      return {
        type: "class",
        record: { from: at, to, name: className, nameSpan: { from: i + 1 + lead, to: i + 1 + lead + className.length }, options, commandEnd },
      };
    }
    const names = optionList(text, i + 1, close);
    if (names.items.length === 0) return null;
    return { type: "package", record: { from: at, to, command: name as PackageCommand["command"], commandEnd, options, names, tail } };
  }
  if (name === "newcommand" || name === "renewcommand" || name === "providecommand" || name === "DeclareMathOperator") {
    let i = commandEnd;
    let star = false;
    if (text[i] === "*") {
      star = true;
      i++;
    }
    const kindSpan = { from: at + 1, to: i };
    i = skipBlanks(text, i, limit);
    let macroName: string;
    let nameSpan: Span;
    let nameEnd: number;
    if (text[i] === "{") {
      const close = groupEnd(text, i, "}", limit);
      if (close < 0) return null;
      const inner = text.slice(i + 1, close);
      const m = /^(\s*)(\\[A-Za-z]+)\s*$/.exec(inner);
      if (!m) return null;
      macroName = m[2]!;
      nameSpan = { from: i + 1 + m[1]!.length, to: i + 1 + m[1]!.length + macroName.length };
      nameEnd = close + 1;
    } else {
      const m = /^\\[A-Za-z]+/.exec(text.slice(i, i + 60));
      if (!m) return null;
      macroName = m[0];
      nameSpan = { from: i, to: i + macroName.length };
      nameEnd = nameSpan.to;
    }
    i = skipBlanks(text, nameEnd, limit);
    let args = 0;
    let argsSpan: Span | null = null;
    let optionalDefault: string | null = null;
    if (name !== "DeclareMathOperator" && text[i] === "[") {
      const close = groupEnd(text, i, "]", limit);
      if (close < 0) return null;
      const count = text.slice(i + 1, close).trim();
      if (!/^\d$/.test(count)) return null;
      args = Number(count);
      argsSpan = { from: i, to: close + 1 };
      i = skipBlanks(text, close + 1, limit);
      if (text[i] === "[") {
        const end = groupEnd(text, i, "]", limit);
        if (end < 0) return null;
        optionalDefault = text.slice(i + 1, end);
        argsSpan.to = end + 1;
        i = skipBlanks(text, end + 1, limit);
      }
    }
    if (text[i] !== "{") return null;
    const close = groupEnd(text, i, "}", limit);
    if (close < 0) return null;
    return {
      type: "macro",
      record: {
        from: at,
        to: close + 1,
        kind: name as MacroKind,
        star,
        kindSpan,
        name: macroName,
        nameSpan,
        nameEnd,
        args,
        argsSpan,
        optional: optionalDefault,
        definition: text.slice(i + 1, close),
        definitionSpan: { from: i + 1, to: close },
      },
    };
  }
  return null;
}

function managedOf(text: string): ManagedPreamble | null {
  const region = findManagedRegions(text).find((r) => r.kind === "preamble");
  if (!region) return null;
  const firstLine = text.slice(region.from, text.indexOf("\n", region.from) < 0 ? text.length : text.indexOf("\n", region.from));
  let presetId = region.presetId;
  const preset = /^%% Vask preset (\{.*\})\s*$/.exec(firstLine);
  if (preset) {
    try {
      const value: unknown = JSON.parse(preset[1]!);
      if (value && typeof value === "object" && typeof (value as { id?: unknown }).id === "string") presetId = (value as { id: string }).id;
    } catch {
      // Falls back to the reader's preset id.
    }
  }
  return { from: region.from, to: region.to, presetId };
}

// Where the reading stood before each of its steps, so a reading of a text that starts the same
// way can go on from the last step before the first change instead of from the top: the
// position, the numbers of commands, packages, macros and runs read by then, and whether the
// class was. Each step reads no further than the position the next one starts at.
interface Resume {
  steps: Int32Array;
  length: number;
  runs: OtherRun[];
}

const stepWidth = 6;
const resumes = new WeakMap<ParsedPreamble, Resume>();

const sameManaged = (a: ManagedPreamble | null, b: ManagedPreamble | null) =>
  a === b || (!!a && !!b && a.from === b.from && a.to === b.to && a.presetId === b.presetId);

// The length of the start two texts share: compared a block at a time, then within the block
// that differs.
function commonPrefix(a: string, b: string): number {
  const shorter = Math.min(a.length, b.length);
  let same = 0;
  for (let block = 1024; block >= 1; block >>= 4) {
    while (same + block <= shorter && a.slice(same, same + block) === b.slice(same, same + block)) same += block;
  }
  while (same < shorter && a.charCodeAt(same) === b.charCodeAt(same)) same++;
  return same;
}

// The first step of `previous` that the change from its text to `text` can have touched, or -1
// when nothing can be kept.
function resumeStep(previous: ParsedPreamble, resume: Resume, text: string, managed: ManagedPreamble | null): number {
  const old = previous.source;
  const same = commonPrefix(old, text);
  if (same === old.length && same === text.length) return -2;
  if (!sameManaged(previous.managed, managed) || (managed && managed.to > same)) return -1;
  // The last step starting before the first changed character.
  const steps = resume.steps;
  let low = 0;
  let high = resume.length / stepWidth - 1;
  let found = -1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (steps[middle * stepWidth]! < same) {
      found = middle;
      low = middle + 1;
    } else high = middle - 1;
  }
  return found;
}

export function parsePreamble(text: string, managed: ManagedPreamble | null = managedOf(text), previous: ParsedPreamble | null = null): ParsedPreamble {
  const result: ParsedPreamble = { source: text, end: text.length, documentClass: null, commands: [], packages: [], macros: [], other: [], managed };
  const record = (found: Recognised, isManaged: boolean) => {
    if (found.type === "class") result.documentClass = { ...found.record, managed: isManaged };
    else if (found.type === "package") {
      const index = result.commands.length;
      const command = { ...found.record, managed: isManaged };
      result.commands.push(command);
      const options = command.options ? text.slice(command.options.from, command.options.to).trim() : "";
      command.names.items.forEach((item, i) =>
        result.packages.push({ from: item.from, to: item.to, name: item.value, options, command: index, index: i, managed: isManaged }),
      );
    } else if (!isManaged) result.macros.push({ ...found.record, managed: false });
  };
  let runs: OtherRun[] = [];
  let steps = new Int32Array(240);
  let length = 0;
  const note = (position: number) => {
    if (length + stepWidth > steps.length) {
      const grown = new Int32Array(steps.length * 2);
      grown.set(steps);
      steps = grown;
    }
    steps[length] = position;
    steps[length + 1] = result.commands.length;
    steps[length + 2] = result.packages.length;
    steps[length + 3] = result.macros.length;
    steps[length + 4] = runs.length;
    steps[length + 5] = result.documentClass ? 1 : 0;
    length += stepWidth;
  };
  let i = 0;
  let resumedAt = -1;
  const kept = previous ? resumes.get(previous) : undefined;
  const step = previous && kept ? resumeStep(previous, kept, text, managed) : -1;
  if (step === -2 && previous) return previous;
  if (step >= 0 && previous && kept) {
    // Everything read before that step is the same objects as before.
    const at = step * stepWidth;
    i = resumedAt = kept.steps[at]!;
    result.commands = previous.commands.slice(0, kept.steps[at + 1]);
    result.packages = previous.packages.slice(0, kept.steps[at + 2]);
    result.macros = previous.macros.slice(0, kept.steps[at + 3]);
    runs = kept.runs.slice(0, kept.steps[at + 4]);
    result.documentClass = kept.steps[at + 5] ? previous.documentClass : null;
    steps = kept.steps.slice(0, Math.max(240, at * 2));
    length = at;
  } else if (managed) {
    for (let i = managed.from; i < managed.to; ) {
      if (text[i] === "%") {
        const end = text.indexOf("\n", i);
        i = end < 0 ? managed.to : end + 1;
        continue;
      }
      if (text[i] === "\\") {
        const found = recognise(text, i, managed.to, result.documentClass !== null);
        if (found && found.type !== "macro") {
          record(found, true);
          i = found.record.to;
          continue;
        }
      }
      i++;
    }
  }
  while (i < text.length) {
    note(i);
    if (managed && i >= managed.from && i < managed.to) {
      i = managed.to;
      continue;
    }
    const next = skipBlanks(text, i);
    if (next !== i) {
      i = next;
      continue;
    }
    const limit = managed && managed.from > i ? managed.from : text.length;
    const found = text[i] === "\\" ? recognise(text, i, limit, result.documentClass !== null) : null;
    if (found) {
      record(found, false);
      i = found.record.to;
      while (text[i] === " " || text[i] === "\t") i++;
      if (text[i] === "%") {
        const end = text.indexOf("\n", i);
        i = end < 0 ? text.length : end;
      }
      continue;
    }
    const start = i;
    let end: number;
    if (text.startsWith("\\makeatletter", i)) {
      const close = /\\makeatother(?![A-Za-z])/g;
      close.lastIndex = i;
      const m = close.exec(text);
      if (m && m.index < limit) {
        const lineEnd = text.indexOf("\n", m.index);
        end = Math.min(lineEnd < 0 ? text.length : lineEnd, limit);
      } else end = limit;
    } else {
      let depth = 0;
      end = i;
      for (; end < limit; end++) {
        const c = text[end];
        if (c === "\\") end++;
        else if (c === "%") {
          const lineEnd = text.indexOf("\n", end);
          end = lineEnd < 0 ? limit : lineEnd - 1;
        } else if (c === "{") depth++;
        else if (c === "}") depth = Math.max(0, depth - 1);
        else if (c === "\n" && depth === 0) break;
      }
      end = Math.min(end, limit);
    }
    runs.push({ from: start, to: end, text: "", lines: 0 });
    i = Math.max(end, start + 1);
  }
  resumes.set(result, { steps, length, runs });
  // Runs joined into one when only blanks part them. Joined runs that end before the step read
  // again stay as they were, but for the last of them, which a later run may join.
  let keptRuns = 0;
  let from = 0;
  if (resumedAt >= 0 && previous) {
    while (keptRuns < previous.other.length && previous.other[keptRuns]!.to < resumedAt) keptRuns++;
    keptRuns = Math.max(0, keptRuns - 1);
    result.other = previous.other.slice(0, keptRuns);
    const end = keptRuns > 0 ? result.other[keptRuns - 1]!.to : 0;
    while (from < runs.length && runs[from]!.from < end) from++;
  }
  for (let k = from; k < runs.length; k++) {
    const run = runs[k]!;
    const last = result.other.length > keptRuns ? result.other[result.other.length - 1] : undefined;
    if (last && text.slice(last.to, run.from).trim() === "") last.to = run.to;
    else result.other.push({ ...run });
  }
  for (let k = keptRuns; k < result.other.length; k++) {
    const run = result.other[k]!;
    run.text = text.slice(run.from, run.to);
    run.lines = run.text.split("\n").filter((line) => line.trim() !== "").length;
  }
  return result;
}

// The first `\begin{document}` outside a comment. Only the lines holding a candidate are looked
// at, so a long body costs nothing once the preamble's end is found.
export function findDocumentBegin(text: string): number {
  const pattern = /\\begin\s*\{document\}/g;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    const lineStart = text.lastIndexOf("\n", match.index - 1) + 1;
    if (!hasComment(text.slice(lineStart, match.index))) return match.index;
  }
  return -1;
}

// With `previous`, the reading of an earlier text of the same file: an unchanged preamble gives
// it back, and a changed one is read on from before the first change.
export function documentPreamble(text: string, previous: ParsedPreamble | null = null): ParsedPreamble | null {
  const begin = findDocumentBegin(text);
  if (begin < 0) return null;
  const lineStart = text.lastIndexOf("\n", begin - 1) + 1;
  if (lineStart === 0) return null;
  const preamble = text.slice(0, lineStart);
  if (previous && previous.source === preamble) return previous;
  return parsePreamble(preamble, undefined, previous);
}

export function reparse(preamble: ParsedPreamble, text: string): ParsedPreamble {
  return preamble.source === text ? preamble : parsePreamble(text);
}

// ----- checks

const normaliseMacroName = (name: string) => {
  const trimmed = name.trim();
  return trimmed.startsWith("\\") ? trimmed : `\\${trimmed}`;
};
export const isMacroName = (name: string) => /^\\[A-Za-z]+$/.test(normaliseMacroName(name));
export const isPackageName = (name: string) => /^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(name.trim());

export function isBalanced(text: string): boolean {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "%") {
      const end = text.indexOf("\n", i);
      if (end < 0) break;
      i = end;
    } else if (c === "{") depth++;
    else if (c === "}" && --depth < 0) return false;
  }
  return depth === 0;
}

export function isOptionText(text: string): boolean {
  if (!isBalanced(text)) return false;
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === "]" && depth === 0) return false;
  }
  return true;
}

export interface Change {
  from: number;
  to: number;
  insert: string;
}

export function minimalChange(old: string, next: string): Change | null {
  if (old === next) return null;
  let prefix = 0;
  const shorter = Math.min(old.length, next.length);
  while (prefix < shorter && old.charCodeAt(prefix) === next.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (
    suffix < shorter - prefix &&
    old.charCodeAt(old.length - 1 - suffix) === next.charCodeAt(next.length - 1 - suffix)
  ) suffix++;
  return { from: prefix, to: old.length - suffix, insert: next.slice(prefix, next.length - suffix) };
}

// ----- shared text operations

function replaceSpans(text: string, changes: Change[]): string {
  let out = text;
  for (const change of [...changes].sort((a, b) => b.from - a.from)) {
    out = out.slice(0, change.from) + change.insert + out.slice(change.to);
  }
  return out;
}

function lineStartOf(text: string, at: number): number {
  return text.lastIndexOf("\n", at - 1) + 1;
}

function lineEndOf(text: string, at: number): number {
  const end = text.indexOf("\n", at);
  return end < 0 ? text.length : end;
}

function removeItemText(text: string, span: Span): string {
  const start = lineStartOf(text, span.from);
  const end = lineEndOf(text, span.to);
  if (text.slice(start, span.from).trim() === "" && text.slice(span.to, end).trim() === "") {
    if (end < text.length) return text.slice(0, start) + text.slice(end + 1);
    return text.slice(0, Math.max(0, start - 1)) + text.slice(end);
  }
  let after = span.to;
  while (text[after] === " " || text[after] === "\t") after++;
  return text.slice(0, span.from) + text.slice(after);
}

function appendToList(text: string, list: OptionList, value: string): string {
  const items = list.items;
  if (items.length === 0) return replaceSpans(text, [{ from: list.from, to: list.to, insert: value }]);
  let separator = ",";
  if (items.length >= 2) {
    const between = text.slice(items[items.length - 2]!.to, items[items.length - 1]!.from);
    if (/^,\s*$/.test(between)) separator = between;
  }
  const last = items[items.length - 1]!;
  return replaceSpans(text, [{ from: last.to, to: last.to, insert: separator + value }]);
}

function removeFromList(text: string, list: OptionList, index: number): string {
  const items = list.items;
  const item = items[index];
  if (!item) return text;
  if (index === 0) {
    const next = items[1];
    return replaceSpans(text, [{ from: item.from, to: next ? next.from : list.to, insert: "" }]);
  }
  return replaceSpans(text, [{ from: items[index - 1]!.to, to: item.to, insert: "" }]);
}

function insertLineAfter(text: string, anchors: (Span | null | undefined)[], line: string): string {
  const anchor = anchors.find((a): a is Span => !!a);
  if (anchor) {
    const end = lineEndOf(text, anchor.to);
    return text.slice(0, end) + "\n" + line + text.slice(end);
  }
  const lead = text.length > 0 && !text.endsWith("\n") ? "\n" : "";
  return text + lead + line + "\n";
}

const commandText = (command: string, options: string, names: string) =>
  options ? `\\${command}[${options}]{${names}}` : `\\${command}{${names}}`;

const lastUnmanaged = <T extends { managed: boolean }>(list: T[]) => [...list].reverse().find((item) => !item.managed);

// ----- edits

export function setDocumentClass(p: ParsedPreamble, name: string): string {
  const value = name.trim();
  const text = p.source;
  if (!value || p.documentClass?.managed) return text;
  if (p.documentClass) return replaceSpans(text, [{ ...p.documentClass.nameSpan, insert: value }]);
  let at = 0;
  while (at < text.length && text[at] === "%") at = lineEndOf(text, at) + 1;
  at = Math.min(at, text.length);
  return text.slice(0, at) + `\\documentclass{${value}}\n` + text.slice(at);
}

export function addClassOption(p: ParsedPreamble, option: string): string {
  const value = option.trim();
  const cls = p.documentClass;
  if (!value || !cls || cls.managed) return p.source;
  if (cls.options) return appendToList(p.source, cls.options, value);
  return replaceSpans(p.source, [{ from: cls.commandEnd, to: cls.commandEnd, insert: `[${value}]` }]);
}

export function removeClassOption(p: ParsedPreamble, index: number): string {
  const cls = p.documentClass;
  if (!cls || cls.managed || !cls.options || !cls.options.items[index]) return p.source;
  if (cls.options.items.length === 1) {
    return replaceSpans(p.source, [{ from: cls.options.from - 1, to: cls.options.to + 1, insert: "" }]);
  }
  return removeFromList(p.source, cls.options, index);
}

export function setClassOption(p: ParsedPreamble, index: number, value: string): string {
  const cls = p.documentClass;
  const item = cls?.options?.items[index];
  if (!cls || cls.managed || !item) return p.source;
  const trimmed = value.trim();
  if (!trimmed) return removeClassOption(p, index);
  return replaceSpans(p.source, [{ from: item.from, to: item.to, insert: trimmed }]);
}

export function addPackage(p: ParsedPreamble, name: string, options = ""): string {
  const value = name.trim();
  if (!value) return p.source;
  const line = commandText("usepackage", options.trim(), value);
  const cls = p.documentClass && !p.documentClass.managed ? p.documentClass : null;
  return insertLineAfter(p.source, [lastUnmanaged(p.commands), p.managed, cls], line);
}

export function removePackage(p: ParsedPreamble, index: number): string {
  const entry = p.packages[index];
  if (!entry || entry.managed) return p.source;
  const command = p.commands[entry.command]!;
  if (command.names.items.length === 1) return removeItemText(p.source, command);
  return removeFromList(p.source, command.names, entry.index);
}

export function splitPackage(p: ParsedPreamble, index: number): string {
  const entry = p.packages[index];
  if (!entry || entry.managed) return p.source;
  const command = p.commands[entry.command]!;
  const items = command.names.items;
  if (items.length < 2) return p.source;
  const text = p.source;
  const options = command.options ? text.slice(command.options.from, command.options.to) : "";
  const write = (names: string) =>
    (command.options ? `\\${command.command}[${options}]{${names}}` : `\\${command.command}{${names}}`) + command.tail;
  const lineStart = lineStartOf(text, command.from);
  const before = text.slice(lineStart, command.from);
  const indent = before.trim() === "" ? before : "";
  const pieces: string[] = [];
  if (entry.index > 0) pieces.push(write(text.slice(items[0]!.from, items[entry.index - 1]!.to)));
  pieces.push(write(entry.name));
  if (entry.index < items.length - 1) pieces.push(write(text.slice(items[entry.index + 1]!.from, items[items.length - 1]!.to)));
  return replaceSpans(text, [{ from: command.from, to: command.to, insert: pieces.join("\n" + indent) }]);
}

// The index of the package of that name in the command of its own after a split.
function ownCommand(p: ParsedPreamble, index: number): { preamble: ParsedPreamble; index: number } {
  const entry = p.packages[index]!;
  const split = reparse(p, splitPackage(p, index));
  const position = p.packages.slice(0, index + 1).filter((other) => other.name === entry.name).length;
  let seen = 0;
  const found = split.packages.findIndex((other) => other.name === entry.name && ++seen === position);
  return { preamble: split, index: found };
}

export function setPackageOptions(p: ParsedPreamble, index: number, options: string): string {
  const entry = p.packages[index];
  const value = options.trim();
  if (!entry || entry.managed || value === entry.options) return p.source;
  const own = ownCommand(p, index);
  const command = own.preamble.commands[own.preamble.packages[own.index]!.command]!;
  const text = own.preamble.source;
  if (command.options) {
    if (value) return replaceSpans(text, [{ from: command.options.from, to: command.options.to, insert: value }]);
    return replaceSpans(text, [{ from: command.options.from - 1, to: command.options.to + 1, insert: "" }]);
  }
  return replaceSpans(text, [{ from: command.commandEnd, to: command.commandEnd, insert: `[${value}]` }]);
}

export function swapPackages(p: ParsedPreamble, index: number, delta: number): string {
  const a = p.packages[index];
  const b = p.packages[index + delta];
  if (!a || !b || a.managed || b.managed || delta === 0) return p.source;
  if (a.command === b.command) {
    return replaceSpans(p.source, [
      { from: a.from, to: a.to, insert: b.name },
      { from: b.from, to: b.to, insert: a.name },
    ]);
  }
  const first = ownCommand(p, index);
  const target = first.index + delta;
  const second = ownCommand(first.preamble, target);
  const q = second.preamble;
  const findOwn = (name: string, nth: number) => {
    let seen = 0;
    return q.packages.findIndex((entry) => entry.name === name && ++seen === nth);
  };
  const nthOf = (pre: ParsedPreamble, i: number) => pre.packages.slice(0, i + 1).filter((e) => e.name === pre.packages[i]!.name).length;
  const ia = findOwn(a.name, nthOf(p, index));
  const ib = second.index;
  const ca = q.commands[q.packages[ia]!.command]!;
  const cb = q.commands[q.packages[ib]!.command]!;
  const ta = q.source.slice(ca.from, ca.to);
  const tb = q.source.slice(cb.from, cb.to);
  return replaceSpans(q.source, [
    { from: ca.from, to: ca.to, insert: tb },
    { from: cb.from, to: cb.to, insert: ta },
  ]);
}

export function movePackage(p: ParsedPreamble, from: number, to: number): string {
  let current = p;
  let index = from;
  while (index !== to) {
    const step = to > index ? 1 : -1;
    const next = swapPackages(current, index, step);
    if (next === current.source) break;
    current = parsePreamble(next, current.managed && managedOf(next));
    index += step;
  }
  return current.source;
}

// A comment on the definition's last line would hide the closing brace.
export function closableDefinition(definition: string): string {
  const last = definition.slice(definition.lastIndexOf("\n") + 1);
  for (let i = 0; i < last.length; i++) {
    if (last[i] === "\\") i++;
    else if (last[i] === "%") return definition + "\n";
  }
  return definition;
}

function macroLine(macro: MacroEdit): string {
  const name = normaliseMacroName(macro.name);
  const body = closableDefinition(macro.definition);
  if (macro.kind === "DeclareMathOperator") return `\\DeclareMathOperator${macro.star ? "*" : ""}{${name}}{${body}}`;
  return `\\${macro.kind}{${name}}${macro.args > 0 ? `[${macro.args}]` : ""}{${body}}`;
}

export function addMacro(p: ParsedPreamble, macro: MacroEdit): string {
  if (!isMacroName(macro.name) || !isBalanced(macro.definition)) return p.source;
  const cls = p.documentClass && !p.documentClass.managed ? p.documentClass : null;
  return insertLineAfter(p.source, [lastUnmanaged(p.macros), lastUnmanaged(p.commands), p.managed, cls], macroLine(macro));
}

export function removeMacro(p: ParsedPreamble, index: number): string {
  const macro = p.macros[index];
  if (!macro || macro.managed) return p.source;
  return removeItemText(p.source, macro);
}

export function changeMacro(p: ParsedPreamble, index: number, macro: MacroEdit): string {
  const old = p.macros[index];
  if (!old || old.managed || !isMacroName(macro.name) || !isBalanced(macro.definition)) return p.source;
  const changes: Change[] = [];
  if (macro.kind !== old.kind) changes.push({ ...old.kindSpan, insert: macro.kind + (old.star ? "*" : "") });
  const name = normaliseMacroName(macro.name);
  if (name !== old.name) changes.push({ ...old.nameSpan, insert: name });
  if (macro.kind === "DeclareMathOperator") {
    if (old.argsSpan) changes.push({ ...old.argsSpan, insert: "" });
  } else {
    const rounded = Math.round(macro.args);
    const count = old.optional !== null ? Math.min(9, Math.max(1, rounded)) : Math.min(9, Math.max(0, rounded));
    if (count !== old.args || (old.kind === "DeclareMathOperator" && count > 0)) {
      const brackets = count === 0 ? "" : `[${count}]${old.optional !== null ? `[${old.optional}]` : ""}`;
      if (old.argsSpan) changes.push({ ...old.argsSpan, insert: brackets });
      else changes.push({ from: old.nameEnd, to: old.nameEnd, insert: brackets });
    }
  }
  if (macro.definition !== old.definition) changes.push({ ...old.definitionSpan, insert: closableDefinition(macro.definition) });
  return replaceSpans(p.source, changes);
}

export function setOtherRun(p: ParsedPreamble, index: number, text: string): string {
  const run = p.other[index];
  if (!run) return p.source;
  if (text.trim() === "") return removeItemText(p.source, run);
  return replaceSpans(p.source, [{ from: run.from, to: run.to, insert: text.replace(/\s+$/, "") }]);
}

// ----- usage and preview

export const argumentLetters = ["x", "y", "z", "u", "v", "w", "s", "t", "r"];

export function macroUsage(macro: MacroEdit & { optional?: string | null }): string {
  const name = normaliseMacroName(macro.name);
  if (macro.kind === "DeclareMathOperator") return name;
  let out = name;
  for (let i = 0; i < macro.args; i++) {
    const letter = argumentLetters[i] ?? "x";
    out += i === 0 && macro.optional != null ? `[${letter}]` : `{${letter}}`;
  }
  return out;
}

