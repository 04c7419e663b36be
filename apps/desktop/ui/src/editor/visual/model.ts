// The Visual model: the editor state read into a flat, sorted list of items, each saying what
// stands in place of one source range (hidden markup, a character, a chip, a rendered tree, a
// style run, a layout mark). Pure data; the decorations and caret motion read it.
import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode, SyntaxNodeRef, Tree } from "@lezer/common";
import { expandMacros, applyMacroArguments } from "../definitions/expand";
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import { environmentBegin, environmentEnd } from "../grammar/nodes";
import { environmentName } from "../queries/tree";
import { citationCommands, mathEnvironments, referenceCommands, stripEquationLabel } from "../queries/vocabulary";
import { acronymUse, countsAsFirstUse, readAcronyms, type Acronym } from "../render/acronyms";
import {
  accentedLetter,
  accentMarks,
  dateLocales,
  documentQuoteLanguage,
  germanShorthandAt,
  joinsNextLine,
  latexPlainText,
  ligatureAt,
  quotePair,
  textSymbols,
  usesGermanShorthands,
  type QuoteFamily,
} from "../render/characters";
import { formatSiunitx, siunitxCommands, siunitxInMath, siunitxOptions, type SiunitxOptions } from "../render/siunitx";
import {
  applyDeclaration,
  horizontalSpaceEm,
  initialVisualFontState,
  isFontDeclaration,
  lengthToPoints,
  readSignature,
  verticalSpaceEm,
  type VisualFontState,
} from "../render/style";
import {
  alignmentCommands,
  commandsOnlyBody,
  conditionalCommands,
  declarationStyles,
  definitionSignatures,
  hiddenEnvironments,
  horizontalFills,
  ignoredCommandArity,
  ignoredCommands,
  lineBreakCommands,
  macroDefinitionCommands,
  namedSkips,
  pageBreakCommands,
  paragraphCommands,
  slideMarkupArity,
  sourceKeptEnvironments,
  textStyleCommands,
  verticalFills,
  verticalSpaceCommands,
  visualSectionLevels,
  wrapperCommands,
} from "../render/vocabulary";
import { documentText } from "../core/documentText";
import { labelTemplate, listMarker } from "../blocks/model";
import { fragmentVariant, fragmentText, renderFragment } from "./fragments";
import { documentBody, groupContent, isDefinitionsFile, mergeRanges, protectedRanges, rangesCover, rangesHit, urlText } from "./ranges";
import type { Range, RenderNode, VisualItem, WrapStyle } from "./types";

export type ClaimTest = (state: EditorState, node: SyntaxNodeRef) => boolean;

export interface VisualBuildOptions {
  claimed?: readonly Range[];
  claim?: ClaimTest | null;
  scope?: readonly Range[] | null;
  definitions?: DefinitionsMap | null;
  depth?: number;
  // A tree for the whole text when the caller has one; else the state's, as far as it goes.
  tree?: Tree | null;
}

interface ArgumentRead {
  optionals: Range[];
  braces: { node: SyntaxNode; inner: Range }[];
  order: ("o" | "b")[];
  // A slide overlay written straight after the command's name, as `\only<2->`.
  overlay: Range | null;
  end: number;
}

interface Tracker {
  groupEnd: number | null;
  run: { from: number; to: number; style: VisualFontState } | null;
}


// An overlay's text: slide numbers and ranges, `+`/`.` steps, `mode@` actions and `|` joins.
const overlaySpec = /^<[\w@:|+\-.,() \t]+>/;

const listEnvironments = new Set(["itemize", "enumerate", "description"]);
// A slide title is drawn as large as a section heading.
const frameTitleLevel = 2;

const macroCallKinds = /^\s*\\([A-Za-z]+)\*?\s*((?:\[[^[\]]*\]\s*)*)\{([^{}]*)\}\s*$/;
const verticalLength =
  /^[^\S\n]*=?[^\S\n]*([+-]?(?:\d+(?:\.\d*)?|\.\d+)[^\S\n]*(?:pt|mm|cm|in|bp|pc|em|ex))(?:[^\S\n]+plus[^\S\n]*[\d.]+[^\S\n]*(?:pt|fil+))?/;

// What kind of user macro a definition body is: a citation or reference wrapper, plain text, or
// anything else (rendered as a fragment).
export function classifyMacro(body: string): "citation" | "reference" | "text" | "other" {
  const call = /^\s*\\([A-Za-z]+)\*?/.exec(body);
  if (call && citationCommands.has(call[1]!)) return "citation";
  if (call && referenceCommands.has(call[1]!)) return "reference";
  if (!/[\\{}$#%&^_~]/.test(body)) return "text";
  return "other";
}

function splitList(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

function collapse(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

export function bibliographyMentions(text: string): number[] {
  const found: number[] = [];
  for (let at = text.indexOf("thebibliography"); at >= 0; at = text.indexOf("thebibliography", at + 1)) found.push(at);
  return found;
}

export function isBibliographyEnvironment(state: EditorState, node: SyntaxNodeRef): boolean {
  return node.name === "Environment" && environmentName(state, node.node) === "thebibliography";
}

// `mentions`: where "thebibliography" stands in the text, when the caller keeps them.
export function bibliographyScope(state: EditorState, mentions?: readonly number[]): Range[] {
  const body = documentBody(state);
  const parent = body.node ?? syntaxTree(state).topNode;
  const ranges: Range[] = [];
  // The body's direct children found from where their name stands in the text: this runs on
  // every edit in Blocks mode, and walking every top-level node of a long body is slow.
  const tree = syntaxTree(state);
  let last = -1;
  for (const at of mentions ?? bibliographyMentions(state.field(documentText, false) ?? state.doc.toString())) {
    if (at < last) continue;
    let child: SyntaxNode | null = tree.resolveInner(at, 1);
    while (child && !(child.parent && child.parent.from === parent.from && child.parent.to === parent.to && child.parent.type === parent.type)) child = child.parent;
    if (!child || child.name !== "Environment" || environmentName(state, child) !== "thebibliography") continue;
    last = child.to;
    const begin = environmentBegin(child);
    const end = environmentEnd(child);
    if (!begin || !end) continue;
    ranges.push({ from: begin.to, to: end.from });
  }
  return ranges;
}

export function buildVisualItems(state: EditorState, options: VisualBuildOptions = {}): VisualItem[] {
  const scope = options.scope ?? null;
  if (scope && scope.length === 0) return [];
  return new Builder(state, options).run();
}

// The items of the paragraphs around a stretch of the text, as a full build gives them there,
// with where those paragraphs start and end (grown over any environment or group reaching out
// of them); null when an item reaches out or the text is a definitions file.
export function buildVisualItemsAround(state: EditorState, options: VisualBuildOptions, seed: Range): { items: VisualItem[]; from: number; to: number } | null {
  if (options.scope) return null;
  return new Builder(state, options).runAround(seed);
}

// From the line after the blank line above to the line before the blank line below; a blank
// line at an end joins the paragraph beyond it.
function paragraphsAround(doc: EditorState["doc"], from: number, to: number): Range {
  const blank = (number: number) => doc.line(number).text.trim() === "";
  let first = doc.lineAt(from).number;
  if (first > 1 && blank(first)) first--;
  while (first > 1 && !blank(first - 1)) first--;
  let last = doc.lineAt(to).number;
  if (last < doc.lines && blank(last)) last++;
  while (last < doc.lines && !blank(last + 1)) last++;
  return { from: doc.line(first).from, to: doc.line(last).to };
}

class Builder {
  readonly doc: EditorState["doc"];
  readonly items: VisualItem[] = [];
  readonly protectedSet: Range[];
  readonly claim: ClaimTest | null;
  readonly scope: readonly Range[] | null;
  readonly definitions: DefinitionsMap | null;
  readonly depth: number;
  readonly definitionsFile: boolean;
  readonly tree: Tree;
  private textCache: string | null = null;
  private languageCache: QuoteFamily | null = null;
  private siunitxCache: SiunitxOptions | null = null;
  private germanCache: boolean | null = null;
  private todayCache: string | null = null;
  private acronymCache: Map<string, Acronym> | null = null;
  footnotes = 0;
  bodyDepth = 0;
  quoteDepth = 0;
  readonly usedAcronyms = new Set<string>();
  readonly consumed = new Set<number>();
  readonly leftAsSource: Range[] = [];
  // The lists around the walk: items the block layer doesn't mark get their marker here.
  private readonly lists: { name: string; count: number; template: string | null; lines: boolean }[] = [];
  readonly hiddenBranches: Range[] = [];
  readonly trackers: Tracker[] = [];

  constructor(
    readonly state: EditorState,
    options: VisualBuildOptions,
  ) {
    this.doc = state.doc;
    this.claim = options.claim ?? null;
    this.scope = options.scope ?? null;
    this.definitions = options.definitions ?? null;
    this.depth = options.depth ?? 0;
    this.tree = options.tree ?? syntaxTree(state);
    this.protectedSet = mergeRanges([...(options.claimed ?? []), ...protectedRanges(state)]);
    this.definitionsFile = this.depth === 0 && isDefinitionsFile(this.text);
  }

  get text(): string {
    return (this.textCache ??= (this.state.field(documentText, false) ?? this.doc.toString()));
  }
  get language(): QuoteFamily {
    return (this.languageCache ??= documentQuoteLanguage(this.text, this.definitions ?? undefined));
  }
  get siunitx(): SiunitxOptions {
    return (this.siunitxCache ??= siunitxOptions(this.text));
  }
  get german(): boolean {
    return (this.germanCache ??= usesGermanShorthands(this.text, this.language));
  }
  get today(): string {
    return (this.todayCache ??= new Date().toLocaleDateString(dateLocales.get(this.language) ?? "en-US", {
      year: "numeric",
      month: "long",
      day: "numeric",
    }));
  }
  get acronyms(): Map<string, Acronym> {
    return (this.acronymCache ??= readAcronyms(this.text, ""));
  }

  slice(from: number, to: number): string {
    return this.doc.sliceString(from, to);
  }

  run(): VisualItem[] {
    const body = documentBody(this.state, this.tree);
    const parent = body.node ?? this.tree.topNode;
    let children = this.scope ? this.scopedChildren(parent) : null;
    if (!children) {
      children = [];
      for (let child = parent.firstChild; child; child = child.nextSibling) {
        if (body.node && (child.name === "Begin" || child.name === "End")) continue;
        children.push(child);
      }
    }
    this.sequence(children, false, children[0]?.from ?? 0, null);
    return this.items.sort((a, b) => a.from - b.from || b.to - a.to);
  }

  // The body's children that hold the scope, when only they can draw inside it: each range
  // lies within one child, and nothing the walk carries from child to child (an \ifcase's
  // hidden branches, the footnote count, acronyms used before) reaches it. Null: walk them all.
  scopedChildren(parent: SyntaxNode): SyntaxNode[] | null {
    const children: SyntaxNode[] = [];
    for (const range of this.scope!) {
      const child = parent.childAfter(range.from);
      if (!child || child.from >= range.from || child.to <= range.to || child.name === "Begin" || child.name === "End") return null;
      if (children[children.length - 1]?.from !== child.from) children.push(child);
    }
    const last = children[children.length - 1];
    if (!last) return null;
    const before = (word: string) => {
      const at = this.text.indexOf(word);
      return at >= 0 && at < last.from;
    };
    if (before("\\ifcase")) return null;
    for (const child of children) {
      const text = this.slice(child.from, child.to);
      if (text.includes("\\footnote") && before("\\footnote")) return null;
      for (const match of text.matchAll(/\\([A-Za-z]+)/g)) if (acronymUse(match[1]!)) return null;
    }
    return children;
  }

  runAround(seed: Range): { items: VisualItem[]; from: number; to: number } | null {
    if (this.definitionsFile) return null;
    const body = documentBody(this.state, this.tree);
    const parent = body.node ?? this.tree.topNode;
    let window = paragraphsAround(this.doc, seed.from, seed.to);
    let children: SyntaxNode[] = [];
    for (;;) {
      if (window.from < body.from || window.to > body.to) return null;
      children = [];
      let from = window.from;
      let to = window.to;
      // From the first child reaching past the window's start (not a walk over the whole body).
      for (let child = parent.childAfter(window.from); child && child.from < window.to; child = child.nextSibling) {
        if (body.node && (child.name === "Begin" || child.name === "End")) continue;
        if (child.to <= window.from) continue;
        children.push(child);
        // Text is cut at the window; anything else is built whole.
        if (child.name !== "Text") {
          from = Math.min(from, child.from);
          to = Math.max(to, child.to);
        }
      }
      if (from === window.from && to === window.to) break;
      window = paragraphsAround(this.doc, from, to);
    }
    this.sequence(children, false, window.from, null);
    const inside: VisualItem[] = [];
    for (const item of this.items) {
      if (item.from >= window.from && item.to <= window.to) inside.push(item);
      else if (!(item.to <= window.from && item.from < window.from) && !(item.from >= window.to && item.to > window.to)) return null;
    }
    return { items: inside.sort((a, b) => a.from - b.from || b.to - a.to), from: window.from, to: window.to };
  }

  // Emitting ------------------------------------------------------------------------------

  emit(item: VisualItem): void {
    if (this.scope && !this.scope.some((range) => item.from >= range.from && item.to <= range.to)) return;
    if (item.kind === "style") {
      const cuts = mergeRanges([...this.protectedSet, ...this.leftAsSource]);
      let at = item.from;
      for (const cut of cuts) {
        if (cut.to <= at) continue;
        if (cut.from >= item.to) break;
        if (cut.from > at) this.items.push({ ...item, from: at, to: cut.from });
        at = Math.max(at, cut.to);
      }
      if (at < item.to) this.items.push({ ...item, from: at, to: item.to });
      return;
    }
    if (rangesHit(this.protectedSet, item.from, item.to)) return;
    this.items.push(item);
  }

  hide(from: number, to: number): void {
    if (to > from) this.emit({ kind: "layout", from, to, effect: "hide", size: 0, label: "" });
  }

  trailingSpace(at: number): number {
    const text = this.slice(at, Math.min(this.doc.length, at + 200));
    const match = /^[ \t]*/.exec(text)!;
    return at + match[0].length;
  }

  // Sequences -----------------------------------------------------------------------------

  sequence(nodes: readonly SyntaxNode[], code: boolean, start: number, groupEnd: number | null): void {
    const tracker: Tracker = { groupEnd, run: null };
    this.trackers.push(tracker);
    let cursor = start;
    for (const node of nodes) {
      if (node.to <= cursor) continue;
      if (rangesCover(this.protectedSet, node.from, node.to)) continue;
      if (this.hiddenBranches.some((range) => node.from >= range.from && node.to <= range.to)) continue;
      switch (node.name) {
        case "Text":
          this.textRun(Math.max(node.from, cursor), node.to, code);
          break;
        case "Special":
          if (this.slice(node.from, node.to) === "~") this.emit({ kind: "glyph", from: node.from, to: node.to, text: "\u00a0", word: false });
          break;
        case "Comment":
          this.comment(node);
          break;
        case "InlineMath":
        case "DisplayMath":
          this.math(node);
          break;
        case "Environment":
          this.environment(node);
          break;
        case "VerbatimEnvironment":
          if (/^\\begin\s*\{comment\}/.test(this.slice(node.from, node.from + 24))) this.hide(node.from, node.to);
          else this.leftAsSource.push({ from: node.from, to: node.to });
          break;
        case "VerbCommand": {
          const text = this.slice(node.from, node.to);
          const match = /^\\(?:verb|lstinline|mintinline)\*?(?:\{[^}\n]*\})?[^\n]/.exec(text);
          if (match && text.length >= match[0].length + 1) {
            this.emit({ kind: "wrap", from: node.from, to: node.to, contentFrom: node.from + match[0].length, contentTo: node.to - 1, style: "mono", level: null, option: null });
          }
          break;
        }
        case "Group":
          this.group(node, code);
          break;
        case "Command":
          cursor = Math.max(cursor, this.command(node, code));
          break;
      }
    }
    this.trackers.pop();
    this.closeRun(tracker);
  }

  closeRun(tracker: Tracker, at?: number): void {
    const run = tracker.run;
    if (!run) return;
    const to = at ?? run.to;
    if (to > run.from) this.emit({ kind: "style", from: run.from, to, style: run.style });
    tracker.run = null;
  }

  paragraphEnd(at: number): number {
    let line = this.doc.lineAt(at);
    while (line.number < this.doc.lines) {
      const next = this.doc.line(line.number + 1);
      if (next.text.trim() === "") break;
      line = next;
    }
    return line.to;
  }

  declare(command: string, at: number, after: number): void {
    const tracker = this.trackers[this.trackers.length - 1];
    if (!tracker) return;
    let style: VisualFontState = initialVisualFontState;
    if (tracker.run && at <= tracker.run.to) {
      style = tracker.run.style;
      this.closeRun(tracker, at);
    } else {
      this.closeRun(tracker);
    }
    const to = tracker.groupEnd ?? this.paragraphEnd(after);
    tracker.run = { from: after, to: Math.max(after, to), style: applyDeclaration(style, command) };
  }

  textRun(from: number, to: number, code: boolean): void {
    const text = this.slice(from, to);
    for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) {
      if (joinsNextLine(this.state, from + i)) this.emit({ kind: "glyph", from: from + i, to: from + i + 1, text: " ", word: false });
    }
    if (code) return;
    const german: Range[] = [];
    if (text.includes('"') && this.german) {
      for (let i = 0; i < text.length; i++) {
        if (text[i] !== '"') continue;
        const found = germanShorthandAt(text, i);
        if (!found) continue;
        german.push({ from: from + i, to: from + i + found.length });
        this.emit({ kind: "glyph", from: from + i, to: from + i + found.length, text: found.text, word: false });
        i += found.length - 1;
      }
    }
    if (!/[-`']/.test(text)) return;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (c !== "-" && c !== "`" && c !== "'") continue;
      const found = ligatureAt(text, i);
      if (!found) continue;
      const at = from + i;
      if (!german.some((range) => range.from < at + found.length && range.to > at)) {
        this.emit({ kind: "glyph", from: at, to: at + found.length, text: found.text, word: false });
      }
      i += found.length - 1;
    }
  }

  comment(node: SyntaxNode): void {
    const text = this.slice(node.from + 1, node.to).trim();
    const line = this.doc.lineAt(node.from);
    const alone = this.slice(line.from, node.from).trim() === "";
    if (/[\p{L}\p{N}]/u.test(text)) this.emit({ kind: "comment", from: node.from, to: node.to, text, line: alone });
    else if (alone) this.emit({ kind: "comment", from: node.from, to: node.to, text: "", line: true });
    else this.emit({ kind: "glyph", from: node.from, to: node.to, text: "", word: false });
  }

  math(node: SyntaxNode): void {
    if (this.claim?.(this.state, node)) return;
    const first = node.firstChild;
    const last = node.lastChild;
    const delimiters = ["MathShift", "DisplayShift", "MathOpen", "MathClose"];
    if (!first || !delimiters.includes(first.name)) return;
    // A formula that a blank line cut off keeps its content to the node end, blank line
    // included, so the decorations can show it and what follows as unclosed.
    const cut = node.name === "InlineMath" && (!last || first === last || !delimiters.includes(last.name)) ? /^\n[^\S\n]*\n/.exec(this.slice(node.to, node.to + 200)) : null;
    const unclosed = cut !== null;
    if (!unclosed && (!last || first === last || !delimiters.includes(last.name))) return;
    const contentTo = unclosed ? node.to + cut[0].length : last!.from;
    const raw = this.slice(first.to, contentTo);
    const { latex, label } = stripEquationLabel(raw);
    const result = siunitxInMath(latex, this.siunitx);
    if (result === "" && !(node.name === "InlineMath" && !raw.includes("\n"))) return;
    this.emit({ kind: "math", from: node.from, to: unclosed ? contentTo : node.to, contentFrom: first.to, contentTo, latex: result, display: node.name === "DisplayMath", label });
  }

  environment(node: SyntaxNode): void {
    const begin = environmentBegin(node);
    const name = begin ? environmentName(this.state, node) : null;
    if (!begin || !name) return;
    const end = environmentEnd(node);
    const inner: SyntaxNode[] = [];
    for (let child = begin.nextSibling; child && child !== end; child = child.nextSibling) inner.push(child);
    if (name === "document") {
      this.sequence(inner, false, begin.to, null);
      return;
    }
    const bare = name.replace(/\*$/, "");
    if (mathEnvironments.has(bare)) {
      if (this.claim?.(this.state, node) || !end) return;
      const { latex, label } = stripEquationLabel(this.slice(begin.to, end.from));
      const body = siunitxInMath(latex, this.siunitx);
      if (body === "") return;
      const wrapper = mathEnvironments.get(bare);
      const formula = wrapper ? `\\begin{${wrapper}}${body}\\end{${wrapper}}` : body;
      this.emit({ kind: "math", from: node.from, to: node.to, contentFrom: begin.to, contentTo: end.from, latex: formula, display: true, label: name.endsWith("*") ? null : label });
      return;
    }
    if (sourceKeptEnvironments.has(name)) {
      this.leftAsSource.push({ from: node.from, to: node.to });
      return;
    }
    if (hiddenEnvironments.has(bare)) {
      this.hide(node.from, node.to);
      return;
    }
    const args = this.readArguments(begin, 1, 2);
    let headEnd = args.end;
    // A slide's title argument is its heading: hidden with the rest of the head, the slides ran
    // together with nothing to tell one from the next.
    const title = bare === "frame" ? args.braces[0] : undefined;
    if (title && title.inner.to > title.inner.from) {
      this.emit({ kind: "wrap", from: node.from, to: headEnd, contentFrom: title.inner.from, contentTo: title.inner.to, style: "plain", level: frameTitleLevel, option: null });
      this.children(title, false);
      this.sequence(inner, false, headEnd, end ? end.from : node.to);
      if (end) this.hide(end.from, end.to);
      return;
    }
    if (bare === "acronym" && args.order.length === 0) {
      const option = /^[^\S\n]*\[[^\]\n]*\]/.exec(this.slice(headEnd, headEnd + 80));
      if (option) headEnd += option[0].length;
    }
    this.hide(node.from, headEnd);
    const list = listEnvironments.has(name);
    if (list) {
      // The block layer marks the items of a list whose \begin and \end stand on lines of their own.
      const beginLine = this.doc.lineAt(node.from);
      const lines = this.slice(beginLine.from, node.from).trim() === "" && !!end && this.doc.lineAt(end.from).number > beginLine.number;
      this.lists.push({ name, count: 0, template: labelTemplate(args.optionals[0] ? this.slice(args.optionals[0].from, args.optionals[0].to) : undefined), lines });
    }
    this.sequence(inner, false, headEnd, end ? end.from : node.to);
    if (list) this.lists.pop();
    if (end) this.hide(end.from, end.to);
  }

  // An `\item` with text before it on its line, or in a list written on one line: the block
  // layer marks only items that open their line, so the marker is drawn here.
  item(node: SyntaxNode): number {
    const list = this.lists[this.lists.length - 1];
    if (!list) return node.to;
    list.count++;
    const line = this.doc.lineAt(node.from);
    if (list.lines && this.slice(line.from, node.from).trim() === "") return node.to;
    const args = this.readArguments(node, 1, 0);
    const term = args.optionals[0];
    const level = this.lists.filter((open) => open.name === list.name).length - 1;
    const marker = term ? this.slice(term.from, term.to).trim() : listMarker(list.name, level, list.count, list.template);
    const end = this.trailingSpace(args.end);
    if (!marker) {
      this.hide(node.from, end);
      return end;
    }
    const text = `${marker} `;
    this.emit({ kind: "render", from: node.from, to: end, nodes: term ? [{ type: "styled", style: "bold", children: [{ type: "text", text }] }] : [{ type: "text", text }], variant: "inline" });
    return end;
  }

  group(node: SyntaxNode, code: boolean): void {
    const content = groupContent(node);
    const children: SyntaxNode[] = [];
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.name !== "{" && child.name !== "}") children.push(child);
    }
    if (!content) {
      this.sequence(children, code, node.from + 1, null);
      return;
    }
    const first = children[0];
    if (first && first.name === "Command" && first.from === content.from) {
      const style = declarationStyles.get(this.slice(first.from + 1, first.to));
      if (style) {
        const contentFrom = this.trailingSpace(first.to);
        this.emit({ kind: "wrap", from: node.from, to: node.to, contentFrom: Math.min(contentFrom, content.to), contentTo: content.to, style, level: null, option: null });
        this.sequence(children.slice(1), code || style === "mono", contentFrom, content.to);
        return;
      }
    }
    this.emit({ kind: "wrap", from: node.from, to: node.to, contentFrom: content.from, contentTo: content.to, style: "plain", level: null, option: null });
    this.sequence(children, code, content.from, content.to);
  }

  // Arguments -----------------------------------------------------------------------------

  readArguments(after: SyntaxNode, maxOptionals: number, maxBraces: number): ArgumentRead {
    const read: ArgumentRead = { optionals: [], braces: [], order: [], overlay: null, end: after.to };
    let node = after.nextSibling;
    let pos = after.to;
    if (after.name === "Command" && node && node.name === "Text" && node.from === pos) {
      const overlay = overlaySpec.exec(this.slice(pos, Math.min(node.to, pos + 80)));
      if (overlay) {
        read.overlay = { from: pos + 1, to: pos + overlay[0].length - 1 };
        pos += overlay[0].length;
        if (pos >= node.to) node = node.nextSibling;
      }
    }
    while (node && (read.optionals.length < maxOptionals || read.braces.length < maxBraces)) {
      if (node.to <= pos) {
        node = node.nextSibling;
        continue;
      }
      if (node.name === "Group" && node.from === pos && read.braces.length < maxBraces) {
        const inner = groupContent(node);
        if (!inner) break;
        read.braces.push({ node, inner });
        read.order.push("b");
        pos = node.to;
        node = node.nextSibling;
        continue;
      }
      if (node.name === "Text" && read.braces.length === 0 && read.optionals.length < maxOptionals && node.from <= pos && this.slice(pos, pos + 1) === "[") {
        const close = this.optionalEnd(node, pos);
        if (close < 0) break;
        read.optionals.push({ from: pos + 1, to: close });
        read.order.push("o");
        pos = close + 1;
        const holder = this.nodeHolding(node, pos);
        if (!holder) break;
        node = holder;
        continue;
      }
      break;
    }
    read.end = pos;
    return read;
  }

  // The sibling (from `node` on) that holds position `pos`, or the one starting there.
  nodeHolding(node: SyntaxNode, pos: number): SyntaxNode | null {
    let current: SyntaxNode | null = node;
    while (current && current.to <= pos) current = current.nextSibling;
    return current;
  }

  optionalEnd(textNode: SyntaxNode, open: number): number {
    let node: SyntaxNode | null = textNode;
    let from = open + 1;
    for (let step = 0; node && step <= 24; step++) {
      if (node.name === "Comment") return -1;
      if (node.name === "Text") {
        const text = this.slice(Math.max(from, node.from), node.to);
        const close = text.indexOf("]");
        const newline = text.indexOf("\n");
        if (newline >= 0 && (close < 0 || newline < close)) return -1;
        if (close >= 0) return Math.max(from, node.from) + close;
      }
      node = node.nextSibling;
      from = node?.from ?? from;
    }
    return -1;
  }

  argText(range: Range): string {
    return this.slice(range.from, range.to);
  }

  // Commands ------------------------------------------------------------------------------

  chip(node: SyntaxNode): number {
    const args = this.readArguments(node, 2, 4);
    const name = this.slice(node.from + 1, node.to);
    let detail = args.overlay ? `<${collapse(this.argText(args.overlay))}>` : "";
    let o = 0;
    let b = 0;
    for (const kind of args.order) {
      if (kind === "o") detail += `[${collapse(this.argText(args.optionals[o++]!))}]`;
      else detail += `{${collapse(this.argText(args.braces[b++]!.inner))}}`;
    }
    if (detail.length > 48) detail = "{...}";
    this.emit({ kind: "command", from: node.from, to: args.end, name, display: name.replace(/\*$/, ""), detail });
    return args.end;
  }

  children(range: { node: SyntaxNode; inner: Range }, code: boolean): void {
    const nodes: SyntaxNode[] = [];
    for (let child = range.node.firstChild; child; child = child.nextSibling) {
      if (child.name !== "{" && child.name !== "}") nodes.push(child);
    }
    this.sequence(nodes, code, range.inner.from, range.inner.to);
  }

  command(node: SyntaxNode, code: boolean): number {
    const full = this.slice(node.from + 1, node.to);
    const bare = full.replace(/\*$/, "");
    const starred = full !== bare;
    const isUser = this.definitions?.has(bare) ?? false;
    if (full === "item") return this.item(node);
    if (definitionSignatures.has(bare)) return this.definitionCommand(node, bare);
    const textStyle = !starred ? textStyleCommands.get(full) : undefined;
    if (textStyle) {
      const args = this.readArguments(node, 0, 1);
      const arg = args.braces[0];
      if (!arg) return this.chip(node);
      this.emit({ kind: "wrap", from: node.from, to: arg.node.to, contentFrom: arg.inner.from, contentTo: arg.inner.to, style: textStyle, level: null, option: null });
      this.children(arg, code || textStyle === "mono");
      return arg.node.to;
    }
    const level = bare === "frametitle" ? frameTitleLevel : visualSectionLevels.get(bare);
    if (level !== undefined) {
      const args = this.readArguments(node, 1, 1);
      const arg = args.braces[0];
      if (!arg || args.order[args.order.length - 1] !== "b") return this.chip(node);
      const optional = args.optionals[0];
      this.emit({
        kind: "wrap", from: node.from, to: arg.node.to, contentFrom: arg.inner.from, contentTo: arg.inner.to, style: "plain", level,
        option: optional ? { from: optional.from - 1, to: optional.to + 1 } : null,
      });
      this.children(arg, code);
      return arg.node.to;
    }
    if (citationCommands.has(bare)) {
      const args = this.readArguments(node, 2, 1);
      const arg = args.braces[0];
      const keys = arg ? splitList(this.argText(arg.inner)) : [];
      if (!arg || keys.length === 0) return this.chip(node);
      this.emit({ kind: "cite", from: node.from, to: arg.node.to, contentFrom: arg.inner.from, contentTo: arg.inner.to, command: full, keys, notes: args.optionals });
      return arg.node.to;
    }
    if (referenceCommands.has(bare)) {
      const args = this.readArguments(node, 0, 1);
      const arg = args.braces[0];
      const labels = arg ? splitList(this.argText(arg.inner)) : [];
      if (!arg || labels.length === 0) return this.chip(node);
      this.emit({ kind: "ref", from: node.from, to: arg.node.to, contentFrom: arg.inner.from, contentTo: arg.inner.to, command: full, labels });
      return arg.node.to;
    }
    if (bare === "footnote" || (bare === "footnotetext" && !isUser)) {
      const args = this.readArguments(node, 1, 1);
      const arg = args.braces[0];
      if (!arg) return this.chip(node);
      const number = bare === "footnote" ? ++this.footnotes : Math.max(1, this.footnotes);
      this.emit({ kind: "footnote", from: node.from, to: arg.node.to, contentFrom: arg.inner.from, contentTo: arg.inner.to, number });
      return arg.node.to;
    }
    if (bare === "footnotemark" && !isUser) {
      const args = this.readArguments(node, 1, 0);
      let end = args.end;
      if (this.slice(end, end + 2) === "{}") end += 2;
      const optional = args.optionals[0];
      const mark = optional ? this.argText(optional).trim() : String(++this.footnotes);
      this.emit({ kind: "render", from: node.from, to: end, nodes: [{ type: "styled", style: "superscript", children: [{ type: "text", text: mark }] }], variant: "inline" });
      return end;
    }
    if (full === "label") {
      const args = this.readArguments(node, 0, 1);
      const arg = args.braces[0];
      if (!arg) return this.chip(node);
      this.emit({ kind: "label", from: node.from, to: arg.node.to, name: this.argText(arg.inner).trim() });
      return arg.node.to;
    }
    if (!isUser) {
      const special = this.special(node, full, bare, starred, code);
      if (special !== null) return special;
    }
    const accent = accentMarks.has(full) ? this.accent(node, full) : null;
    if (accent !== null) return accent;
    if (full === "newblock") {
      const end = this.trailingSpace(node.to);
      this.emit({ kind: "glyph", from: node.from, to: end, text: "", word: false });
      return end;
    }
    const symbol = full === "today" && !isUser ? this.today : textSymbols.get(full);
    if (symbol !== undefined) {
      const next = node.nextSibling;
      if (next && next.name === "Group" && next.from === node.to && next.to - next.from === 2 && this.slice(next.from, next.to) === "{}") {
        this.emit({ kind: "glyph", from: node.from, to: next.to, text: symbol, word: false });
        return next.to;
      }
      if (/^[A-Za-z@]*[A-Za-z][A-Za-z@]*$/.test(full)) {
        const end = next && next.name === "Text" && next.from === node.to ? this.trailingSpace(node.to) : node.to;
        this.emit({ kind: "glyph", from: node.from, to: end, text: symbol, word: true });
        return end;
      }
      this.emit({ kind: "glyph", from: node.from, to: node.to, text: symbol, word: false });
      return node.to;
    }
    const layout = this.layout(node, full, bare);
    if (layout !== null) return layout;
    if (isUser && this.bodyDepth === 0) {
      const user = this.userMacro(node, this.definitions!.get(bare)!);
      if (user !== null) return user;
    }
    const wrapped = wrapperCommands.get(bare);
    if (wrapped !== undefined) {
      const args = this.readArguments(node, 2, wrapped);
      const arg = args.braces[wrapped - 1];
      if (arg && args.order[args.order.length - 1] === "b") {
        this.emit({ kind: "wrap", from: node.from, to: arg.node.to, contentFrom: arg.inner.from, contentTo: arg.inner.to, style: "plain", level: null, option: null });
        this.children(arg, code);
        return arg.node.to;
      }
    }
    return this.chip(node);
  }

  accent(node: SyntaxNode, name: string): number | null {
    const next = node.nextSibling;
    if (next && next.name === "Group" && next.from === node.to) {
      const inner = groupContent(next);
      const letter = inner ? this.argText(inner).trim() : "";
      const text = accentedLetter(name, letter, "visual");
      if (text) {
        this.emit({ kind: "glyph", from: node.from, to: next.to, text, word: false });
        return next.to;
      }
      return null;
    }
    if (/[A-Za-z]/.test(name) || !next || next.name !== "Text" || next.from !== node.to) return null;
    const letter = [...this.slice(next.from, Math.min(next.to, next.from + 2))][0] ?? "";
    const text = accentedLetter(name, letter, "visual");
    if (!text) return null;
    this.emit({ kind: "glyph", from: node.from, to: next.from + letter.length, text, word: false });
    return next.from + letter.length;
  }

  fragment(range: Range): RenderNode[] {
    return renderFragment(this.argText(range), this.definitions, this.depth + 1);
  }

  special(node: SyntaxNode, full: string, bare: string, starred: boolean, code: boolean): number | null {
    const count = siunitxCommands.get(bare);
    if (count !== undefined && !starred) {
      const args = this.readArguments(node, 1, count);
      if (args.braces.length !== count) return null;
      const text = formatSiunitx(bare, args.braces.map((arg) => this.argText(arg.inner)), this.siunitx);
      if (text === null) return null;
      this.emit({ kind: "render", from: node.from, to: args.end, nodes: [{ type: "text", text }], variant: "inline" });
      return args.end;
    }
    if (bare === "url" || bare === "nolinkurl") {
      const args = this.readArguments(node, 0, 1);
      const arg = args.braces[0];
      if (!arg) return null;
      const url = this.argText(arg.inner).trim();
      this.emit({ kind: "render", from: node.from, to: args.end, nodes: [{ type: "link", url, children: [{ type: "text", text: urlText(url) }] }], variant: "inline" });
      return args.end;
    }
    if (bare === "texorpdfstring") {
      const args = this.readArguments(node, 0, 2);
      if (args.braces.length !== 2) return null;
      const first = args.braces[0]!;
      this.emit({ kind: "wrap", from: node.from, to: args.end, contentFrom: first.inner.from, contentTo: first.inner.to, style: "plain", level: null, option: null });
      this.children(first, code);
      return args.end;
    }
    if (bare === "href") {
      const args = this.readArguments(node, 1, 2);
      if (args.braces.length !== 2) return null;
      const url = this.argText(args.braces[0]!.inner).trim();
      const children = this.fragment(args.braces[1]!.inner);
      this.emit({
        kind: "render", from: node.from, to: args.end, variant: "inline",
        nodes: [{ type: "link", url, children: children.length > 0 ? children : [{ type: "text", text: urlText(url) }] }],
      });
      return args.end;
    }
    const use = acronymUse(full);
    if (use) {
      const args = this.readArguments(node, 1, 1);
      const arg = args.braces[0];
      if (!arg) return null;
      const key = this.argText(arg.inner).trim();
      const first = !this.usedAcronyms.has(key);
      if (countsAsFirstUse(use)) this.usedAcronyms.add(key);
      this.emit({ kind: "render", from: node.from, to: args.end, variant: "inline", nodes: [{ type: "acronym", key, use, first, local: this.acronyms.get(key) ?? null }] });
      return args.end;
    }
    if (bare === "enquote") {
      const args = this.readArguments(node, 0, 1);
      const arg = args.braces[0];
      if (!arg) return null;
      const [open, close] = quotePair(this.language, this.quoteDepth);
      this.emit({ kind: "glyph", from: node.from, to: arg.inner.from, text: open, word: false });
      this.quoteDepth++;
      this.children(arg, code);
      this.quoteDepth--;
      this.emit({ kind: "glyph", from: arg.inner.to, to: arg.node.to, text: close, word: false });
      return arg.node.to;
    }
    if (bare === "nomenclature" || bare === "acro") {
      const base = node.to;
      const reading = readSignature(this.slice(base, Math.min(this.doc.length, base + 4000)), bare === "acro" ? "gOg" : "Ogg");
      const braces = reading.parts.filter((part) => part.kind === "g");
      if (!reading.complete || braces.length !== 2) return null;
      const inner = (part: { from: number; to: number }) => ({ from: base + part.from + 1, to: base + part.to - 1 });
      const option = reading.parts.find((part) => part.kind === "O");
      const key: RenderNode[] =
        bare === "acro"
          ? [{ type: "text", text: latexPlainText(this.argText(inner(option ?? braces[0]!))) }]
          : this.fragment(inner(braces[0]!));
      const rest = this.fragment(inner(braces[1]!));
      const nodes: RenderNode[] = [{ type: "key", width: "symbol", children: key }];
      appendNodes(nodes, [{ type: "text", text: " " }, ...rest]);
      this.emit({ kind: "render", from: node.from, to: base + reading.end, nodes, variant: "row" });
      return base + reading.end;
    }
    return null;
  }

  lengthAfter(node: SyntaxNode): { points: number | null; end: number } {
    const next = node.nextSibling;
    if (next && next.name === "Group" && next.from === node.to) {
      const inner = groupContent(next);
      return { points: inner ? lengthToPoints(this.argText(inner)) : null, end: next.to };
    }
    const match = verticalLength.exec(this.slice(node.to, node.to + 60));
    if (match) return { points: lengthToPoints(match[1]!), end: node.to + match[0].length };
    return { points: null, end: node.to };
  }

  layout(node: SyntaxNode, full: string, bare: string): number | null {
    const emit = (effect: VisualItem & { kind: "layout" }) => this.emit(effect);
    if (horizontalFills.has(full)) {
      const end = this.trailingSpace(node.to);
      emit({ kind: "layout", from: node.from, to: end, effect: "hfill", size: 0, label: "" });
      return end;
    }
    if (isFontDeclaration(full)) {
      const end = this.trailingSpace(node.to);
      this.hide(node.from, end);
      this.declare(full, node.from, end);
      return end;
    }
    if (lineBreakCommands.has(bare)) {
      let end = node.to;
      if (this.slice(end, end + 1) === "*" && !full.endsWith("*")) end++;
      let extra = 0;
      if (bare === "\\") {
        const match = /^[^\S\n]*\[([^\]\n]*)\]/.exec(this.slice(end, end + 40));
        if (match) {
          extra = verticalSpaceEm(lengthToPoints(match[1]!) ?? 0);
          end += match[0].length;
        }
      }
      const line = this.doc.lineAt(node.from);
      const rest = this.slice(end, line.to);
      if (/^\s*(?:%.*)?$/.test(rest)) {
        if (/^\s*(?:\\\\\s*)*$/.test(this.slice(line.from, node.from))) emit({ kind: "layout", from: node.from, to: end, effect: "space", size: 1.2 + extra, label: "" });
        else if (extra > 0) emit({ kind: "layout", from: node.from, to: end, effect: "space", size: extra, label: "" });
        else this.hide(node.from, end);
        return end;
      }
      const after = this.trailingSpace(end);
      emit({ kind: "layout", from: node.from, to: after, effect: "break", size: extra, label: "" });
      return after;
    }
    if (verticalSpaceCommands.has(bare)) {
      const length = this.lengthAfter(node);
      emit({ kind: "layout", from: node.from, to: length.end, effect: "space", size: verticalSpaceEm(length.points ?? 12), label: "" });
      return length.end;
    }
    const skip = namedSkips.get(bare);
    if (skip !== undefined) {
      const end = this.trailingSpace(node.to);
      emit({ kind: "layout", from: node.from, to: end, effect: "space", size: verticalSpaceEm(lengthToPoints(skip) ?? 0), label: "" });
      return end;
    }
    if (verticalFills.has(bare)) {
      const end = this.trailingSpace(node.to);
      emit({ kind: "layout", from: node.from, to: end, effect: "fill", size: 2, label: "" });
      return end;
    }
    if (pageBreakCommands.has(bare)) {
      let end = node.to;
      const option = /^\[[^\]\n]*\]/.exec(this.slice(end, end + 12));
      if (option) end += option[0].length;
      end = this.trailingSpace(end);
      emit({ kind: "layout", from: node.from, to: end, effect: "page", size: 0, label: "Page break" });
      return end;
    }
    if (bare === "hspace" || bare === "hskip") {
      const length = this.lengthAfter(node);
      const width = Math.min(4, horizontalSpaceEm(length.points ?? 0));
      if (width > 0) {
        emit({ kind: "layout", from: node.from, to: length.end, effect: "hspace", size: width, label: "" });
        return length.end;
      }
      const end = this.trailingSpace(length.end);
      this.hide(node.from, end);
      return end;
    }
    if (bare === "rule") {
      const args = this.readArguments(node, 1, 2);
      const width = args.braces[0] ? horizontalSpaceEm(lengthToPoints(this.argText(args.braces[0].inner)) ?? 0) : 0;
      if (width > 0) emit({ kind: "layout", from: node.from, to: args.end, effect: "rule", size: width, label: "" });
      else this.hide(node.from, args.end);
      return args.end;
    }
    if (bare === "ifcase") return this.caseSelection(node);
    if (bare === "ifthenelse") return this.conditionSelection(node);
    if (conditionalCommands.has(bare)) {
      const end = this.trailingSpace(node.to);
      if ((bare === "or" || bare === "else") && !this.consumed.has(node.from)) {
        emit({ kind: "layout", from: node.from, to: end, effect: "separator", size: 0, label: bare });
      } else if (!this.consumed.has(node.from)) {
        this.hide(node.from, end);
      }
      return end;
    }
    if (alignmentCommands.has(bare) || paragraphCommands.has(bare)) {
      const end = this.trailingSpace(node.to);
      this.hide(node.from, end);
      return end;
    }
    if (ignoredCommands.has(bare) || slideMarkupArity.has(bare)) {
      const count = ignoredCommandArity.get(bare) ?? slideMarkupArity.get(bare) ?? 0;
      const args = this.readArguments(node, 1, count);
      const end = count === 0 || args.braces.length === count ? this.trailingSpace(args.end) : args.end;
      this.hide(node.from, end);
      return end;
    }
    return null;
  }

  expandNumber(text: string): number | null {
    const expanded = (this.definitions ? expandMacros(text, this.definitions) : text).trim();
    return /^-?\d+$/.test(expanded) ? Number(expanded) : null;
  }

  caseSelection(node: SyntaxNode): number {
    let selector = node.nextSibling;
    while (selector && selector.name === "Text" && this.slice(selector.from, selector.to).trim() === "") selector = selector.nextSibling;
    let number: number | null = null;
    let selectorEnd = node.to;
    if (selector?.name === "Command") {
      number = this.expandNumber(this.slice(selector.from, selector.to));
      selectorEnd = selector.to;
    } else if (selector?.name === "Text") {
      const match = /^\s*(-?\d+)/.exec(this.slice(selector.from, selector.to));
      if (match) {
        number = Number(match[1]);
        selectorEnd = selector.from + match[0].length;
      }
    }
    const separators: { at: number; end: number; otherwise: boolean }[] = [];
    let fi: SyntaxNode | null = null;
    let nesting = 0;
    for (let sibling = selector?.nextSibling ?? null; sibling; sibling = sibling.nextSibling) {
      if (sibling.name !== "Command") continue;
      const name = this.slice(sibling.from + 1, sibling.to);
      if (name === "fi") {
        if (nesting === 0) {
          fi = sibling;
          break;
        }
        nesting--;
      } else if (/^if[A-Za-z]*$/.test(name) && name !== "ifthenelse") {
        nesting++;
      } else if ((name === "or" || name === "else") && nesting === 0) {
        separators.push({ at: sibling.from, end: this.trailingSpace(sibling.to), otherwise: name === "else" });
      }
    }
    const headEnd = number === null ? this.trailingSpace(Math.max(selectorEnd, node.to)) : this.trailingSpace(selectorEnd);
    this.hide(node.from, headEnd);
    if (!fi || number === null) return headEnd;
    const branches: { from: number; to: number; otherwise: boolean }[] = [];
    let from = headEnd;
    let otherwise = false;
    for (const separator of separators) {
      branches.push({ from, to: separator.at, otherwise });
      this.consumed.add(separator.at);
      this.hide(separator.at, separator.end);
      from = separator.end;
      otherwise = separator.otherwise;
    }
    branches.push({ from, to: fi.from, otherwise });
    const numbered = branches.filter((branch) => !branch.otherwise);
    const chosen = number >= 0 && number < numbered.length ? numbered[number] : branches.find((branch) => branch.otherwise);
    for (const branch of branches) {
      if (branch === chosen || branch.to <= branch.from) continue;
      this.hiddenBranches.push(branch);
      this.hide(branch.from, branch.to);
    }
    this.consumed.add(fi.from);
    this.hide(fi.from, this.trailingSpace(fi.to));
    return headEnd;
  }

  conditionSelection(node: SyntaxNode): number {
    const groups: { node: SyntaxNode; inner: Range }[] = [];
    for (let sibling = node.nextSibling; sibling && groups.length < 3; sibling = sibling.nextSibling) {
      if (sibling.name === "Text" && this.slice(sibling.from, sibling.to).trim() === "") continue;
      const inner = sibling.name === "Group" ? groupContent(sibling) : null;
      if (!inner) break;
      groups.push({ node: sibling, inner });
    }
    if (groups.length < 3) {
      const end = this.trailingSpace(node.to);
      this.hide(node.from, end);
      return end;
    }
    const [condition, yes, no] = groups as [(typeof groups)[0], (typeof groups)[0], (typeof groups)[0]];
    const decided = this.decide(this.argText(condition.inner));
    if (decided !== null) {
      const chosen = decided ? yes : no;
      const other = decided ? no : yes;
      this.hiddenBranches.push({ from: other.node.from, to: other.node.to });
      this.hide(node.from, chosen.inner.from);
      this.children(chosen, false);
      this.hide(chosen.inner.to, no.node.to);
      return no.node.to;
    }
    this.hide(node.from, yes.inner.from);
    this.children(yes, false);
    this.emit({ kind: "layout", from: yes.inner.to, to: no.inner.from, effect: "separator", size: 0, label: "else" });
    this.children(no, false);
    this.hide(no.inner.to, no.node.to);
    return no.node.to;
  }

  decide(condition: string): boolean | null {
    const expand = (text: string) => (this.definitions ? expandMacros(text, this.definitions) : text).trim();
    const equal = /^\s*\\equal\s*\{([^{}]*)\}\s*\{([^{}]*)\}\s*$/.exec(condition);
    if (equal) return expand(equal[1]!) === expand(equal[2]!);
    const compare = /^\s*([^<>=]+?)\s*([<>=])\s*([^<>=]+?)\s*$/.exec(condition.replace(/\\(?:value|lengthtest)\b/g, ""));
    if (!compare) return null;
    const left = Number.parseInt(expand(compare[1]!.replace(/[{}]/g, "")), 10);
    const right = Number.parseInt(expand(compare[3]!.replace(/[{}]/g, "")), 10);
    if (Number.isNaN(left) || Number.isNaN(right)) return null;
    return compare[2] === "<" ? left < right : compare[2] === ">" ? left > right : left === right;
  }

  definitionCommand(node: SyntaxNode, bare: string): number {
    const base = node.to;
    const reading = readSignature(this.slice(base, Math.min(this.doc.length, base + 20000)), definitionSignatures.get(bare)!);
    const braces = reading.parts.filter((part) => part.kind === "g");
    const command = reading.parts.find((part) => part.kind === "c" || part.kind === "g");
    const line = this.doc.lineAt(node.from);
    if (
      this.definitionsFile &&
      macroDefinitionCommands.has(bare) &&
      reading.complete &&
      braces.length >= 1 &&
      command &&
      this.slice(line.from, node.from).trim() === ""
    ) {
      const body = braces[braces.length - 1]!;
      const commandPart = reading.parts[0]!;
      const name = this.slice(base + commandPart.from, base + commandPart.to).replace(/^\{|\}$/g, "").trim().replace(/^\\/, "");
      const bodyFrom = base + body.from;
      const bodyTo = base + body.to;
      this.emit({ kind: "render", from: node.from, to: bodyFrom + 1, variant: "row", nodes: [{ type: "key", width: "name", children: [{ type: "text", text: name }] }] });
      const optional = reading.parts.some((part) => part.kind === "O");
      const parameters = reading.parts.find((part) => part.kind === "p");
      const bodyText = this.slice(bodyFrom + 1, bodyTo - 1);
      if (!optional && (!parameters || parameters.to === parameters.from) && !bodyText.includes("#")) {
        const group = this.nodeAt(bodyFrom, node);
        if (group) {
          this.bodyDepth++;
          this.children(group, false);
          this.bodyDepth--;
        }
      }
      if (bodyText.trim() === "") this.emit({ kind: "hint", from: bodyTo - 1, to: bodyTo - 1, text: "empty" });
      this.hide(bodyTo - 1, bodyTo);
      return base + reading.end;
    }
    const end = this.trailingSpace(base + reading.end);
    this.hide(node.from, end);
    return end;
  }

  // The brace group sibling after `after` that starts at `from`.
  nodeAt(from: number, after: SyntaxNode): { node: SyntaxNode; inner: Range } | null {
    for (let sibling = after.nextSibling; sibling; sibling = sibling.nextSibling) {
      if (sibling.from > from) return null;
      if (sibling.from === from && sibling.name === "Group") {
        const inner = groupContent(sibling);
        return inner ? { node: sibling, inner } : null;
      }
    }
    return null;
  }

  userMacro(node: SyntaxNode, definition: MacroDefinition): number | null {
    const definitions = this.definitions!;
    const expanded = expandMacros(definition.body, definitions);
    const kind = classifyMacro(expanded);
    const readCall = () => this.readArguments(node, definition.optional !== undefined ? 1 : 0, definition.arity - (definition.optional !== undefined ? 1 : 0));
    if (kind === "citation" || kind === "reference") {
      const args = readCall();
      const values: Range[] = [];
      let o = 0;
      let b = 0;
      if (definition.optional !== undefined) values.push(args.optionals[o++] ?? { from: -1, to: -1 });
      while (b < args.braces.length) values.push(args.braces[b++]!.inner);
      const match = macroCallKinds.exec(expanded);
      const parameter = match ? /^\s*#(\d)\s*$/.exec(match[3]!) : null;
      const argument = parameter ? values[Number(parameter[1]) - 1] : undefined;
      const entries = argument && argument.from >= 0 ? splitList(this.argText(argument)) : [];
      if (match && argument && entries.length > 0) {
        if (kind === "reference") {
          this.emit({ kind: "ref", from: node.from, to: args.end, contentFrom: argument.from, contentTo: argument.to, command: match[1]!, labels: entries, definition });
          return args.end;
        }
        const brackets = [...match[2]!.matchAll(/\[([^[\]]*)\]/g)].map((found) => found[1]!);
        const noteOf = (text: string) => {
          const param = /^\s*#(\d)\s*$/.exec(text);
          if (!param) return { literal: latexPlainText(text), range: null as Range | null };
          const range = values[Number(param[1]) - 1];
          return { literal: range && range.from >= 0 ? latexPlainText(this.argText(range)) : "", range: range && range.from >= 0 ? range : null };
        };
        const prenote = brackets.length >= 2 ? noteOf(brackets[0]!).literal : "";
        const last = brackets.length > 0 ? noteOf(brackets[brackets.length - 1]!) : null;
        const notes = last && last.range && /^\s*#\d\s*$/.test(brackets[brackets.length - 1]!) && this.argText(last.range).trim() !== "" ? [last.range] : [];
        this.emit({
          kind: "cite", from: node.from, to: args.end, contentFrom: argument.from, contentTo: argument.to, command: definition.name, keys: entries, notes,
          format: match[1]!, prenote, definition,
        });
        return args.end;
      }
    }
    if (definition.arity === 0) {
      if (kind !== "text" && commandsOnlyBody.test(expanded)) {
        const names = [...expanded.matchAll(/\\([A-Za-z]+)/g)].map((found) => found[1]!);
        if (names.every((name) => isFontDeclaration(name))) {
          const end = this.trailingSpace(node.to);
          this.hide(node.from, end);
          for (const name of names) this.declare(name, node.from, end);
          return end;
        }
      }
      let end = node.to;
      if (this.slice(end, end + 2) === "{}") end += 2;
      if (kind === "text") {
        this.emit({ kind: "macro", from: node.from, to: end, name: definition.name, text: expanded, definition });
        return end;
      }
      const nodes = renderFragment(definition.body, definitions, this.depth + 1);
      const text = fragmentText(nodes);
      if (text !== null) {
        this.emit({ kind: "macro", from: node.from, to: end, name: definition.name, text: text.length > 400 ? "" : text, definition });
      } else {
        this.emit({ kind: "render", from: node.from, to: end, nodes, variant: fragmentVariant(nodes), definition });
      }
      return end;
    }
    const args = readCall();
    const optional = args.optionals[0] ? this.argText(args.optionals[0]) : undefined;
    const body = applyMacroArguments(definition, args.braces.map((arg) => this.argText(arg.inner)), optional).replace(/#\d/g, "");
    const nodes = renderFragment(body, definitions, this.depth + 1);
    this.emit({ kind: "render", from: node.from, to: args.end, nodes, variant: fragmentVariant(nodes), definition });
    return args.end;
  }
}

function appendNodes(nodes: RenderNode[], more: readonly RenderNode[]): void {
  for (const node of more) {
    const last = nodes[nodes.length - 1];
    if (node.type === "text" && last?.type === "text") nodes[nodes.length - 1] = { type: "text", text: last.text + node.text };
    else nodes.push(node);
  }
}

export type { WrapStyle };
