// The interactions part of the blocks benchmark on the generated document in Blocks mode:
// "/" to the drawn slash list, a query keystroke, a block dropped 1,000 lines further down
// (the drop place in view, where dragging scrolls to), each measured up to the repaint (the
// follow-up it queued for before the paint included, see before_paint.ts),
// beside a plain letter typed in a paragraph; and a root with 40 included chapters opened
// in place against the same root with cards.
import { syntaxTreeAvailable } from "@codemirror/language";
import { EditorState, Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { createEditor } from "../../apps/desktop/ui/src/editor";
import { gutterOf } from "../../apps/desktop/ui/src/editor/blocks/gutter";
import type { IncludesOption } from "../../apps/desktop/ui/src/editor/core/includes";
import { generate } from "./document";
import { fieldSlots } from "./modes";
import { beforePaint } from "../before_paint";
import { frame, percentile, type } from "./timing";

const measure = (view: EditorView) => (view as unknown as { measure(): void }).measure();
const key = (view: EditorView, name: string) =>
  view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));

async function openBlocks(lines: number) {
  const host = document.getElementById("host")!;
  host.replaceChildren();
  const editor = createEditor({ parent: host, mode: "blocks", onChange() {}, onCursor() {} });
  editor.open("bench.tex", generate(lines));
  await frame();
  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  return { editor, view };
}

// With the probe on, where the menu's keys and the plain letters spend their time: the view's
// steps, its plugins, the state update and the measure requests are wrapped on the instance and
// summed per kind of key, which leaves what the lines measure as it is.
type Probe = Record<string, number>;
let phase: string | null = null;
// Each wrapped step's own time, its wrapped inner steps taken out, so the parts add up to the key.
const inner: number[] = [];
function wrap(probe: Probe, target: Record<string, unknown>, method: string, name: string): void {
  const original = target[method] as (...args: unknown[]) => unknown;
  target[method] = function (this: unknown, ...args: unknown[]) {
    if (!phase) return original.apply(this, args);
    const key = `${phase} ${name}`;
    inner.push(0);
    const start = performance.now();
    try {
      return original.apply(this, args);
    } finally {
      const spent = performance.now() - start;
      probe[key] = (probe[key] ?? 0) + spent - inner.pop()!;
      if (inner.length > 0) inner[inner.length - 1]! += spent;
    }
  };
}
let stateWrapped = false;
let domWrapped = false;
const scrollNotes: string[] = [];
let currentProbe: Probe | null = null;
function timedStep<T>(probe: Probe, name: string, run: () => T): T {
  const box = { run } as unknown as Record<string, unknown>;
  wrap(probe, box, "run", name);
  return (box.run as () => T)();
}
function probeView(probe: Probe, view: EditorView): void {
  const inner = view as unknown as Record<string, Record<string, unknown>> & { plugins: { value: Record<string, unknown> | null }[] };
  const names = new Map<unknown, string>();
  inner.plugins.forEach((instance, index) => {
    const value = instance.value;
    if (!value) return;
    const name = `plugin #${index} ${Object.keys(value).slice(0, 3).join("/")}`;
    names.set(value, name);
    if (typeof value.update === "function") wrap(probe, value, "update", name);
  });
  wrap(probe, EditorState.prototype as unknown as Record<string, unknown>, "update", "transaction made");
  // The new state is made when the view first asks for it: the fields' updates.
  if (!stateWrapped) {
    stateWrapped = true;
    const getter = Object.getOwnPropertyDescriptor(Transaction.prototype, "state")!.get!;
    Object.defineProperty(Transaction.prototype, "state", {
      configurable: true,
      get(this: Transaction) {
        return currentProbe ? timedStep(currentProbe, "state fields", () => getter.call(this) as EditorState) : (getter.call(this) as EditorState);
      },
    });
  }
  currentProbe = probe;
  // Each state field's update inside "state fields", named by the start of its update function.
  for (const { name, slot } of fieldSlots(view.state)) wrap(probe, slot as unknown as Record<string, unknown>, "update", `field ${name}`);
  const listeners = view.state.facet(EditorView.updateListener) as unknown as Record<string, unknown>;
  for (let i = 0; i < (listeners as unknown as unknown[]).length; i++) {
    const listener = listeners[i] as (...args: unknown[]) => unknown;
    const box = { call: listener } as unknown as Record<string, unknown>;
    wrap(probe, box, "call", `listener #${i}`);
    listeners[i] = (update: unknown) => (box.call as (u: unknown) => void)(update);
  }
  wrap(probe, inner as unknown as Record<string, unknown>, "updatePlugins", "plugins");
  wrap(probe, inner.docView!, "updateSelection", "dom selection");
  wrap(probe, inner.docView!, "scrollIntoView", "scroll into view");
  // The layout a step finds dirty, forced apart from the step's own work.
  const flushFirst = (target: Record<string, unknown>, method: string, name: string) => {
    const original = target[method] as (...args: unknown[]) => unknown;
    target[method] = function (this: unknown, ...args: unknown[]) {
      if (phase) timedStep(probe, `layout before ${name}`, () => view.dom.offsetHeight);
      return original.apply(this, args);
    };
  };
  flushFirst(inner.docView!, "scrollIntoView", "scroll into view");
  wrap(probe, inner.docView!, "coordsAt", "coords at");
  if (!domWrapped) {
    domWrapped = true;
    const dom = (target: object, method: string, name: string) => {
      const original = (target as Record<string, (...args: unknown[]) => unknown>)[method]!;
      (target as Record<string, unknown>)[method] = function (this: unknown, ...args: unknown[]) {
        return currentProbe && phase ? timedStep(currentProbe, name, () => original.apply(this, args)) : original.apply(this, args);
      };
    };
    dom(window, "getComputedStyle", "dom getComputedStyle");
    dom(Element.prototype, "getBoundingClientRect", "dom getBoundingClientRect");
    for (const [owner, property] of [[Element.prototype, "scrollHeight"], [Element.prototype, "clientHeight"], [Element.prototype, "scrollTop"], [HTMLElement.prototype, "offsetHeight"]] as const) {
      const descriptor = Object.getOwnPropertyDescriptor(owner, property)!;
      Object.defineProperty(owner, property, {
        configurable: true,
        get(this: Element) {
          return currentProbe && phase ? timedStep(currentProbe, `dom ${property}`, () => descriptor.get!.call(this)) : descriptor.get!.call(this);
        },
        ...(descriptor.set
          ? {
              set(this: Element, value: unknown) {
                if (currentProbe && phase) timedStep(currentProbe, `dom set ${property} on ${this.className.slice(0, 30)}`, () => descriptor.set!.call(this, value));
                else descriptor.set!.call(this, value);
              },
            }
          : {}),
      });
    }
  }
  // Scroll into view that did move the editor (its scroll top or the window's).
  const scrolling = inner.docView!.scrollIntoView as (...args: unknown[]) => unknown;
  inner.docView!.scrollIntoView = function (this: unknown, ...args: unknown[]) {
    const before = [view.scrollDOM.scrollTop, window.scrollY];
    const caret = phase ? (this as { coordsAt(pos: number, side: number): DOMRect | null }).coordsAt(view.state.selection.main.head, 1) : null;
    const box = phase ? view.scrollDOM.getBoundingClientRect() : null;
    try {
      return scrolling.apply(this, args);
    } finally {
      if (phase && (view.scrollDOM.scrollTop !== before[0] || window.scrollY !== before[1])) {
        probe[`${phase} scrolled (count)`] = (probe[`${phase} scrolled (count)`] ?? 0) + 1;
        scrollNotes.push(`${phase}: scrollTop ${before[0]} -> ${view.scrollDOM.scrollTop}, window ${before[1]} -> ${window.scrollY}, caret ${caret?.top}-${caret?.bottom}, scroller ${box?.top}-${box?.bottom} client ${view.scrollDOM.clientHeight}`);
      }
    }
  };
  wrap(probe, inner.observer!, "forceFlush", "observer flush");
  wrap(probe, inner as unknown as Record<string, unknown>, "update", "view update");
  wrap(probe, inner.viewState!, "update", "heights");
  wrap(probe, inner.docView!, "update", "redraw");
  wrap(probe, inner.viewState!, "measure", "layout read");
  wrap(probe, inner as unknown as Record<string, unknown>, "measure", "measure");
  const request = view.requestMeasure.bind(view);
  const seen = new WeakSet<object>();
  view.requestMeasure = (spec) => {
    if (spec && !seen.has(spec)) {
      seen.add(spec);
      const key = spec.key as { constructor?: { name?: string } } | undefined;
      const name = `request ${names.get(key) ?? key?.constructor?.name ?? "?"}`;
      const target = spec as unknown as Record<string, unknown>;
      wrap(probe, target, "read", `${name} read`);
      flushFirst(target, "read", name);
      if (spec.write) wrap(probe, target, "write", `${name} write`);
    }
    request(spec);
  };
}
// The slash list's own update (the panel plugin whose element is the list's), wrapped once.
// Seen: the list's style and layout after a query letter are mostly rows hidden (about 2 ms for
// the 14 of "ta", also with the rows' texts or icons left out, with the rows kept in the flow or
// out of it, with a fixed size and containment on the list) and rows newly shown.
const wrappedPanels = new WeakSet<object>();
function probeSlashPanel(probe: Probe, view: EditorView): void {
  for (const instance of (view as unknown as { plugins: { value: Record<string, unknown> | null }[] }).plugins) {
    const panel = instance.value;
    const dom = panel?.dom as HTMLElement | undefined;
    if (!panel || wrappedPanels.has(panel) || !(dom instanceof HTMLElement) || !dom.querySelector(".cm-slash-list")) continue;
    wrappedPanels.add(panel);
    const update = panel.update as (...args: unknown[]) => unknown;
    // A layout forced before it (the editor redraws its lines after the plugins), the list's
    // style and layout after it, each apart (a style left valid on the last row lands in the layout).
    panel.update = function (this: unknown, ...args: unknown[]) {
      if (phase) timedStep(probe, "layout before slash list update", () => view.dom.getClientRects().length);
      const result = phase ? timedStep(probe, "slash list update", () => update.apply(this, args)) : update.apply(this, args);
      if (phase) {
        const list = dom.querySelector(".cm-slash-list") as HTMLElement;
        timedStep(probe, "style after slash list update", () => getComputedStyle(list.lastElementChild ?? list).color);
        timedStep(probe, "layout after slash list update", () => dom.getClientRects().length);
      }
      return result;
    };
  }
}
// A timed key with the probe's phase set around it: its steps go in the probe under the phase's
// name, and the key's own split in `keys` under the phase's first word.
const keySplits = new Map<string, Probe[]>();
function keyPhase(probe: Probe | undefined, name: string, run: () => void): void {
  if (!probe) return run();
  const before = { ...probe };
  phase = name;
  probe[`${name} keys`] = (probe[`${name} keys`] ?? 0) + 1;
  inner.push(0);
  const start = performance.now();
  try {
    run();
  } finally {
    const spent = performance.now() - start;
    probe[`${name} total`] = (probe[`${name} total`] ?? 0) + spent;
    probe[`${name} (outside the steps)`] = (probe[`${name} (outside the steps)`] ?? 0) + spent - inner.pop()!;
    phase = null;
    const split: Probe = {};
    for (const [key, value] of Object.entries(probe)) if (key.startsWith(`${name} `) && value !== (before[key] ?? 0)) split[key.slice(name.length + 1)] = value - (before[key] ?? 0);
    const kind = name.split("-")[0]!;
    keySplits.set(kind, [...(keySplits.get(kind) ?? []), { ...split, [`key ${name}`]: 1 }]);
  }
}
// The probe's sums as means per key of each phase, and for each kind of key the mean split of
// its keys at or above their p95 (what the printed figure is).
function perKey(probe: Probe): Probe {
  const out: Probe = {};
  for (const [key, value] of Object.entries(probe)) {
    const name = key.split(" ")[0]!;
    if (key.endsWith(" keys")) continue;
    if (value / probe[`${name} keys`]! >= 0.05) out[key] = value / probe[`${name} keys`]!;
  }
  for (const [kind, splits] of keySplits) {
    const p95 = percentile(splits.map((split) => split.total!), 0.95);
    const slow = splits.filter((split) => split.total! >= p95 - 1e-9);
    for (const split of slow) for (const [key, value] of Object.entries(split)) out[`slow ${kind}: ${key}`] = (out[`slow ${kind}: ${key}`] ?? 0) + value / (key.startsWith("key ") ? 1 : slow.length);
  }
  keySplits.clear();
  scrollNotes.slice(0, 8).forEach((note, i) => (out[`scroll note ${i}: ${note}`] = 0));
  scrollNotes.length = 0;
  return out;
}

// `probing`: "split" wraps the view's steps (see above), "times" only hands back every timed key.
export async function runInteractions(lines: number, probing: "split" | "times" | false = false) {
  const { editor, view } = await openBlocks(lines);
  const probe: Probe | undefined = probing === "split" ? {} : undefined;
  if (probe) probeView(probe, view);
  const text = view.state.doc.toString();
  // A blank line in the middle of the document, where "/" opens the menu.
  const blank = text.indexOf("\n\n", Math.floor(text.length / 2)) + 1;
  view.dispatch({ selection: { anchor: blank }, scrollIntoView: true });
  const start = performance.now();
  while (!syntaxTreeAvailable(view.state, view.viewport.to) && performance.now() - start < 20000) await frame();
  await frame();

  const open: number[] = [];
  const query: number[] = [];
  for (let round = 0; round < 30; round++) {
    view.dispatch({ selection: { anchor: blank } });
    const begin = performance.now();
    keyPhase(round >= 5 ? probe : undefined, "slash", () => {
      type(view, "/");
      measure(view);
    });
    await beforePaint(view);
    if (!view.dom.ownerDocument.querySelector(".cm-slash .cm-slash-item")) throw new Error("The slash list was not drawn.");
    if (round >= 5) open.push(performance.now() - begin);
    await frame();
    if (probe) probeSlashPanel(probe, view);
    for (const letter of "tab") {
      const typed = performance.now();
      keyPhase(round >= 5 ? probe : undefined, `query-${letter}`, () => {
        type(view, letter);
        measure(view);
      });
      await beforePaint(view);
      if (round >= 5) query.push(performance.now() - typed);
      await frame();
    }
    key(view, "Escape");
    view.dispatch({ changes: { from: blank, to: blank + 4 } });
    await frame();
  }

  // The same edit at the same blank line without the menu: "/" put in past the input handlers.
  const blankLetters: number[] = [];
  for (let round = 0; round < 30; round++) {
    view.dispatch({ selection: { anchor: blank } });
    const begin = performance.now();
    keyPhase(round >= 5 ? probe : undefined, "blank", () => {
      view.dispatch({ changes: { from: blank, insert: "/" }, selection: { anchor: blank + 1 }, userEvent: "input.type" });
      measure(view);
    });
    await beforePaint(view);
    if (round >= 5) blankLetters.push(performance.now() - begin);
    await frame();
    view.dispatch({ changes: { from: blank, to: blank + 1 } });
    await frame();
  }

  // A plain letter in a paragraph, the floor the menus are read against.
  const paragraph = view.state.doc.toString().indexOf("The quick brown fox", Math.floor(view.state.doc.length / 2));
  view.dispatch({ selection: { anchor: paragraph + 4 } });
  await frame();
  const letters: number[] = [];
  for (let i = 0; i < 30; i++) {
    const begin = performance.now();
    keyPhase(i >= 5 ? probe : undefined, "letter", () => {
      type(view, "abcdefghij"[i % 10]!);
      measure(view);
    });
    await beforePaint(view);
    if (i >= 5) letters.push(performance.now() - begin);
    await frame();
  }

  // A paragraph dropped 1,000 lines below where it stands, through the gutter's drop.
  const gutter = gutterOf(view)!;
  const drops: number[] = [];
  for (let round = 0; round < 12; round++) {
    const units = gutter.refreshUnits();
    const doc = view.state.doc;
    const from = doc.lineAt(Math.floor(doc.length / 3)).number;
    const unit = units.find((candidate) => candidate.kind === "paragraph" && doc.lineAt(candidate.from).number >= from)!;
    const targetLine = doc.lineAt(unit.from).number + 1000;
    const target = units.find((candidate) => doc.lineAt(candidate.from).number >= targetLine)!;
    view.dispatch({ selection: { anchor: unit.from }, scrollIntoView: true });
    await frame();
    // The drag's auto-scroll has brought the drop place into view by the time of the drop.
    view.dispatch({ effects: EditorView.scrollIntoView(target.from, { y: "center" }) });
    await frame();
    await frame();
    // The grip was pressed on the hovered block.
    gutter.hovered = unit;
    gutter.drag = { unit, startY: 0, active: true, target: target.from, pointer: 0, frame: null, doc: view.state.doc };
    const begin = performance.now();
    keyPhase(round >= 2 ? probe : undefined, "drop", () => {
      gutter.endDrag(true);
      measure(view);
    });
    await beforePaint(view);
    if (round >= 2) drops.push(performance.now() - begin);
    await frame();
    editor.undo();
    await frame();
  }
  editor.destroy();
  currentProbe = null;
  return { open: percentile(open, 0.95), query: percentile(query, 0.95), letters: percentile(letters, 0.95), blank: percentile(blankLetters, 0.95), drop: percentile(drops, 0.95), ...(probe ? { probe: perKey(probe) } : {}), ...(probing === "times" ? { times: { open, query, letters } } : {}) };
}

function chapter(n: number): string {
  const out = [`\\section{Chapter ${n}}`];
  for (let i = 1; out.length < 500; i++) {
    out.push(i % 6 === 0 ? "" : `Line ${i} of chapter ${n} has some words, $x_${i}$ and \\emph{more} of them.`);
  }
  return out.join("\n");
}

// First paint of a root with 40 included chapters, in place or as cards.
export async function runIncludes(inPlace: boolean) {
  const files = new Map<string, string>();
  for (let n = 1; n <= 40; n++) files.set(`chapters/ch${n}.tex`, chapter(n));
  const root = ["\\documentclass{book}", "\\begin{document}", ...[...files.keys()].map((path) => `\\input{${path.replace(/\.tex$/, "")}}`), "\\end{document}", ""].join("\n");
  const includes: IncludesOption = {
    resolve: (argument) => (files.has(`${argument}.tex`) ? `${argument}.tex` : null),
    inPlace: () => inPlace,
    open() {},
    load: async (path) => files.get(path) ?? null,
    merge() {},
    reveal() {},
    setCard() {},
  };
  const host = document.getElementById("host")!;
  host.replaceChildren();
  localStorage.removeItem("vask:include-heights");
  const editor = createEditor({ parent: host, mode: "blocks", includes, onChange() {}, onCursor() {} });
  await frame();
  const begin = performance.now();
  editor.open("main.tex", root);
  measure(EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!);
  const firstPaint = performance.now() - begin;
  for (let i = 0; i < 6; i++) await frame();
  const mounted = host.querySelectorAll(".cm-include .cm-nested").length;
  const widgets = host.querySelectorAll(".cm-include, .cm-include-card").length;
  editor.destroy();
  return { firstPaint, mounted, widgets };
}

declare global {
  interface Window {
    runInteractionsBench(lines: number, probe?: "split" | "times"): Promise<unknown>;
    runIncludesBench(inPlace: boolean): Promise<unknown>;
  }
}

// `probe`: "split" adds `probe`, the mean split per key of the query keys and the paragraph
// letters, and of their keys at or above the p95; "times" adds every timed key.
window.runInteractionsBench = (lines: number, probe?: "split" | "times") => runInteractions(lines, probe ?? false);
window.runIncludesBench = (inPlace: boolean) => runIncludes(inPlace);
