// Editing aids every mode installs: what kind of text a position is in, `$` pairing,
// environment names kept in step, a click below the text, and pictures dropped as figures.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { soleChange } from "../theme/changedRange";
import {
  EditorSelection,
  EditorState,
  Prec,
  StateEffect,
  StateField,
  type Extension,
  type Transaction,
  type TransactionSpec,
} from "@codemirror/state";
import { EditorView, ViewPlugin, keymap, layer, RectangleMarker } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import { environmentNameNode } from "../grammar/nodes";
import { isImageFile } from "./figures";
import { parseBudget } from "../core/parseBudget";

export type PositionContext = "text" | "comment" | "verbatim" | "math" | "argument";

const mathEnvironments = new Set(
  ["equation", "align", "alignat", "gather", "multline", "flalign", "eqnarray", "math", "displaymath", "dmath", "split", "aligned", "gathered", "cases"].flatMap(
    (name) => [name, `${name}*`],
  ),
);

const argumentCommands = new Set([
  "label", "ref", "eqref", "pageref", "autoref", "cref", "Cref", "nameref", "vref", "cite", "citep", "citet",
  "citealp", "citealt", "citeauthor", "citeyear", "parencite", "textcite", "autocite", "footcite", "nocite",
  "url", "href", "path", "includegraphics", "includesvg", "input", "include", "subfile", "bibliography",
  "bibliographystyle", "addbibresource", "usepackage", "RequirePackage", "documentclass", "newcommand",
  "renewcommand", "providecommand", "newenvironment", "renewenvironment", "DeclareMathOperator",
  "graphicspath", "hypersetup", "texttt", "lstinline", "begin", "end",
]);

const closedMath = (node: SyntaxNode) => {
  const first = node.firstChild;
  const last = node.lastChild;
  return !!first && !!last && first !== last && (last.name === "MathShift" || last.name === "DisplayShift" || last.name === "MathClose");
};

function groupCommand(state: EditorState, group: SyntaxNode): string | null {
  let node = group.prevSibling;
  while (node && node.name === "Text") {
    const text = state.doc.sliceString(node.from, node.to).trim();
    if (text !== "" && !/^\[[^\]]*\]$/.test(text)) return null;
    node = node.prevSibling;
  }
  if (!node || node.name !== "Command") return null;
  return state.doc.sliceString(node.from, node.to).replace(/^\\/, "").replace(/\*$/, "");
}

export function positionContext(state: EditorState, position: number): PositionContext {
  const tree = syntaxTree(state);
  const length = state.doc.length;
  for (let node: SyntaxNode | null = tree.resolveInner(position, -1); node; node = node.parent) {
    const name = node.name;
    if (name === "Comment" && node.from < position) return "comment";
    if ((name === "VerbatimEnvironment" || name === "VerbCommand") && node.from < position && (node.to > position || node.to === length)) {
      return "verbatim";
    }
    if ((name === "InlineMath" || name === "DisplayMath") && node.from < position && (node.to > position || !closedMath(node))) return "math";
    if (name === "Environment") {
      const nameNode = environmentNameNode(node);
      const env = nameNode ? state.doc.sliceString(nameNode.from, nameNode.to).trim() : "";
      if (mathEnvironments.has(env)) {
        const begin = node.firstChild;
        const end = node.lastChild?.name === "End" ? node.lastChild : null;
        if (begin && position >= begin.to && (!end || position <= end.from)) return "math";
      }
    }
    if (name === "EnvNameGroup" && node.from < position) return "argument";
    if (name === "Group" && node.from < position) {
      const last = node.lastChild;
      const closed = !!last && last.name === "}" && last !== node.firstChild;
      if ((node.to > position || !closed) && argumentCommands.has(groupCommand(state, node) ?? "")) return "argument";
    }
  }
  return "text";
}

// ----- $ pairing

const escapedAt = (text: string, at: number) => {
  let count = 0;
  for (let i = at - 1; i >= 0 && text[i] === "\\"; i--) count++;
  return count % 2 === 1;
};

// The empty pair around the caret: 1 for `$|$`, 2 for `$$|$$`, 0 for none.
export function emptyPairAt(state: EditorState, caret: number): 0 | 1 | 2 {
  const doc = state.doc;
  const text = doc.sliceString(Math.max(0, caret - 40), Math.min(doc.length, caret + 3));
  const offset = Math.max(0, caret - 40);
  const at = caret - offset;
  const tree = syntaxTree(state);
  for (const size of [1, 2] as const) {
    const sign = "$".repeat(size);
    if (text.slice(at - size, at) !== sign || text.slice(at, at + size) !== sign) continue;
    const open = caret - size;
    if (escapedAt(text, at - size)) continue;
    const node = tree.resolveInner(open, 1);
    let exact = false;
    for (let n: SyntaxNode | null = node; n; n = n.parent) {
      if ((n.name === "InlineMath" || n.name === "DisplayMath") && n.from === open && n.to === caret + size) exact = true;
    }
    if (exact) return size;
    const outsideBefore = text[at - size - 1];
    const outsideAfter = text[at + size];
    if (outsideBefore === "$" || outsideAfter === "$") continue;
    if (positionContext(state, open) === "math") continue;
    return size;
  }
  return 0;
}

export function dollarTransaction(state: EditorState, from: number, to: number): TransactionSpec | null {
  const text = state.doc;
  const before = text.sliceString(Math.max(0, from - 40), from);
  if (escapedAt(before, before.length)) return null;
  if (from !== to) {
    const selected = text.sliceString(from, to);
    if (positionContext(state, from) !== "text" || selected.includes("\n\n") || selected.includes("$")) return null;
    return {
      changes: [
        { from, insert: "$" },
        { from: to, insert: "$" },
      ],
      selection: EditorSelection.range(from + 1, to + 1),
      userEvent: "input.type",
    };
  }
  if (emptyPairAt(state, from) === 1) {
    return { changes: { from, insert: "$$" }, selection: EditorSelection.cursor(from + 1), userEvent: "input.type" };
  }
  const context = positionContext(state, from);
  const next = text.sliceString(from, from + 2);
  if (context === "math") {
    const tree = syntaxTree(state);
    if (next[0] === "$") {
      const inline = tree.resolveInner(from, 1);
      for (let n: SyntaxNode | null = inline; n; n = n.parent) {
        if (n.name === "InlineMath" && n.to === from + 1) return { selection: EditorSelection.cursor(from + 1), userEvent: "select" };
        if (n.name === "DisplayMath" && n.to === from + 2 && next === "$$") return { selection: EditorSelection.cursor(from + 2), userEvent: "select" };
      }
    }
    return null;
  }
  if (context !== "text") return null;
  const previous = before[before.length - 1];
  if (previous === "$" || next[0] === "$" || (next[0] !== undefined && /[\p{L}\p{N}]/u.test(next[0]))) return null;
  return { changes: { from, insert: "$$" }, selection: EditorSelection.cursor(from + 1), userEvent: "input.type" };
}

export function dollarPairing(enabled: () => boolean): Extension {
  const handler = EditorView.inputHandler.of((view, from, to, text) => {
    if (text !== "$" || !enabled() || view.composing) return false;
    const selection = view.state.selection;
    if (selection.ranges.length !== 1) return false;
    const range = selection.main;
    if (range.from !== from || range.to !== to) return false;
    let spec: TransactionSpec | null;
    try {
      spec = dollarTransaction(view.state, from, to);
    } catch {
      return false;
    }
    if (!spec) return false;
    view.dispatch({ ...spec, scrollIntoView: true });
    return true;
  });
  const backspace = Prec.high(
    keymap.of([
      {
        key: "Backspace",
        run(view) {
          if (!enabled()) return false;
          const selection = view.state.selection;
          if (selection.ranges.length !== 1 || !selection.main.empty) return false;
          const caret = selection.main.head;
          let pair: 0 | 1 | 2;
          try {
            pair = emptyPairAt(view.state, caret);
          } catch {
            return false;
          }
          if (pair === 0) return false;
          // A double pair loses one sign on each side, a single pair both.
          view.dispatch({
            changes: [
              { from: caret - 1, to: caret },
              { from: caret, to: caret + 1 },
            ],
            selection: EditorSelection.cursor(caret - 1),
            userEvent: "delete.backward",
          });
          return true;
        },
      },
    ]),
  );
  return [handler, backspace];
}

// ----- environment names kept in step

interface NameSpan {
  from: number;
  to: number;
  kind: "begin" | "end";
}

function partnerFromTree(state: EditorState, position: number): { own: NameSpan; partner: NameSpan } | null {
  const tree = ensureSyntaxTree(state, Math.min(state.doc.length, position + 2000), parseBudget(40)) ?? syntaxTree(state);
  for (const side of [-1, 1] as const) {
    for (let node: SyntaxNode | null = tree.resolveInner(position, side); node; node = node.parent) {
      if (node.name === "Environment" || node.name === "Document") break;
      if (node.name !== "Begin" && node.name !== "End") continue;
      const group = node.getChild("EnvNameGroup");
      if (!group) break;
      const open = group.firstChild;
      const close = group.lastChild;
      const innerFrom = open ? open.to : group.from;
      const innerTo = close && close.name === "}" ? close.from : group.to;
      if (position < innerFrom || position > innerTo) break;
      const environment = node.parent;
      if (!environment || environment.name !== "Environment") break;
      const other = node.name === "Begin" ? environment.lastChild : environment.firstChild;
      if (!other || other === node || (other.name !== "Begin" && other.name !== "End")) break;
      const otherGroup = other.getChild("EnvNameGroup");
      if (!otherGroup) break;
      const oOpen = otherGroup.firstChild;
      const oClose = otherGroup.lastChild;
      return {
        own: { from: innerFrom, to: innerTo, kind: node.name === "Begin" ? "begin" : "end" },
        partner: {
          from: oOpen ? oOpen.to : otherGroup.from,
          to: oClose && oClose.name === "}" ? oClose.from : otherGroup.to,
          kind: other.name === "Begin" ? "begin" : "end",
        },
      };
    }
  }
  return null;
}

function partnerFromText(state: EditorState, position: number): { own: NameSpan; partner: NameSpan } | null {
  const text = state.doc.toString();
  const tokens: (NameSpan & { name: string })[] = [];
  for (const match of text.matchAll(/\\(begin|end)\s*\{([^{}\n]*)\}/g)) {
    const nameFrom = match.index! + match[0].length - 1 - match[2]!.length;
    tokens.push({ kind: match[1] as "begin" | "end", name: match[2]!, from: nameFrom, to: nameFrom + match[2]!.length });
  }
  const index = tokens.findIndex((token) => token.from === position);
  if (index < 0) return null;
  const own = tokens[index]!;
  let depth = 0;
  const step = own.kind === "begin" ? 1 : -1;
  for (let i = index + step; i >= 0 && i < tokens.length; i += step) {
    const token = tokens[i]!;
    if (token.kind === own.kind) depth++;
    else if (depth === 0) return { own, partner: token };
    else depth--;
  }
  return null;
}

// Keeps the other end's name in step; a failure leaves the transaction as it was.
export const mirrorEnvironmentName: Extension = EditorState.transactionFilter.of((tr: Transaction) => {
  try {
    return mirrored(tr);
  } catch {
    return tr;
  }
});

function mirrored(tr: Transaction): Transaction | readonly (Transaction | TransactionSpec)[] {
  if (!tr.docChanged) return tr;
  if (!(tr.isUserEvent("input") || tr.isUserEvent("delete"))) return tr;
  if (tr.isUserEvent("input.replace") || tr.isUserEvent("input.preset") || tr.isUserEvent("input.paired")) return tr;
  const change = soleChange(tr.changes);
  if (!change) return tr;
  const old = tr.startState;
  let found = partnerFromTree(old, change.fromA);
  if (!found && change.fromA === change.toA) {
    const line = old.doc.lineAt(change.fromA);
    const before = line.text.slice(0, change.fromA - line.from);
    if (/\\(begin|end)\s*\{$/.test(before) && old.doc.sliceString(change.fromA, change.fromA + 1) === "}") {
      found = partnerFromText(old, change.fromA);
    }
  }
  if (!found) return tr;
  const { own, partner } = found;
  if (change.fromA < own.from || change.toA > own.to) return tr;
  const oldName = old.doc.sliceString(own.from, own.to);
  if (old.doc.sliceString(partner.from, partner.to) !== oldName) return tr;
  const newFrom = tr.changes.mapPos(own.from, -1);
  const newTo = tr.changes.mapPos(own.to, 1);
  const newName = tr.newDoc.sliceString(newFrom, newTo);
  if (newName === oldName || !/^[A-Za-z@*]*$/.test(newName)) return tr;
  const partnerFrom = tr.changes.mapPos(partner.from, -1);
  const partnerTo = tr.changes.mapPos(partner.to, 1);
  return [tr, { changes: { from: partnerFrom, to: partnerTo, insert: newName }, sequential: true }];
}

// ----- a click below or beside the text

export function clickPosition(view: EditorView, x: number, y: number): number | null {
  const content = view.contentDOM.getBoundingClientRect();
  if (content.width === 0) return null;
  if (y > content.bottom) return view.state.doc.length;
  if (y < content.top) return 0;
  const block = view.lineBlockAtHeight(y - view.documentTop);
  const top = view.documentTop + block.top + 1;
  const bottom = view.documentTop + block.bottom - 1;
  const limit = (p: number | null) => (p === null ? null : Math.min(Math.max(p, block.from), block.to));
  if (x > content.right - 1) {
    const clampedY = Math.min(Math.max(y, top), bottom);
    return limit(view.posAtCoords({ x: content.right - 1, y: clampedY }, false));
  }
  return limit(view.posAtCoords({ x: Math.max(x, content.left + 1), y }, false));
}

export const clickBelowText: Extension = ViewPlugin.define(() => ({}), {
  eventHandlers: {
    mousedown(event, view) {
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey) return false;
      const target = event.target as Element | null;
      if (!target || view.contentDOM.contains(target)) return false;
      const onScroller = target === view.scrollDOM || (target.parentElement === view.scrollDOM && target.classList.contains("cm-layer"));
      if (!onScroller && !(target.closest(".cm-layer") && view.scrollDOM.contains(target))) return false;
      const position = clickPosition(view, event.clientX, event.clientY);
      if (position === null) return false;
      event.preventDefault();
      const anchor = event.shiftKey ? view.state.selection.main.anchor : position;
      view.dispatch({ selection: EditorSelection.range(anchor, position), userEvent: "select.pointer", scrollIntoView: false });
      view.focus();
      return true;
    },
  },
});

// ----- pictures dropped on the editor

export interface FigureDropHost {
  drop(files: File[], position: number): void;
}

const setDropIndicator = StateEffect.define<number | null>();

const dropIndicator = StateField.define<number | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setDropIndicator)) return effect.value;
    return value === null ? null : tr.changes.mapPos(value);
  },
});

const hasFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");

function lineEndAtPointer(view: EditorView, event: DragEvent): number {
  const position = view.posAtCoords({ x: event.clientX, y: event.clientY }, false);
  return view.state.doc.lineAt(position).to;
}

class DropMarker extends RectangleMarker {
  constructor(
    left: number,
    top: number,
    width: number,
    private readonly label: boolean,
  ) {
    super(label ? "cm-figureDropLabel" : "cm-figureDrop", left, top, width, label ? 18 : 2);
  }
  override draw(): HTMLDivElement {
    const element = super.draw();
    if (this.label) {
      element.textContent = "Drop to add a figure";
      element.style.width = "";
      element.style.left = "";
      element.style.right = "0";
    }
    return element;
  }
}

export function figureDrop(host: FigureDropHost | null | undefined): Extension {
  if (!host) return [];
  let leaveTimer: ReturnType<typeof setTimeout> | null = null;
  const cancelLeave = () => {
    if (leaveTimer !== null) clearTimeout(leaveTimer);
    leaveTimer = null;
  };
  const handlers = EditorView.domEventHandlers({
    dragover(event, view) {
      if (!hasFiles(event)) return false;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
      cancelLeave();
      const position = lineEndAtPointer(view, event);
      if (view.state.field(dropIndicator) !== position) view.dispatch({ effects: setDropIndicator.of(position) });
      return true;
    },
    dragleave(event, view) {
      if (!hasFiles(event)) return false;
      cancelLeave();
      leaveTimer = setTimeout(() => {
        leaveTimer = null;
        if (view.state.field(dropIndicator, false) !== null) view.dispatch({ effects: setDropIndicator.of(null) });
      }, 60);
      return false;
    },
    drop(event, view) {
      if (!hasFiles(event)) return false;
      event.preventDefault();
      cancelLeave();
      const position = view.state.field(dropIndicator) ?? lineEndAtPointer(view, event);
      view.dispatch({ effects: setDropIndicator.of(null) });
      const files = Array.from(event.dataTransfer?.files ?? []).filter((file) => isImageFile(file.name));
      if (files.length > 0) host.drop(files, position);
      return true;
    },
  });
  const indicatorLayer = layer({
    above: true,
    class: "cm-figureDropLayer",
    update: (update) => update.docChanged || update.geometryChanged || update.transactions.some((tr) => tr.effects.some((e) => e.is(setDropIndicator))),
    markers(view) {
      const position = view.state.field(dropIndicator);
      if (position === null) return [];
      const coords = view.coordsAtPos(position, -1);
      if (!coords) return [];
      const base = view.scrollDOM.getBoundingClientRect();
      const content = view.contentDOM.getBoundingClientRect();
      const left = content.left - base.left + view.scrollDOM.scrollLeft;
      const top = coords.bottom - base.top + view.scrollDOM.scrollTop - 1;
      return [new DropMarker(left, top - 2, content.width, false), new DropMarker(left, top + 6, content.width, true)];
    },
  });
  const theme = EditorView.baseTheme({
    ".cm-figureDropLayer": { pointerEvents: "none" },
    ".cm-figureDrop": { borderRadius: "1px", background: "var(--accent-fill)" },
    ".cm-figureDropLabel": {
      padding: "2px 7px",
      borderRadius: "var(--radius-sm)",
      background: "var(--panel)",
      boxShadow: "var(--shadow-pop)",
      color: "var(--mute)",
      font: "var(--text-xs) var(--font-ui)",
      whiteSpace: "nowrap",
    },
  });
  return [dropIndicator, handlers, indicatorLayer, theme];
}
