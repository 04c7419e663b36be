// Caret motion, deletion, typing over a selection, copying and Enter in Visual mode, made to
// behave as if the document were the prose on screen: hidden markup is stepped over, a chip is
// one unit, and no edit leaves an unbalanced `\textbf{`.
import { Annotation, EditorSelection, EditorState, Transaction, type ChangeSpec, type Extension, type StateEffectType, type StateField, type TransactionSpec } from "@codemirror/state";
import { BlockType, EditorView, type Command } from "@codemirror/view";
import { latexArgumentEnter } from "../core/keymap";
import { positionContext } from "../document/input";
import { itemsNear, type Piece, type PieceModel, type VisualValue } from "./decorations";
import { RunList } from "./ranges";
import type { ItemOf, Range, VisualItem } from "./types";

// Edits Visual mode makes itself; its own filters let them through untouched.
export const visualEdit = Annotation.define<boolean>();

const segmenter = typeof Intl !== "undefined" && "Segmenter" in Intl ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;

export function graphemeStep(state: EditorState, pos: number, forward: boolean): number {
  const line = state.doc.lineAt(pos);
  if (forward) {
    if (pos >= state.doc.length) return pos;
    if (pos === line.to) return pos + 1;
  } else {
    if (pos <= 0) return pos;
    if (pos === line.from) return pos - 1;
  }
  const text = line.text;
  const offset = pos - line.from;
  if (!segmenter) return pos + (forward ? 1 : -1);
  let last = 0;
  for (const segment of segmenter.segment(text)) {
    const end = segment.index + segment.segment.length;
    if (forward && segment.index >= offset) return line.from + end;
    if (!forward && end >= offset) return line.from + (end === offset ? segment.index : last);
    last = segment.index;
  }
  return forward ? line.to : line.from;
}

// Folds are sorted and apart: the one that can hold a position is found by halving.
export function foldAt(model: PieceModel, pos: number, length: number): Range | null {
  const folds = model.folds;
  if (folds.length === 0) return null;
  if (pos === 0 && folds[0]!.from === 0) return folds[0]!;
  let low = 0;
  let high = folds.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (folds[middle]!.from < pos) low = middle + 1;
    else high = middle;
  }
  const fold = folds[low - 1];
  if (!fold) return null;
  if (pos < fold.to || (pos === length && fold.to === length)) return fold;
  return null;
}

function foldExit(fold: Range, forward: boolean, length: number): number {
  if (fold.from === 0) return fold.to;
  if (fold.to === length) return fold.from;
  return forward ? fold.to : fold.from;
}

// The model's pieces read by index through its runs and found by halving: making its list whole
// or its position maps cost the first caret move after each edit or redraw (each makes a new
// model) a walk over the whole document.
function pieceAt(model: PieceModel, index: number): Piece | undefined {
  if (model instanceof RunList) return index < model.length ? (model.at(index) as Piece) : undefined;
  return model.pieces[index];
}

function firstPieceFrom(model: PieceModel, pos: number): number {
  if (model instanceof RunList) return model.firstFrom(pos);
  const pieces = model.pieces;
  let low = 0;
  let high = pieces.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (pieces[middle]!.from >= pos) high = middle;
    else low = middle + 1;
  }
  return low;
}

// The longest piece starting at `pos` (the first of those as long), as the model's `starts`.
export function pieceStarting(model: PieceModel, pos: number): Piece | undefined {
  let found: Piece | undefined;
  for (let index = firstPieceFrom(model, pos); ; index++) {
    const piece = pieceAt(model, index);
    if (!piece || piece.from !== pos) return found;
    if (!found || piece.to > found.to) found = piece;
  }
}

// The first piece ending at `pos` (the one starting first), as the model's `ends`.
export function pieceEnding(model: PieceModel, pos: number): Piece | undefined {
  for (let index = model.firstReaching(pos - 1); ; index++) {
    const piece = pieceAt(model, index);
    if (!piece || piece.from >= pos) return undefined;
    if (piece.to === pos) return piece;
  }
}

// Whether a piece overlaps the stretch.
export function pieceOverlaps(model: PieceModel, from: number, to: number): boolean {
  for (let index = model.firstReaching(from); ; index++) {
    const piece = pieceAt(model, index);
    if (!piece || piece.from >= to) return false;
    if (piece.to > from) return true;
  }
}

export function horizontalTarget(model: PieceModel, state: EditorState, pos: number, forward: boolean, extending: boolean): number | null {
  const length = state.doc.length;
  let at = pos;
  let passed = false;
  for (let step = 0; step < 64; step++) {
    if (forward && model.foldStarts.has(at)) {
      const fold = model.foldStarts.get(at)!;
      return fold.to === length ? at : fold.to;
    }
    if (!forward && model.foldEnds.has(at)) {
      const fold = model.foldEnds.get(at)!;
      return fold.from === 0 ? at : fold.from;
    }
    const piece = forward ? pieceStarting(model, at) : pieceEnding(model, at);
    if (!piece) break;
    passed = true;
    if (piece.kind === "hidden") {
      at = forward ? piece.to : piece.from;
      continue;
    }
    if (piece.kind === "reveal" && !extending) return forward ? piece.enter : piece.back;
    return forward ? piece.to : piece.from;
  }
  if (!passed) return null;
  const next = graphemeStep(state, at, forward);
  const fold = foldAt(model, next, length);
  return fold ? foldExit(fold, forward, length) : next;
}

export function horizontalMove(field: StateField<VisualValue>, forward: boolean, extend: boolean): Command {
  return (view) => {
    const state = view.state;
    const ranges = state.selection.ranges;
    if (ranges.length !== 1) return false;
    const range = ranges[0]!;
    if (!range.empty && !extend) return false;
    const value = state.field(field, false);
    if (!value) return false;
    const target = horizontalTarget(value.model, state, range.head, forward, extend);
    if (target === null) return false;
    if (target === range.head) return true;
    const selection = extend
      ? EditorSelection.range(range.anchor, target)
      : EditorSelection.cursor(target, forward ? -1 : 1);
    view.dispatch({ selection, scrollIntoView: true, userEvent: "select" });
    return true;
  };
}

function insideHidden(model: PieceModel, pos: number): Piece | null {
  for (let index = model.firstReaching(pos); ; index++) {
    const piece = pieceAt(model, index);
    if (!piece || piece.from >= pos) break;
    if (piece.kind === "hidden" && piece.from < pos && pos < piece.to) return piece;
  }
  return null;
}

export function verticalMove(field: StateField<VisualValue>, forward: boolean, extend: boolean): Command {
  return (view) => {
    const state = view.state;
    if (state.selection.ranges.length !== 1) return false;
    const range = state.selection.main;
    if (!range.empty && !extend) return false;
    const value = state.field(field, false);
    if (!value) return false;
    let candidate = view.moveVertically(range, forward);
    let corrected = false;
    for (let step = 0; step < 24; step++) {
      const fold = foldAt(value.model, candidate.head, state.doc.length);
      if (fold) {
        const exit = foldExit(fold, forward, state.doc.length);
        if (forward ? exit < candidate.head : exit > candidate.head) {
          candidate = range;
          corrected = true;
          break;
        }
        candidate = EditorSelection.cursor(exit, 0, undefined, candidate.goalColumn);
        corrected = true;
        continue;
      }
      if (candidate.head === range.head) break;
      const hiddenPiece = insideHidden(value.model, candidate.head);
      const placed = hiddenPiece ? (candidate.head - hiddenPiece.from <= hiddenPiece.to - candidate.head ? hiddenPiece.from : hiddenPiece.to) : candidate.head;
      if (placed === range.head) {
        const again = view.moveVertically(candidate, forward);
        corrected = true;
        if (again.head === candidate.head) {
          candidate = range;
          break;
        }
        candidate = again;
        continue;
      }
      const block = view.lineBlockAt(candidate.head);
      const line = state.doc.lineAt(candidate.head);
      if (block.height <= 1 || block.from !== line.from || block.type !== BlockType.Text) {
        const again = view.moveVertically(candidate, forward);
        corrected = true;
        if (again.head === candidate.head || (forward ? again.head < candidate.head : again.head > candidate.head)) break;
        candidate = again;
        continue;
      }
      break;
    }
    if (!corrected) return false;
    const selection = extend ? EditorSelection.range(range.anchor, candidate.head, candidate.goalColumn) : EditorSelection.cursor(candidate.head, 0, undefined, candidate.goalColumn);
    view.dispatch({ selection, scrollIntoView: true, userEvent: "select" });
    return true;
  };
}

// Changes normalised: empty ones dropped, sorted, touching deletions merged.
function normalise(changes: { from: number; to: number; insert: string }[]): { from: number; to: number; insert: string }[] {
  const sorted = changes.filter((change) => change.to > change.from || change.insert !== "").sort((a, b) => a.from - b.from);
  const merged: { from: number; to: number; insert: string }[] = [];
  for (const change of sorted) {
    const last = merged[merged.length - 1];
    if (last && change.from <= last.to) {
      last.to = Math.max(last.to, change.to);
      last.insert += change.insert;
    } else {
      merged.push({ ...change });
    }
  }
  return merged;
}

// Wraps whose content the deletions remove entirely lose their markup too, unless the caret is
// inside the content or `spare` says the writer is typing into it.
export function cleanUpMarkup(
  items: readonly VisualItem[],
  deletions: readonly { from: number; to: number }[],
  caret: number,
  spare?: (wrap: ItemOf<"wrap">) => boolean,
): { changes: { from: number; to: number; insert: string }[]; added: Range[] } {
  let changes = normalise(deletions.map((change) => ({ from: change.from, to: change.to, insert: "" })));
  const added: Range[] = [];
  const wraps = items.filter((item): item is ItemOf<"wrap"> => item.kind === "wrap");
  const done = new Set<ItemOf<"wrap">>();
  for (let pass = 0; pass < 16; pass++) {
    let grew = false;
    for (const wrap of wraps) {
      if (done.has(wrap) || wrap.contentTo <= wrap.contentFrom) continue;
      if (!changes.some((change) => change.from <= wrap.contentFrom && change.to >= wrap.contentTo)) continue;
      if (changes.some((change) => change.from <= wrap.from && change.to >= wrap.to)) continue;
      if (caret >= wrap.contentFrom && caret <= wrap.contentTo) continue;
      if (spare?.(wrap)) continue;
      done.add(wrap);
      const parts = [{ from: wrap.from, to: wrap.contentFrom }, { from: wrap.contentTo, to: wrap.to }];
      added.push(...parts);
      changes = normalise([...changes, ...parts.map((part) => ({ ...part, insert: "" }))]);
      grew = true;
    }
    if (!grew) break;
  }
  return { changes, added };
}

export function deletePiece(field: StateField<VisualValue>, forward: boolean): Command {
  return (view) => {
    const state = view.state;
    if (state.selection.ranges.length !== 1 || !state.selection.main.empty) return false;
    const value = state.field(field, false);
    if (!value) return false;
    const model = value.model;
    const caret = state.selection.main.head;
    const length = state.doc.length;
    const fold = forward ? model.foldStarts.get(caret) : model.foldEnds.get(caret);
    if (fold) {
      if (fold.from === 0 || fold.to === length) {
        view.dispatch({ selection: EditorSelection.cursor(forward ? fold.from : fold.to), userEvent: "select" });
        return true;
      }
      const run = state.sliceDoc(fold.from + 1, fold.to - 1);
      const nextLine = state.doc.lineAt(fold.to);
      view.dispatch({
        changes: [
          { from: fold.from, to: fold.to, insert: "" },
          { from: nextLine.to, insert: `\n${run}` },
        ],
        selection: EditorSelection.cursor(fold.from),
        scrollIntoView: true,
        userEvent: forward ? "delete.forward" : "delete.backward",
        annotations: visualEdit.of(true),
      });
      return true;
    }
    let at = caret;
    let passed = false;
    for (let step = 0; step < 64; step++) {
      const piece = forward ? pieceStarting(model, at) : pieceEnding(model, at);
      if (!piece || piece.kind !== "hidden") break;
      at = forward ? piece.to : piece.from;
      passed = true;
    }
    const piece = forward ? pieceStarting(model, at) : pieceEnding(model, at);
    let deletion: { from: number; to: number; insert: string } | null = null;
    if (piece && piece.kind !== "hidden") {
      const item = piece.item >= 0 ? model.items.at(piece.item) : undefined;
      if (item && item.kind !== "glyph") {
        view.dispatch({ selection: forward ? EditorSelection.range(piece.from, piece.to) : EditorSelection.range(piece.to, piece.from), userEvent: "select" });
        return true;
      }
      deletion = { from: piece.from, to: piece.to, insert: "" };
    } else {
      if (!passed) {
        // The editor's own deletion, with the markup clean-up of the wrap it empties.
        const next = graphemeStep(state, caret, forward);
        if (next === caret) return false;
        const own = { from: Math.min(caret, next), to: Math.max(caret, next), insert: "" };
        const result = cleanUpMarkup(value.items.all, [own], caret);
        if (result.added.length === 0) return false;
        dispatchDeletion(view, result.changes, caret, forward);
        return true;
      }
      const next = graphemeStep(state, at, forward);
      if (next === at) return true;
      deletion = { from: Math.min(at, next), to: Math.max(at, next), insert: "" };
    }
    const result = cleanUpMarkup(value.items.all, [deletion], caret);
    dispatchDeletion(view, result.changes, caret, forward);
    return true;
  };
}

function dispatchDeletion(view: EditorView, changes: { from: number; to: number; insert: string }[], caret: number, forward: boolean): void {
  const set = view.state.changes(changes);
  view.dispatch({
    changes: set,
    selection: EditorSelection.cursor(set.mapPos(caret, forward ? -1 : 1)),
    scrollIntoView: true,
    userEvent: forward ? "delete.forward" : "delete.backward",
    annotations: visualEdit.of(true),
  });
}

// Edits from outside Visual mode's own commands (typing over a selection, cutting, pasting)
// keep the markup of every wrap they cut into.
export function markupKeepingFilter(field: StateField<VisualValue>): Extension {
  return EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || tr.annotation(visualEdit)) return tr;
    if (!(tr.isUserEvent("delete") || tr.isUserEvent("input.type") || tr.isUserEvent("input.paste") || tr.isUserEvent("input.drop"))) return tr;
    // Only a deletion can cut into markup: plain typing leaves the items unread.
    let deletes = false;
    tr.changes.iterChangedRanges((fromA, toA) => {
      if (toA > fromA) deletes = true;
    });
    if (!deletes) return tr;
    const start = tr.startState;
    if (start.selection.ranges.length !== 1) return tr;
    const value = start.field(field, false);
    if (!value) return tr;
    const wraps = value.items.all.filter((item): item is ItemOf<"wrap"> => item.kind === "wrap");
    if (wraps.length === 0) return tr;
    const original: { from: number; to: number; insert: string }[] = [];
    tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => original.push({ from: fromA, to: toA, insert: inserted.toString() }));
    if (original.length === 0) return tr;
    let split = false;
    const pieces: { from: number; to: number; insert: string }[] = [];
    const firstOf = new Map<(typeof original)[number], (typeof pieces)[number]>();
    for (const change of original) {
      const kept: Range[] = [];
      if (change.to > change.from) {
        for (const wrap of wraps) {
          if (wrap.to <= change.from || wrap.from >= change.to) continue;
          if (wrap.from >= change.from && wrap.to <= change.to) continue;
          for (const part of [{ from: wrap.from, to: wrap.contentFrom }, { from: wrap.contentTo, to: wrap.to }]) {
            const from = Math.max(part.from, change.from);
            const to = Math.min(part.to, change.to);
            if (to > from) kept.push({ from, to });
          }
        }
      }
      if (kept.length === 0) {
        pieces.push(change);
        firstOf.set(change, change);
        continue;
      }
      split = true;
      const parts = mergeKept(kept);
      let at = change.from;
      let insert = change.insert;
      let first: (typeof pieces)[number] | null = null;
      for (const part of parts) {
        if (part.from > at || insert) {
          const piece = { from: at, to: Math.max(at, part.from), insert };
          pieces.push(piece);
          first ??= piece;
        }
        insert = "";
        at = Math.max(at, part.to);
      }
      if (at < change.to || insert) {
        const piece = { from: at, to: change.to, insert };
        pieces.push(piece);
        first ??= piece;
      }
      firstOf.set(change, first ?? { from: at, to: at, insert: "" });
    }
    const head = start.selection.main.head;
    const anchor = original.find((change) => change.from <= head && change.to >= head) ?? original[0]!;
    const pieceSet = start.changes(pieces);
    const anchorPiece = firstOf.get(anchor)!;
    const target = anchor.insert
      ? pieceSet.mapPos(anchorPiece.from, -1) + anchor.insert.length
      : start.selection.main.empty && head === anchor.to
        ? pieceSet.mapPos(anchor.to, 1)
        : pieceSet.mapPos(anchor.from, -1);
    const clean = cleanUpMarkup(value.items.all, pieces.filter((piece) => piece.to > piece.from), -1, (wrap) => {
      return pieceSet.mapPos(wrap.contentFrom, -1) === target && pieceSet.mapPos(wrap.from, -1) < target;
    });
    if (!split && clean.added.length === 0) return tr;
    const extra = clipOut(clean.added, pieces);
    const all = start.changes([...pieces, ...extra.map((range) => ({ ...range, insert: "" }))]);
    const caret = anchor.insert
      ? all.mapPos(anchorPiece.from, -1) + anchor.insert.length
      : start.selection.main.empty && head === anchor.to
        ? all.mapPos(anchor.to, 1)
        : all.mapPos(anchor.from, -1);
    return {
      changes: all,
      selection: EditorSelection.cursor(Math.min(caret, all.newLength)),
      scrollIntoView: tr.scrollIntoView,
      effects: tr.effects,
      annotations: [visualEdit.of(true), Transaction.userEvent.of(tr.annotation(Transaction.userEvent) ?? "input")],
    };
  });
}

function mergeKept(ranges: Range[]): Range[] {
  const sorted = [...ranges].sort((a, b) => a.from - b.from);
  const merged: Range[] = [];
  for (const range of sorted) {
    const last = merged[merged.length - 1];
    if (last && range.from <= last.to) last.to = Math.max(last.to, range.to);
    else merged.push({ ...range });
  }
  return merged;
}

// The parts of `ranges` that no piece already changes.
function clipOut(ranges: readonly Range[], pieces: readonly { from: number; to: number }[]): Range[] {
  const result: Range[] = [];
  for (const range of mergeKept([...ranges])) {
    let parts: Range[] = [range];
    for (const piece of pieces) {
      if (piece.to <= piece.from) continue;
      parts = parts.flatMap((part) => {
        if (piece.to <= part.from || piece.from >= part.to) return [part];
        const out: Range[] = [];
        if (piece.from > part.from) out.push({ from: part.from, to: piece.from });
        if (piece.to < part.to) out.push({ from: piece.to, to: part.to });
        return out;
      });
    }
    result.push(...parts);
  }
  return result;
}

const labelTail = /^(?:[^\S\n]|\\label\{[^{}\n]*\})*$/;

export function caretPlacementFilter(field: StateField<VisualValue>, openRunEffect: StateEffectType<Range> | null): Extension {
  return EditorState.transactionFilter.of((tr) => {
    if (tr.docChanged || !tr.selection) return tr;
    const selection = tr.newSelection;
    if (selection.ranges.length !== 1 || !selection.main.empty) return tr;
    if (openRunEffect && tr.effects.some((effect) => effect.is(openRunEffect))) return tr;
    const value = tr.startState.field(field, false);
    if (!value || value.items.length === 0) return tr;
    const state = tr.startState;
    const model = value.model;
    let head = selection.main.head;
    const old = state.selection.main;
    if (tr.isUserEvent("select.pointer")) {
      const line = state.doc.lineAt(head);
      if (labelTail.test(state.sliceDoc(head, line.to))) {
        for (let depth = 0; depth < 8; depth++) {
          const wrap = value.items.all.find((item): item is ItemOf<"wrap"> => item.kind === "wrap" && item.to === head && item.contentTo >= line.from && item.contentTo < item.to);
          if (!wrap) break;
          head = wrap.contentTo;
        }
      }
    }
    const hiddenPiece = insideHidden(model, head);
    if (hiddenPiece) head = head - hiddenPiece.from <= hiddenPiece.to - head ? hiddenPiece.from : hiddenPiece.to;
    const near = itemsNear(value.items, [{ from: head, to: head }]);
    const comment = near.map((index) => value.items.at(index)).find((item) => item.kind === "comment" && !item.line && item.to === head);
    if (comment && !(old.empty && old.head > comment.from && old.head < comment.to)) head = comment.from;
    const fold = foldAt(model, head, state.doc.length);
    if (fold) head = foldExit(fold, head >= old.head, state.doc.length);
    if (head === selection.main.head) return tr;
    return [tr, { selection: EditorSelection.cursor(head), sequential: true }];
  });
}

export function copiedText(state: EditorState, items: readonly VisualItem[], from: number, to: number): string {
  const wraps = items.filter((item): item is ItemOf<"wrap"> => item.kind === "wrap");
  let before = "";
  let after = "";
  for (const wrap of wraps) {
    if (from > wrap.from && from <= wrap.contentTo && to >= wrap.to) before += state.sliceDoc(wrap.from, wrap.contentFrom);
  }
  const closing: string[] = [];
  for (const wrap of wraps) {
    if (from <= wrap.from && to >= wrap.contentFrom && to < wrap.to) closing.push(state.sliceDoc(wrap.contentTo, wrap.to));
  }
  after = closing.reverse().join("");
  return before + state.sliceDoc(from, to) + after;
}

export function clipboardFilter(field: StateField<VisualValue>): Extension {
  return EditorView.clipboardOutputFilter.of((text, state) => {
    const value = state.field(field, false);
    if (!value) return text;
    const ranges = state.selection.ranges.filter((range) => !range.empty);
    if (ranges.length === 0) return text;
    return ranges.map((range) => copiedText(state, value.items.all, range.from, range.to)).join(state.lineBreak);
  });
}

export function headingEnter(state: EditorState, items: readonly VisualItem[]): TransactionSpec | null {
  const range = state.selection.main;
  if (state.selection.ranges.length !== 1 || !range.empty) return null;
  const caret = range.head;
  const heading = items.find((item): item is ItemOf<"wrap"> => item.kind === "wrap" && item.level !== null && caret >= item.contentFrom && caret <= item.contentTo);
  if (!heading) return null;
  const nested = items.some((item) => item.kind === "wrap" && item !== heading && item.from >= heading.contentFrom && item.to <= heading.contentTo && caret > item.from && caret < item.to);
  if (caret === heading.contentFrom && heading.contentTo > heading.contentFrom) {
    return { changes: { from: heading.from, insert: "\n" }, selection: EditorSelection.cursor(caret + 1), userEvent: "input", scrollIntoView: true };
  }
  if (caret === heading.contentTo || nested) {
    return { changes: { from: heading.to, insert: "\n" }, selection: EditorSelection.cursor(heading.to + 1), userEvent: "input", scrollIntoView: true };
  }
  const changes: ChangeSpec[] = [
    { from: caret, insert: "}\n" },
    { from: heading.contentTo, to: heading.to, insert: "" },
  ];
  return { changes, selection: EditorSelection.cursor(caret + 2), userEvent: "input", scrollIntoView: true, annotations: visualEdit.of(true) };
}

export function paragraphBreak(state: EditorState, items: readonly VisualItem[], claimed: readonly Range[], lineBreak: boolean): TransactionSpec | null {
  const range = state.selection.main;
  if (state.selection.ranges.length !== 1 || !range.empty) return null;
  const caret = range.head;
  if (claimed.some((span) => caret >= span.from && caret <= span.to)) return null;
  if (positionContext(state, caret) !== "text") return null;
  if (items.some((item) => item.kind !== "wrap" && item.kind !== "style" && item.from < caret && caret < item.to)) return null;
  if (state.doc.lineAt(caret).text.trim() === "") return null;
  const insert = lineBreak ? "\\\\\n" : "\n\n";
  return { changes: { from: caret, insert }, selection: EditorSelection.cursor(caret + insert.length), userEvent: "input", scrollIntoView: true, annotations: visualEdit.of(true) };
}

export function paragraphEnter(view: EditorView, items: readonly VisualItem[], claimed: readonly Range[], lineBreak: boolean): boolean {
  const spec = paragraphBreak(view.state, items, claimed, lineBreak);
  if (!spec) return false;
  if (!lineBreak && latexArgumentEnter(view)) return true;
  view.dispatch(spec);
  return true;
}
