// The frame's side of the writing aids: where symbols, cheat-sheet entries, equations and
// review marks go in the active file, and what the root's preamble gains with them.
import type { CheatEntry } from "../editor/cheatsheet/entries";
import { addEntryPreamble, planInsertion } from "../editor/cheatsheet/insertion";
import { inlineMathStyle, requirePackage } from "../editor/document/format";
import { equationText, type MathRange } from "../editor/queries/tree";
import { parseTrackedChanges, resolveAllTrackedChanges, writeTrackedChange } from "../editor/review/trackChanges";
import type { MathSymbol } from "../editor/symbols/symbols";

export interface AidSelection {
  from: number;
  to: number;
  text: string;
  cell?: boolean;
  math?: boolean;
}

export interface AidEditor {
  selection(): AidSelection | null;
  insertText(text: string): void;
  replaceRange(from: number, to: number, text: string): void;
  selectRange(from: number, to: number): void;
  applyText(path: string, text: string): boolean;
  focus(): void;
}

export interface AidContext {
  active: string | null;
  root: string | null;
  editor: AidEditor;
  activeText(): string;
  rootText(): Promise<string | null>;
  // Through the editor when it holds the root, else into the root's buffer.
  setRootText(text: string): void;
  info(message: string, title: string): void;
  hint(message: string): void;
}

async function editRoot(ctx: AidContext, edit: (text: string) => string | null): Promise<void> {
  if (ctx.root === null) return;
  const text = await ctx.rootText();
  if (text === null) return;
  const next = edit(text);
  if (next !== null && next !== text) ctx.setRootText(next);
}

export function rootGainsPackage(ctx: AidContext, name: string, options = ""): Promise<void> {
  return editRoot(ctx, (text) => {
    const change = requirePackage(text, name, options);
    return change ? text.slice(0, change.from) + change.insert + text.slice(change.to) : null;
  });
}

// Symbols that TeX also takes in running text; every other one is math-only.
const textSymbols = new Set(["\\ldots", "\\quad", "\\qquad", "\\,"]);

// What a symbol inserts: outside math a math-only symbol comes inside inline math, written the
// way the document writes its inline math.
export function symbolText(symbol: Pick<MathSymbol, "command" | "insert">, selection: AidSelection | null, documentText: string): string {
  if (!selection || selection.math || textSymbols.has(symbol.command)) return symbol.insert;
  return inlineMathStyle(documentText) === "paren" ? `\\(${symbol.insert}\\)` : `$${symbol.insert}$`;
}

export async function insertSymbol(ctx: AidContext, symbol: MathSymbol): Promise<void> {
  ctx.editor.insertText(symbolText(symbol, ctx.editor.selection(), ctx.activeText()));
  if (symbol.package) await rootGainsPackage(ctx, symbol.package);
}

export async function insertCheatEntry(ctx: AidContext, entry: CheatEntry): Promise<void> {
  const selection = ctx.editor.selection();
  if (!selection || ctx.active === null) return;
  const plan = planInsertion(entry, ctx.activeText(), selection, ctx.active === ctx.root);
  if ("refused" in plan) {
    ctx.hint(plan.refused);
    ctx.editor.focus();
    return;
  }
  ctx.editor.replaceRange(plan.from, plan.to, plan.insert);
  ctx.editor.selectRange(plan.selection.from, plan.selection.to);
  await editRoot(ctx, (text) => addEntryPreamble(text, entry));
}

export interface MathEdit {
  range: MathRange | null;
  selection: AidSelection;
}

// The change an equation's result makes, or null when nothing changes.
export function equationChange(request: MathEdit, latex: string, display: boolean): { from: number; to: number; insert: string } | null {
  const { range, selection } = request;
  if (range) {
    if (latex === range.latex.trim()) return null;
    if (latex === "" && !range.display && range.environment === null) return { from: range.from, to: range.to, insert: "" };
    return { from: range.contentFrom, to: range.contentTo, insert: equationText(range, latex) };
  }
  const insert = display && !selection.cell ? `\\[\n  ${latex}\n\\]` : `$${latex}$`;
  return { from: selection.from, to: selection.to, insert };
}

export function applyEquation(ctx: AidContext, request: MathEdit, latex: string, display: boolean): void {
  const change = equationChange(request, latex, display);
  if (change) ctx.editor.replaceRange(change.from, change.to, change.insert);
  ctx.editor.focus();
}

const nothingSelected = "Select the text you want to mark first.";

export async function markSelection(ctx: AidContext, kind: "added" | "deleted"): Promise<void> {
  const selection = ctx.editor.selection();
  if (!selection || selection.from === selection.to) {
    ctx.info(nothingSelected, "Nothing selected");
    return;
  }
  ctx.editor.replaceRange(selection.from, selection.to, writeTrackedChange(kind, selection.text, null));
  await rootGainsPackage(ctx, "changes");
}

export async function addReviewComment(ctx: AidContext): Promise<void> {
  const selection = ctx.editor.selection();
  if (!selection) return;
  const written = writeTrackedChange("comment", selection.text, null, "");
  ctx.editor.replaceRange(selection.from, selection.to, written);
  const caret = selection.from + written.length - 1;
  ctx.editor.selectRange(caret, caret);
  await rootGainsPackage(ctx, "changes");
}

// Accepting or rejecting every mark, the nested ones included, as one edit.
export function resolveAll(ctx: AidContext, accept: boolean): void {
  if (ctx.active === null) return;
  const text = ctx.activeText();
  if (parseTrackedChanges(text).length === 0) {
    ctx.info("This file has no tracked changes.", accept ? "Accept all changes" : "Reject all changes");
    return;
  }
  const next = resolveAllTrackedChanges(text, accept);
  ctx.editor.applyText(ctx.active, next);
}

// Strikethrough writes \sout; the editor adds ulem itself in the root, the frame elsewhere.
export async function afterStrikethrough(ctx: AidContext, applied: boolean): Promise<void> {
  if (!applied || ctx.active === null || ctx.active === ctx.root) return;
  await rootGainsPackage(ctx, "ulem", "normalem");
}
