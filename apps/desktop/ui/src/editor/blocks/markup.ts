// The markup Blocks mode tones down in prose: control words become small labels, argument
// braces vanish, font declarations become font styles, text symbols show their character,
// banner comments become rules and user macros show what they expand to. This file only finds
// those places; markupDecorations.ts draws them and decides what the caret reveals.
import { documentText } from "../core/documentText";
import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNodeRef, TreeCursor } from "@lezer/common";
import { applyMacroArguments, expandMacros, expansionPasses } from "../definitions/expand";
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import { environmentName } from "../queries/tree";
import {
  bracketOptions,
  citationCommands,
  definitionCommands,
  findClosing,
  mathEnvironments,
  readDefinitionHead,
  referenceCommands,
} from "../queries/vocabulary";
import { accentedLetter, blocksAccentMarks, blocksSpacingSymbols, blocksTextSymbols } from "../render/characters";
import { citationNoteText } from "../render/popovers/texts";
import { applyFontSwitch, isStyled, plainBlocksStyle, type BlocksStyle } from "../render/style";
import {
  alignmentCommands,
  blocksIgnoredArity,
  conditionalCommands,
  conditionalTestArity,
  fontSizeScale,
  fontSwitches,
  ignoredCommands,
  lineBreakCommands,
  namedSkips,
  pageBreakCommands,
  paragraphCommands,
  setupCommands,
  verticalFills,
  verticalSpaceCommands,
} from "../render/vocabulary";

export const dotGlyph = "\u2219";
export const breakGlyph = "\u21b5";

export interface HiddenPiece {
  from: number;
  to: number;
  text: string;
}

export type ExpansionPart = { kind: "text"; text: string } | { kind: "ref"; command: string; label: string };

export interface Expansion {
  parts: ExpansionPart[];
  boxed: boolean;
}

export type MarkupItem =
  | { kind: "markup"; from: number; to: number; hidden: HiddenPiece[] }
  | { kind: "style"; from: number; to: number; style: BlocksStyle }
  | { kind: "gap"; from: number; to: number }
  | {
      kind: "comment";
      from: number;
      to: number;
      signTo: number;
      coreFrom: number;
      coreTo: number;
      whole: boolean;
      decorative: boolean;
      folded: boolean;
      hideFrom: number;
    }
  | { kind: "setup"; from: number; to: number; name: string; detail: string }
  | { kind: "call"; from: number; to: number; name: string; expansion: Expansion; definition: MacroDefinition }
  | { kind: "space"; from: number; to: number; text: string }
  | { kind: "acronym"; from: number; to: number; command: string; key: string; first: boolean }
  | { kind: "macro"; from: number; to: number; name: string; text: string; definition: MacroDefinition }
  | { kind: "cite"; from: number; to: number; keys: string[]; command: string; notes: string[] }
  | { kind: "line"; from: number; to: number };

export type EnvironmentSkip = (state: EditorState, node: SyntaxNodeRef) => boolean;

export interface ArgumentsRead {
  end: number;
  optionals: string[];
  groups: string[];
  hidden: HiddenPiece[];
}

const argumentReach = 600;

// Brace groups and bracket arguments after `pos`, as far as they close within reach.
export function readArguments(text: string, pos: number, groups: number, optionals = 2): ArgumentsRead {
  const window = text.slice(pos, pos + argumentReach);
  const read: ArgumentsRead = { end: pos, optionals: [], groups: [], hidden: [] };
  let i = 0;
  while (read.groups.length < groups || (read.groups.length === 0 && read.optionals.length < optionals)) {
    while (window[i] === " " || window[i] === "\t") i++;
    const c = window[i];
    let close = -1;
    let bracket = false;
    if (c === "[" && read.groups.length === 0 && read.optionals.length < optionals) {
      close = findClosing(window, i, "]");
      bracket = true;
    } else if (c === "{" && read.groups.length < groups) {
      close = findClosing(window, i, "}");
    } else break;
    if (close < 0) break;
    (bracket ? read.optionals : read.groups).push(window.slice(i + 1, close));
    read.hidden.push({ from: pos + i, to: pos + i + 1, text: " " }, { from: pos + close, to: pos + close + 1, text: "" });
    read.end = pos + close + 1;
    i = close + 1;
  }
  return read;
}

export type MacroClass =
  | { kind: "cite" | "ref"; command: string; definition: MacroDefinition }
  | { kind: "text"; text: string; definition: MacroDefinition }
  | { kind: "other"; definition: MacroDefinition };

const classCache = new WeakMap<DefinitionsMap, Map<string, MacroClass | null>>();

export function classifyMacro(name: string, definitions: DefinitionsMap): MacroClass | null {
  let cache = classCache.get(definitions);
  if (!cache) classCache.set(definitions, (cache = new Map()));
  const cached = cache.get(name);
  if (cached !== undefined) return cached;
  let result: MacroClass | null = null;
  const definition = definitions.get(name);
  if (definition) {
    const body = expandMacros(definition.body, definitions);
    const first = /^\s*\\([A-Za-z@]+)\*?/.exec(body)?.[1];
    if (first !== undefined && citationCommands.has(first)) result = { kind: "cite", command: first, definition };
    else if (first !== undefined && referenceCommands.has(first)) result = { kind: "ref", command: first, definition };
    else if (definition.arity === 0 && definition.optional === undefined && !/[\\{}#&$^_]/.test(body))
      result = { kind: "text", text: body.trim(), definition };
    else result = { kind: "other", definition };
  }
  cache.set(name, result);
  return result;
}

const expansionLimit = 400;
const expansionCache = new WeakMap<DefinitionsMap, Map<string, Expansion | null>>();

// Commands that print nothing in an expansion.
const silentCommands: ReadonlySet<string> = new Set([
  "noindent", "centering", "raggedright", "raggedleft", "par", "relax", "protect", "selectfont", "nobreak", "unskip",
  "ignorespaces", "xspace", "begingroup", "endgroup", "phantomsection", "smallskip", "medskip", "bigskip", "vfill",
]);
const droppedArgumentCommands: ReadonlySet<string> = new Set(["vspace", "hspace", "label", "color", "index", "addvspace"]);
const boxedWrappers: ReadonlySet<string> = new Set(["fbox", "framebox", "colorbox", "fcolorbox"]);
const boxedEnvironments: ReadonlySet<string> = new Set(["quote", "quotation", "displayquote"]);
// Wrapping commands and how many brace arguments come before the one shown.
const wrappingCommands: ReadonlyMap<string, number> = new Map([
  ...["textbf", "textit", "textsl", "emph", "underline", "textsc", "textsf", "texttt", "textrm", "textup", "textmd",
    "textnormal", "mbox", "hbox", "fbox", "makebox", "framebox", "enquote"].map((name) => [name, 0] as const),
  ...["textcolor", "colorbox", "parbox", "raisebox"].map((name) => [name, 1] as const),
  ["fcolorbox", 2],
]);

class ExpansionFailed extends Error {}

function expandInto(text: string, parts: ExpansionPart[], flags: { boxed: boolean }): void {
  const append = (value: string) => {
    const last = parts[parts.length - 1];
    if (last?.kind === "text") last.text += value;
    else parts.push({ kind: "text", text: value });
  };
  const skipBrackets = (at: number): number => {
    for (;;) {
      let i = at;
      while (/\s/.test(text[i] ?? "x")) i++;
      if (text[i] !== "[") return at;
      const close = findClosing(text, i, "]");
      if (close < 0) throw new ExpansionFailed();
      at = close + 1;
    }
  };
  const braceArgument = (at: number): { inner: string; end: number } => {
    let i = at;
    while (/\s/.test(text[i] ?? "x")) i++;
    if (text[i] !== "{") throw new ExpansionFailed();
    const close = findClosing(text, i, "}");
    if (close < 0) throw new ExpansionFailed();
    return { inner: text.slice(i + 1, close), end: close + 1 };
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === "\\") {
      const word = /^[A-Za-z@]{1,80}\*?/.exec(text.slice(i + 1, i + 82));
      const written = word ? word[0] : text[i + 1];
      if (written === undefined) throw new ExpansionFailed();
      const name = word ? written.replace(/\*$/, "") : written;
      let at = i + 1 + written.length;
      const skipWhite = () => {
        if (word) while (/\s/.test(text[at] ?? "x")) at++;
      };
      const symbol = blocksTextSymbols.get(name);
      if (symbol !== undefined) {
        append(symbol);
        skipWhite();
      } else if (word && (fontSizeScale.has(name) || fontSwitches.has(name) || silentCommands.has(name))) {
        skipWhite();
      } else if (word && referenceCommands.has(name)) {
        const argument = braceArgument(skipBrackets(at));
        parts.push({ kind: "ref", command: name, label: argument.inner.trim() });
        at = argument.end;
      } else if (word && droppedArgumentCommands.has(name)) {
        at = braceArgument(skipBrackets(at)).end;
      } else if (word && (name === "begin" || name === "end")) {
        const argument = braceArgument(at);
        const environment = argument.inner.trim().replace(/\*$/, "");
        if (mathEnvironments.has(environment)) throw new ExpansionFailed();
        if (boxedEnvironments.has(environment)) flags.boxed = true;
        at = name === "begin" ? skipBrackets(argument.end) : argument.end;
      } else if (word && wrappingCommands.has(name)) {
        if (boxedWrappers.has(name)) flags.boxed = true;
        at = skipBrackets(at);
        for (let skipped = wrappingCommands.get(name)!; skipped > 0; skipped--) at = skipBrackets(braceArgument(at).end);
        const shown = braceArgument(at);
        if (name === "enquote") append("\u201c");
        expandInto(shown.inner, parts, flags);
        if (name === "enquote") append("\u201d");
        at = shown.end;
      } else throw new ExpansionFailed();
      i = at;
      continue;
    }
    if ("$^_&#".includes(c)) throw new ExpansionFailed();
    if (c === "{" || c === "}") i++;
    else if (c === "~") {
      append("\u00a0");
      i++;
    } else if (c === "-" && text[i + 1] === "-") {
      append("\u2013");
      i += text[i + 2] === "-" ? 3 : 2;
    } else {
      append(c);
      i++;
    }
  }
}

export function expandToParts(text: string, definitions: DefinitionsMap | null): Expansion | null {
  const cache = definitions ? (expansionCache.get(definitions) ?? new Map<string, Expansion | null>()) : null;
  if (definitions && cache) {
    const cached = cache.get(text);
    if (cached !== undefined) return cached;
    if (cache.size > expansionLimit) cache.clear();
    expansionCache.set(definitions, cache);
  }
  let result: Expansion | null = null;
  try {
    const parts: ExpansionPart[] = [];
    const flags = { boxed: false };
    expandInto(definitions ? expandMacros(text, definitions, expansionPasses) : text, parts, flags);
    for (const part of parts) if (part.kind === "text") part.text = part.text.replace(/[ \t\n]+/g, " ");
    const first = parts[0];
    if (first?.kind === "text") first.text = first.text.trimStart();
    const last = parts[parts.length - 1];
    if (last?.kind === "text") last.text = last.text.trimEnd();
    const kept = parts.filter((part) => part.kind !== "text" || part.text !== "");
    result = kept.length > 0 ? { parts: kept, boxed: flags.boxed } : null;
  } catch (error) {
    if (!(error instanceof ExpansionFailed)) throw error;
  }
  cache?.set(text, result);
  return result;
}

// A macro whose body cites, with its arguments substituted.
export function readCitationMacro(
  text: string,
  from: number,
  commandEnd: number,
  definition: MacroDefinition,
  definitions: DefinitionsMap,
): Extract<MarkupItem, { kind: "cite" }> | null {
  const arity = definition.arity;
  const read = readArguments(text, commandEnd, Math.max(1, arity), arity - 1);
  const missing = Math.max(0, arity - read.groups.length);
  const parameters = [...Array.from({ length: missing }, (_, n) => read.optionals[n] ?? ""), ...read.groups];
  if (parameters.length !== arity) return null;
  const body = expandMacros(definition.body, definitions).replace(/#(\d)/g, (whole, digit: string) => parameters[Number(digit) - 1] ?? whole);
  const head = /^\s*\\([A-Za-z@]+)\*?/.exec(body);
  if (!head || !citationCommands.has(head[1]!)) return null;
  const rest = body.slice(head[0].length);
  const options = bracketOptions(rest);
  const keysText = /^\s*\{([^{}]*)\}/.exec(rest.slice(options.end));
  if (!keysText) return null;
  const keys = keysText[1]!.split(",").map((key) => key.trim()).filter((key) => key !== "");
  if (keys.length === 0) return null;
  const end = arity === 0 ? commandEnd : read.end;
  return { kind: "cite", from, to: end, keys, command: head[1]!, notes: options.values };
}

const decoration = /[\s%*=\-_#~+/\\|<>]/;
const gapPattern = /[ \t]*\t[ \t]*| {2,}/g;

function decorationOnly(text: string): boolean {
  for (const c of text) if (!decoration.test(c)) return false;
  return true;
}

export const acronymCommands: ReadonlySet<string> = new Set([
  "ac", "Ac", "acs", "acl", "Acl", "acf", "Acf", "acp", "Acp", "acsp", "aclp", "Aclp", "acfp", "Acfp",
]);
const firstUseCommands: ReadonlySet<string> = new Set(["ac", "Ac", "acp", "Acp"]);

class MarkupScan {
  readonly items: MarkupItem[] = [];
  readonly text: string;
  private consumed = -1;
  private readonly enquotes: { from: number; to: number }[] = [];
  private readonly usedAcronyms = new Set<string>();
  // Non-blank characters of markup per line start, and where each line's trailing comment hides.
  private readonly markupCount = new Map<number, number>();
  private readonly trailingHide = new Map<number, number>();

  // The stretch scanned: nodes wholly outside it are passed over.
  private rangeFrom = 0;
  private rangeTo = Infinity;

  constructor(
    readonly state: EditorState,
    readonly skip: EnvironmentSkip,
    readonly definitions: DefinitionsMap | null,
  ) {
    this.text = state.field(documentText, false) ?? state.doc.toString();
  }

  private lineStart(pos: number): number {
    return this.text.lastIndexOf("\n", pos - 1) + 1;
  }

  private lineEnd(pos: number): number {
    const end = this.text.indexOf("\n", pos);
    return end < 0 ? this.text.length : end;
  }

  private swallow(end: number): number {
    return this.text[end] === " " && /\S/.test(this.text[end + 1] ?? " ") ? end + 1 : end;
  }

  private style(from: number, to: number, style: BlocksStyle): void {
    if (to > from && isStyled(style)) this.items.push({ kind: "style", from, to, style });
  }

  private push(item: MarkupItem): void {
    this.items.push(item);
    if (item.kind !== "markup" && item.kind !== "setup") return;
    const start = this.lineStart(item.from);
    if (this.lineEnd(item.from) < item.to) return;
    const count = this.text.slice(item.from, item.to).replace(/\s/g, "").length;
    this.markupCount.set(start, (this.markupCount.get(start) ?? 0) + count);
  }

  private gaps(from: number, to: number): void {
    const slice = this.text.slice(from, to);
    gapPattern.lastIndex = 0;
    for (let match = gapPattern.exec(slice); match; match = gapPattern.exec(slice)) {
      const start = from + match.index;
      const end = start + match[0].length;
      if (start === 0 || this.text[start - 1] === "\n") continue;
      const next = this.text[end];
      if (next === undefined || next === "\n" || next === "\r") continue;
      if (next === "%" && decorationOnly(this.text.slice(end, this.lineEnd(end)))) continue;
      this.items.push({ kind: "gap", from: start, to: end });
    }
  }

  run(): MarkupItem[] {
    const cursor = syntaxTree(this.state).cursor();
    this.walkChildren(cursor, plainBlocksStyle, this.text.length);
    this.quietLines();
    return this.items;
  }

  // The items of the nodes that reach into [from, to), as a full scan finds them there when no
  // font declaration, swallowed argument or acronym use reaches into the stretch from outside.
  runIn(from: number, to: number): MarkupItem[] {
    this.rangeFrom = from;
    this.rangeTo = to;
    return this.run();
  }

  // Walks the children of the cursor's node that start before `to`, each group level with its
  // own copy of the font state so declarations end with their group.
  private walkChildren(cursor: TreeCursor, style: BlocksStyle, to: number): void {
    // In a stretch the children ending before it are passed over: found by position, not
    // walked one by one from the document's start.
    if (this.rangeFrom > cursor.from) {
      const first = cursor.node.childAfter(this.rangeFrom);
      if (first) this.walkSiblings(first.cursor(), style, to);
      return;
    }
    if (!cursor.firstChild()) return;
    this.walkSiblings(cursor, style, to);
    cursor.parent();
  }

  private walkSiblings(cursor: TreeCursor, style: BlocksStyle, to: number): void {
    const current = { style: { ...style } };
    do {
      if (cursor.from >= to || cursor.from >= this.rangeTo) break;
      if (cursor.to <= this.rangeFrom) continue;
      this.visit(cursor, current);
    } while (cursor.nextSibling());
  }

  private visit(cursor: TreeCursor, current: { style: BlocksStyle }): void {
    if (cursor.to <= this.consumed) return;
    const name = cursor.name;
    switch (name) {
      case "Comment":
        this.comment(cursor.from, cursor.to);
        return;
      case "Text": {
        const from = Math.max(cursor.from, this.consumed);
        this.style(from, cursor.to, current.style);
        this.gaps(from, cursor.to);
        return;
      }
      case "Special":
        if (this.text[cursor.from] === "~") this.items.push({ kind: "space", from: cursor.from, to: cursor.to, text: "\u00a0" });
        this.style(cursor.from, cursor.to, current.style);
        return;
      case "InlineMath":
      case "DisplayMath":
      case "VerbatimEnvironment":
      case "VerbCommand":
      case "Begin":
      case "End":
        return;
      case "Group": {
        const node = cursor.node;
        const open = node.firstChild;
        const close = node.lastChild;
        const first = open?.nextSibling;
        if (first?.name === "Command" && open?.name === "{") {
          const word = this.text.slice(first.from + 1, first.to);
          if (fontSizeScale.has(word) || fontSwitches.has(word)) {
            this.push({ kind: "markup", from: open.from, to: open.to, hidden: [{ from: open.from, to: open.to, text: "" }] });
            if (close?.name === "}" && close.from > open.from)
              this.push({ kind: "markup", from: close.from, to: close.to, hidden: [{ from: close.from, to: close.to, text: "" }] });
          }
        }
        this.walkChildren(cursor, current.style, cursor.to);
        return;
      }
      case "Environment": {
        const node = cursor.node;
        if (this.skip(this.state, node)) return;
        const environment = environmentName(this.state, node)?.replace(/\*$/, "");
        if (environment !== undefined && mathEnvironments.has(environment)) return;
        this.walkChildren(cursor, current.style, cursor.to);
        return;
      }
      case "Command":
        this.command(cursor.from, cursor.to, current);
        return;
      default:
        this.walkChildren(cursor, current.style, cursor.to);
    }
  }

  private comment(from: number, to: number): void {
    const text = this.text;
    let signTo = from;
    while (signTo < to && text[signTo] === "%") signTo++;
    let coreFrom = from;
    while (coreFrom < to && decoration.test(text[coreFrom]!)) coreFrom++;
    let coreTo = to;
    while (coreTo > coreFrom && decoration.test(text[coreTo - 1]!)) coreTo--;
    if (coreFrom >= coreTo) coreFrom = coreTo = to;
    const start = this.lineStart(from);
    const whole = text.slice(start, from).trim() === "";
    const decorative = coreFrom === coreTo;
    let folded = false;
    if (whole && decorative && start > 0) {
      const previous = text.slice(this.lineStart(start - 1), start - 1).trim();
      folded = previous.startsWith("%") && decorationOnly(previous);
    }
    let hideFrom = start;
    if (!whole) {
      hideFrom = from;
      while (hideFrom > start && (text[hideFrom - 1] === " " || text[hideFrom - 1] === "\t")) hideFrom--;
      this.trailingHide.set(start, hideFrom);
    }
    this.items.push({ kind: "comment", from, to, signTo, coreFrom, coreTo, whole, decorative, folded, hideFrom });
    if (!decorative) this.gaps(coreFrom, coreTo);
  }

  private command(from: number, to: number, current: { style: BlocksStyle }): void {
    const text = this.text;
    const written = text.slice(from + 1, to);
    const name = written.replace(/\*$/, "");
    const style = current.style;
    const starred = written.endsWith("*");
    // 1. Control space and thin space.
    if (written === " " || written === ",") {
      this.items.push({ kind: "space", from, to, text: written === " " ? " " : "\u202f" });
      this.consumed = to;
      return;
    }
    // 2. Text symbols.
    const symbol = /^[A-Za-z]+$/.test(written) && !blocksSpacingSymbols.has(written) ? blocksTextSymbols.get(written) : undefined;
    if (symbol !== undefined) {
      const end = text.startsWith("{}", to) ? to + 2 : text[to] === " " ? to + 1 : to;
      this.items.push({ kind: "space", from, to: end, text: symbol });
      this.style(from, end, style);
      this.consumed = end;
      return;
    }
    // 3. Accents.
    if (written.length === 1 && blocksAccentMarks.has(written)) {
      let letter: string | null = null;
      let end = to;
      const braced = /^\{([A-Za-z])\}/.exec(text.slice(to, to + 3));
      if (braced) {
        letter = braced[1]!;
        end = to + 3;
      } else if (!/[A-Za-z]/.test(written) && /[A-Za-z]/.test(text[to] ?? "")) {
        letter = text[to]!;
        end = to + 1;
      }
      const composed = letter !== null ? accentedLetter(written, letter, "blocks") : null;
      if (composed !== null) {
        this.items.push({ kind: "space", from, to: end, text: composed });
        this.style(from, end, style);
        this.consumed = end;
        return;
      }
    }
    // 4. Quotes.
    if (name === "enquote" && text[to] === "{") {
      const close = findClosing(text.slice(to, to + argumentReach), 0, "}");
      if (close >= 0) {
        const end = to + close + 1;
        const depth = this.enquotes.filter((range) => range.from < from && range.to >= end).length;
        const [open, shut] = depth % 2 === 0 ? ["\u201c", "\u201d"] : ["\u2018", "\u2019"];
        this.enquotes.push({ from, to: end });
        this.items.push({ kind: "space", from, to: to + 1, text: open }, { kind: "space", from: end - 1, to: end, text: shut });
        this.consumed = to + 1;
        return;
      }
    }
    // 5. Definitions.
    if (definitionCommands.has(name)) {
      this.definition(from, to, name);
      return;
    }
    // 6. Font declarations.
    if (fontSizeScale.has(name) || fontSwitches.has(name)) {
      const end = this.swallow(to);
      const hidden: HiddenPiece[] = [{ from, to: from + 1, text: dotGlyph }];
      if (end > to) hidden.push({ from: to, to: end, text: "" });
      this.push({ kind: "markup", from, to: end, hidden });
      current.style = applyFontSwitch(style, name);
      this.consumed = end;
      return;
    }
    // 7. Setup commands.
    const setup = setupCommands.get(name);
    if (setup) {
      this.setup(from, to, written, name, setup.groups, setup.detail);
      return;
    }
    // 8. Layout.
    if (
      verticalSpaceCommands.has(name) || namedSkips.has(name) || verticalFills.has(name) || lineBreakCommands.has(name) ||
      paragraphCommands.has(name) || pageBreakCommands.has(name) || alignmentCommands.has(name) || ignoredCommands.has(name) ||
      conditionalCommands.has(name) || name === "label"
    ) {
      this.layout(from, to, name);
      return;
    }
    // 9. Citations and references: Part of the chip layer.
    if (citationCommands.has(name) || referenceCommands.has(name)) {
      const read = readArguments(text, to, 1, 2);
      this.style(from, read.end, style);
      this.consumed = read.end;
      return;
    }
    // 10. Acronyms.
    if (acronymCommands.has(name) && text[skipSpaces(text, to)] === "{") {
      const read = readArguments(text, to, 1, 0);
      const key = read.groups[0]?.trim() ?? "";
      if (read.groups.length === 1 && key !== "") {
        const first = firstUseCommands.has(name) && !starred && !this.usedAcronyms.has(key);
        if (!starred && name.toLowerCase() !== "acs" && name.toLowerCase() !== "acl") this.usedAcronyms.add(key);
        this.items.push({ kind: "acronym", from, to: read.end, command: name, key, first });
        this.style(from, read.end, style);
        this.consumed = read.end;
        return;
      }
    }
    // 11–13. User macros.
    if (this.definitions && !starred) {
      const found = classifyMacro(name, this.definitions);
      if (found?.kind === "text") {
        const end = text.startsWith("{}", to) ? to + 2 : to;
        this.items.push({ kind: "macro", from, to: end, name, text: found.text, definition: found.definition });
        this.style(from, end, style);
        this.consumed = end;
        return;
      }
      if (found?.kind === "cite") {
        const item = readCitationMacro(text, from, to, found.definition, this.definitions);
        if (item) {
          this.items.push(item);
          this.style(item.from, item.to, style);
          this.consumed = item.to;
          return;
        }
      }
      if ((found?.kind === "ref" || found?.kind === "other") && this.call(from, to, name, found.definition, style)) return;
    }
    // 14. Anything else keeps its font.
    this.style(from, to, style);
  }

  private definition(from: number, to: number, name: string): void {
    const text = this.text;
    const head = readDefinitionHead(text.slice(to, to + 4000), name);
    if (!head) {
      this.push({ kind: "markup", from, to, hidden: [{ from, to: from + 1, text: dotGlyph }] });
      this.consumed = to;
      return;
    }
    const hidden: HiddenPiece[] = [{ from, to: from + 1, text: dotGlyph }];
    const nameFrom = to + head.name.from;
    const nameTo = to + head.name.to;
    if (head.name.braced) {
      hidden.push({ from: nameFrom, to: nameFrom + 1, text: " " }, { from: nameTo - 1, to: nameTo, text: "" });
      const slash = text.indexOf("\\", nameFrom);
      if (slash >= 0 && slash < nameTo) hidden.push({ from: slash, to: slash + 1, text: "" });
    } else {
      hidden.push({ from: nameFrom, to: nameFrom + 1, text: " " });
    }
    hidden.sort((a, b) => a.from - b.from);
    this.push({ kind: "markup", from, to: to + head.headEnd, hidden });
    for (const body of head.bodies) {
      const open = to + body.open;
      const close = to + body.close;
      if (text.slice(open, close).includes("\n")) continue;
      this.push({ kind: "markup", from: open, to: open + 1, hidden: [{ from: open, to: open + 1, text: " " }] });
      this.push({ kind: "markup", from: close, to: close + 1, hidden: [{ from: close, to: close + 1, text: "" }] });
    }
    this.consumed = to + head.end;
  }

  private setup(from: number, to: number, written: string, name: string, groups: number, detail: readonly number[] | "all"): void {
    const read = readArguments(this.text, to, groups, 1);
    if (read.groups.length < groups || this.text.slice(from, read.end).includes("\n")) {
      this.push({ kind: "markup", from, to, hidden: [{ from, to: from + 1, text: dotGlyph }] });
      this.consumed = to;
      return;
    }
    const texts =
      detail === "all"
        ? read.groups.map((group) => group.replace(/\s+/g, " ").trim())
        : detail.map((n) =>
            citationNoteText(read.groups[n - 1] ?? "", this.definitions)
              .replace(/\\[A-Za-z@]+\*?/g, "")
              .replace(/\s+/g, " ")
              .trim(),
          );
    const shown: string[] = [];
    for (const value of texts) if (value !== "" && !shown.includes(value)) shown.push(value);
    const end = this.swallow(read.end);
    this.push({ kind: "setup", from, to: end, name: written, detail: shown.join(" ") });
    this.consumed = end;
  }

  private layout(from: number, to: number, name: string): void {
    const text = this.text;
    if (name === "\\") {
      const read = readArguments(text, to, 0, 1);
      this.push({ kind: "markup", from, to: read.end, hidden: [{ from, to, text: breakGlyph }, ...read.hidden] });
      this.consumed = read.end;
      return;
    }
    const hidden: HiddenPiece[] = [{ from, to: from + 1, text: dotGlyph }];
    let end = to;
    for (let words = conditionalTestArity.get(name) ?? 0; words > 0; words--) {
      const next = text[end] === "\\" ? /^\\(?:[A-Za-z@]+|.)/s.exec(text.slice(end, end + 82)) : null;
      if (!next) break;
      hidden.push({ from: end, to: end + 1, text: " " });
      end += next[0].length;
    }
    const arity = blocksIgnoredArity.get(name);
    if (arity !== undefined) {
      const read = readArguments(text, end, arity, 2);
      hidden.push(...read.hidden);
      end = read.end;
    }
    const swallowed = this.swallow(end);
    if (swallowed > end) hidden.push({ from: end, to: swallowed, text: "" });
    this.push({ kind: "markup", from, to: swallowed, hidden });
    this.consumed = swallowed;
  }

  private call(from: number, to: number, name: string, definition: MacroDefinition, style: BlocksStyle): boolean {
    const text = this.text;
    const withDefault = definition.optional !== undefined;
    const wanted = withDefault ? definition.arity - 1 : definition.arity;
    const read = readArguments(text, to, wanted, withDefault ? 1 : 0);
    if (read.groups.length < wanted) return false;
    const body = applyMacroArguments(definition, read.groups, read.optionals[0]);
    const expansion = expandToParts(body, this.definitions);
    if (expansion) {
      let end = read.end;
      if (definition.arity === 0 && !withDefault && text.startsWith("{}", to)) end = to + 2;
      this.items.push({ kind: "call", from, to: end, name, expansion, definition });
      this.style(from, end, style);
      this.consumed = end;
      return true;
    }
    if (definition.arity === 0 && !withDefault) return false;
    this.push({ kind: "markup", from, to, hidden: [{ from, to: from + 1, text: dotGlyph }] });
    for (const piece of read.hidden) this.push({ kind: "markup", from: piece.from, to: piece.to, hidden: [piece] });
    this.consumed = to;
    return true;
  }

  private quietLines(): void {
    for (const [start, count] of this.markupCount) {
      if (count <= 0) continue;
      const stop = this.trailingHide.get(start) ?? this.lineEnd(start);
      if (this.text.slice(start, stop).replace(/\s/g, "").length === count) this.items.push({ kind: "line", from: start, to: start });
    }
  }
}

function skipSpaces(text: string, at: number): number {
  while (text[at] === " " || text[at] === "\t") at++;
  return at;
}

export function scanBlocksMarkup(state: EditorState, skipEnvironment: EnvironmentSkip, definitions: DefinitionsMap | null, range?: { from: number; to: number }): MarkupItem[] {
  const scan = new MarkupScan(state, skipEnvironment, definitions);
  return range ? scan.runIn(range.from, range.to) : scan.run();
}
