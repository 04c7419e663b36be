import { it } from "vitest";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { buildVisualItems } from "./model";
import { createVisualMode } from "./mode";
import { paper } from "../../../../../../bench/visual_page/document";
it("prof", { timeout: 60000 }, () => {
  const text = paper(8000);
  let t = performance.now();
  const state = parsedState({ doc: text, extensions: latexSupport() });
  console.log("parse", performance.now() - t);
  t = performance.now();
  const items = buildVisualItems(state);
  console.log("items", items.length, performance.now() - t);
  t = performance.now();
  buildVisualItems(state);
  console.log("items again", performance.now() - t);
  const ctx = { macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => "[1]", citations: () => null, label: () => "1" };
  const mode = createVisualMode({ context: () => ctx });
  t = performance.now();
  let s2 = parsedState({ doc: text, extensions: [latexSupport(), mode.extension] });
  console.log("field create", performance.now() - t);
  const at = text.indexOf("The quick brown fox", text.length / 2) + 9;
  s2 = s2.update({ selection: EditorSelection.cursor(at) }).state;
  t = performance.now();
  const ts: number[] = [];
  for (let i = 0; i < 60; i++) { const b = performance.now(); s2 = s2.update({ changes: { from: at + i, insert: "a" }, selection: EditorSelection.cursor(at + i + 1), userEvent: "input.type" }).state; ts.push(performance.now() - b); }
  console.log("word key times", ts.map((x) => x.toFixed(1)).join(" "));
  let s3 = parsedState({ doc: text, extensions: [latexSupport()] });
  s3 = s3.update({ selection: EditorSelection.cursor(at) }).state;
  t = performance.now();
  for (let i = 0; i < 20; i++) s3 = s3.update({ changes: { from: at + i, insert: "a" }, selection: EditorSelection.cursor(at + i + 1), userEvent: "input.type" }).state;
  console.log("word key baseline", (performance.now() - t) / 20);
  t = performance.now();
  for (let i = 0; i < 20; i++) s2 = s2.update({ selection: EditorSelection.cursor(at + i) , userEvent: "select"}).state;
  console.log("select avg", (performance.now() - t) / 20);
  t = performance.now();
  for (let i = 0; i < 0; i++) s2 = s2.update({ changes: { from: at, insert: "\\" }, userEvent: "input.type" }).state;
  console.log("backslash avg", (performance.now() - t) / 5);
});
import { buildVisualDecorations } from "./decorations";
it("deco", () => {
  const text = paper(8000);
  const state = parsedState({ doc: text, extensions: latexSupport() });
  const items = buildVisualItems(state);
  const ctx = { macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => "[1]", citations: () => null, label: () => "1" };
  const actions = {} as never;
  for (let i = 0; i < 3; i++) {
    const t = performance.now();
    buildVisualDecorations(state, items, { claimed: [], found: [], version: 0, options: { context: () => ctx }, actions, complete: true, typed: [], fresh: [], opened: null, stable: [] });
    console.log("deco", performance.now() - t);
  }
});
