// The modes part of the blocks benchmark: the same generated document opened in Source and in
// Blocks mode in one run, timing the first paint, keystrokes, letters typed into a paragraph
// and Arrow Down over blocks.
import { syntaxTreeAvailable } from "@codemirror/language";
import { StateField, type EditorState, type Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { createEditor } from "../../apps/desktop/ui/src/editor";
import { widgetOwners } from "../../apps/desktop/ui/src/editor/blocks/focus";
import { settleLayers } from "../../apps/desktop/ui/src/editor/blocks/idle";
import * as widgets from "../../apps/desktop/ui/src/editor/blocks/widgets";
import type { EditorMode } from "../../apps/desktop/ui/src/editor/core/types";
import { generate } from "./document";
import { beforePaint } from "../before_paint";
import { frame, percentile, type } from "./timing";

// One context object, as the project session keeps while its inputs stay the same: the
// rendered layers compare it by identity.
const context = {
  macros: {},
  definitions: new Map(),
  acronyms: new Map(),
  citation: () => "[1]",
  citations: () => null,
  label: () => "1",
};
const inline = () => context;

// A key's time runs to its frame's paint: the key, the editor's measure, and the follow-up the
// key queued for before the paint (see before_paint.ts).
// `parts`, when given, gets each timed key's split: the key to the redrawn lines, then the
// editor's measure of the new layout and that follow-up; `perKey` each key's growth of the probe's figures, the
// frame after it included. `settled`, when given, gets per key the time from the key to the
// editor measured again after the frame that follows it (when the layers' rebuilds left for
// after the paint have run), the work of that follow-up (the update that settles the layers and
// the measure) and the other updates in that wait (idle slices of the rest, the parser's);
// `each` each of those other updates' own time.
async function timedKeys(view: EditorView, count: number, key: () => void, parts?: [number, number][], probe?: Probe, perKey?: Probe[], settled?: [number, number, number][], each?: number[]): Promise<number> {
  const times: number[] = [];
  const measure = () => (view as unknown as { measure(): void }).measure();
  let followUp = 0;
  let others = 0;
  let between = false;
  let timed = false;
  const inner = view as unknown as { update(trs: readonly Transaction[]): void };
  if (settled) {
    const update = inner.update.bind(view);
    inner.update = (trs) => {
      const start = performance.now();
      try {
        update(trs);
      } finally {
        const time = performance.now() - start;
        if (between && trs.some((tr) => tr.effects.some((effect) => effect.is(settleLayers)))) followUp += time;
        else if (between) {
          others += time;
          if (timed) each?.push(time);
        }
      }
    };
  }
  for (let i = 0; i < count + 20; i++) {
    const before = probe ? { ...probe } : null;
    const viewportBefore = view.viewport.from;
    const begin = performance.now();
    key();
    const drawn = performance.now();
    measure();
    await beforePaint(view);
    const end = performance.now();
    followUp = 0;
    others = 0;
    between = true;
    timed = i >= 20;
    await frame();
    between = false;
    if (settled) {
      const start = performance.now();
      measure();
      const after = performance.now();
      if (i >= 20) settled.push([after - begin, followUp + after - start, others]);
    }
    if (i >= 20) {
      times.push(end - begin);
      parts?.push([drawn - begin, end - drawn]);
      if (probe && before) perKey?.push({ ...Object.fromEntries(Object.entries(probe).map(([k, v]) => [k, v - (before[k] ?? 0)])), viewportMoved: view.viewport.from !== viewportBefore ? 1 : 0 });
    }
  }
  if (settled) delete (inner as { update?: unknown }).update;
  return percentile(times, 0.95);
}

// The state fields' create and update times (with ?probe in the page's address).
let fieldTimes: Map<string, { create: number; update: number; creates: number }> | null = null;
export const setFieldTimes = (times: typeof fieldTimes) => void (fieldTimes = times);
let afterOpen: ((view: EditorView) => void) | null = null;
let current: { editor: ReturnType<typeof createEditor>; view: EditorView } | null = null;

// With the probe switch on, where a phase's time goes: the view's own steps are wrapped on the
// instance (time and count), which leaves what the lines measure as it is.
type Probe = Record<string, number>;
function wrap(probe: Probe, target: Record<string, unknown>, method: string, name: string): void {
  const original = target[method] as (...args: unknown[]) => unknown;
  target[method] = function (this: unknown, ...args: unknown[]) {
    const start = performance.now();
    try {
      return original.apply(this, args);
    } finally {
      probe[name] = (probe[name] ?? 0) + performance.now() - start;
      probe[`${name}Count`] = (probe[`${name}Count`] ?? 0) + 1;
    }
  };
}
// Widgets drawn (toDOM) and redrawn in place (updateDOM), counted and timed while a probe is on; the
// counters go in on the first probe, so a run without one draws through the widgets alone.
let counting: Probe | null = null;
let countersIn = false;
function countWidgets(probe: Probe): void {
  counting = probe;
  if (countersIn) return;
  countersIn = true;
  for (const value of Object.values(widgets)) {
    const proto = (value as { prototype?: Record<string, unknown> }).prototype;
    if (typeof value !== "function" || !proto) continue;
    for (const method of ["toDOM", "updateDOM"]) {
      if (!Object.prototype.hasOwnProperty.call(proto, method)) continue;
      const original = proto[method] as (...args: unknown[]) => unknown;
      proto[method] = function (this: unknown, ...args: unknown[]) {
        if (!counting) return original.apply(this, args);
        const probe = counting;
        const start = performance.now();
        try {
          return original.apply(this, args);
        } finally {
          probe[method] = (probe[method] ?? 0) + 1;
          probe[`${method} ms`] = (probe[`${method} ms`] ?? 0) + performance.now() - start;
        }
      };
    }
  }
}

// The view's parts that a measure goes through; they are made anew by `setState`.
function wrapMeasure(probe: Probe, view: EditorView): void {
  const inner = view as unknown as Record<string, Record<string, unknown>>;
  wrap(probe, inner.viewState!, "measure", "layoutRead");
  wrap(probe, inner.docView!, "update", "redraw");
  wrap(probe, inner as unknown as Record<string, unknown>, "updatePlugins", "plugins");
  wrap(probe, inner as unknown as Record<string, unknown>, "measure", "measure");
  wrap(probe, inner as unknown as Record<string, unknown>, "dispatch", "dispatch");
  // Each measure request's read and write, under the name of the code that asked for it.
  const request = view.requestMeasure.bind(view);
  const seen = new WeakSet<object>();
  view.requestMeasure = (spec) => {
    if (spec && !seen.has(spec)) {
      seen.add(spec);
      const name = `request ${(spec.key as { constructor?: { name?: string } } | undefined)?.constructor?.name ?? (new Error().stack ?? "").split("\n")[2]?.trim().slice(0, 40)}`;
      const target = spec as unknown as Record<string, unknown>;
      wrap(probe, target, "read", `${name} read`);
      if (spec.write) wrap(probe, target, "write", `${name} write`);
    }
    request(spec);
  };
  countWidgets(probe);
}

// The state's fields, found through its configuration's extensions (a language's parse
// field comes in through its facet, which this does not follow).
export function stateFields(state: EditorState): StateField<unknown>[] {
  const config = (state as unknown as { config: { base: unknown; compartments: Map<unknown, unknown> } }).config;
  const fields = new Set<StateField<unknown>>();
  const seen = new Set<unknown>();
  const walk = (extension: unknown): void => {
    if (!extension || typeof extension !== "object" || seen.has(extension)) return;
    seen.add(extension);
    if (extension instanceof StateField) fields.add(extension);
    else if (Array.isArray(extension)) extension.forEach(walk);
    else for (const key of ["extension", "inner"]) walk((extension as Record<string, unknown>)[key]);
  };
  walk(config.base);
  for (const inner of config.compartments.values()) walk(inner);
  return [...fields];
}

// The state's fields with their update slots.
type Slot = { update(...args: unknown[]): unknown };
export function fieldSlots(state: EditorState): { name: string; slot: Slot }[] {
  const config = (state as unknown as { config: { address: Record<number, number>; dynamicSlots: Slot[] } }).config;
  return stateFields(state).flatMap((field) => {
    const own = field as unknown as { id: number; updateF: { toString(): string } };
    const address = config.address[own.id];
    const slot = address === undefined ? undefined : config.dynamicSlots[address >> 1];
    return slot ? [{ name: `${own.id} ${own.updateF.toString().replace(/\s+/g, " ").slice(0, 50)}`, slot }] : [];
  });
}

// One phase per call, so that each call stays short on a loaded machine: "open" (first
// paint), "typing", "letters", "arrow" and "close".
export async function runPhase(mode: EditorMode, lines: number, phase: string, probe?: Probe): Promise<Record<string, number>> {
  if (phase === "open") {
    current?.editor.destroy();
    const host = document.getElementById("host")!;
    host.replaceChildren();
    const text = generate(lines);
    const editor = createEditor({ parent: host, mode, inline, onChange() {}, onCursor() {} });
    const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
    let opened = 0;
    let frozen: (() => void) | null = null;
    if (probe) {
      const inner = view as unknown as Record<string, (...args: unknown[]) => unknown>;
      const setState = inner.setState!;
      inner.setState = function (this: EditorView, state: unknown) {
        probe.state = performance.now() - probe.start!;
        const begin = performance.now();
        setState.call(this, state);
        probe.setState = performance.now() - begin;
        wrapMeasure(probe, view);
      };
    }
    await frame();
    const start = performance.now();
    if (probe) probe.start = start;
    editor.open("bench.tex", text);
    if (probe) {
      opened = performance.now() - start;
      // When the page next runs a task after the open, and what a forced style and layout
      // right after it would take.
      setTimeout(() => (probe.taskAfterOpen = performance.now() - start), 0);
      if (afterOpen) {
        const begin = performance.now();
        afterOpen(view);
        probe.afterOpen = performance.now() - begin;
      }
    }
    // The same wait as `frame()`, with the time its frame callback ran.
    if (probe) await new Promise<void>((resolve) => requestAnimationFrame(() => ((probe.frameAt = performance.now() - start), setTimeout(resolve, 0))));
    else await frame();
    const firstPaint = performance.now() - start;
    if (probe) {
      probe.open = opened;
      delete probe.start;
      probe.elements = view.contentDOM.getElementsByTagName("*").length;
      probe.drawnLines = view.state.doc.lineAt(view.viewport.to).number - view.state.doc.lineAt(view.viewport.from).number + 1;
      for (const [name, entry] of fieldTimes ?? []) if (entry.create + entry.update > 0.3) probe[`field ${name.replace(/@.*/, "")} ${entry.creates}`] = entry.create + entry.update;
      // What came after the first frame (the caret's move and the parse below) stays out.
      const first = { ...probe };
      frozen = () => {
        for (const key of Object.keys(probe)) delete probe[key];
        Object.assign(probe, first);
      };
    }
    current = { editor, view };
    const middle = text.indexOf("The quick brown fox", Math.floor(text.length / 2));
    view.dispatch({ selection: { anchor: middle + 4 }, scrollIntoView: true });
    const parseStart = performance.now();
    while (!syntaxTreeAvailable(view.state, view.viewport.to) && performance.now() - parseStart < 20000) await frame();
    frozen?.();
    counting = null;
    return { lines, firstPaint };
  }
  const view = current!.view;
  if (phase === "typing") {
    const mixed = "The quick brown fox, $x^2$ and \\emph{y}. ";
    let n = 0;
    const settled: [number, number, number][] = [];
    const each: number[] = [];
    const typing = await timedKeys(view, lines <= 20000 ? 60 : 20, () => type(view, mixed[n++ % mixed.length]!), undefined, undefined, undefined, settled, each);
    return {
      typing,
      settled: percentile(settled.map(([time]) => time), 0.95),
      followUp: percentile(settled.map(([, work]) => work), 0.95),
      followUpMax: Math.max(...settled.map(([, work]) => work)),
      otherWork: percentile(settled.map(([, , other]) => other), 0.95),
      otherEach: each.length > 0 ? percentile(each, 0.95) : 0,
      otherEachMax: each.length > 0 ? Math.max(...each) : 0,
    };
  }
  // A probe, not printed by the benchmark: the mixed keys' p95 per character, and the mean
  // time from the key to the redrawn lines and of the measure after it.
  if (phase === "typingKeys") {
    const mixed = "The quick brown fox, $x^2$ and \\emph{y}. ";
    const parts: [number, number][] = [];
    let n = 0;
    // Only the key's own update counts, not the idle work between keys.
    let inKey = false;
    // The view's own update (plugins, decorations, DOM) apart from the state's.
    const updates: number[] = [];
    const proto = EditorView.prototype as unknown as { update(trs: unknown): void };
    const plain = proto.update;
    proto.update = function (this: EditorView, trs: unknown) {
      const start = performance.now();
      plain.call(this, trs);
      if (inKey) updates[updates.length - 1]! += performance.now() - start;
    };
    // Each view plugin's update, named by its fields (the page's build renames classes).
    const pluginTimes = new Map<string, { name: string; times: number[] }>();
    const instances = (view as unknown as { plugins: { value: { update?(u: unknown): void } | null }[] }).plugins;
    const restore: (() => void)[] = [];
    instances.forEach((instance, index) => {
      const value = instance.value;
      if (!value || typeof value.update !== "function") return;
      const name = `#${index} ${Object.keys(value).slice(0, 4).join("/")}`;
      const entry = { name, times: [] as number[] };
      pluginTimes.set(name, entry);
      const own = Object.prototype.hasOwnProperty.call(value, "update");
      const original = value.update;
      value.update = function (this: unknown, u: unknown) {
        const start = performance.now();
        original.call(this, u);
        if (inKey) entry.times[updates.length - 1] = (entry.times[updates.length - 1] ?? 0) + performance.now() - start;
      };
      restore.push(() => {
        if (own) value.update = original;
        else delete (value as { update?: unknown }).update;
      });
    });
    // CodeMirror's own parts of the update: its height map and its redraw of the lines.
    const internals = view as unknown as Record<string, Record<string, (...args: unknown[]) => unknown>>;
    for (const [owner, method] of [["viewState", "update"], ["docView", "update"]] as const) {
      const target = internals[owner]!;
      const original = target[method]!;
      const entry = { name: `${owner}.${method}`, times: [] as number[] };
      pluginTimes.set(entry.name, entry);
      target[method] = function (this: unknown, ...args: unknown[]) {
        const start = performance.now();
        const result = original.apply(this, args);
        if (inKey) entry.times[updates.length - 1] = (entry.times[updates.length - 1] ?? 0) + performance.now() - start;
        return result;
      };
      restore.push(() => void delete target[method]);
    }
    // Each state field's update, which the new state runs inside the view's update, named by
    // the start of its update function (the page's build renames the rest).
    for (const { name, slot } of fieldSlots(view.state)) {
      const original = slot.update;
      const entry = { name: `field ${name}`, times: [] as number[] };
      pluginTimes.set(entry.name, entry);
      slot.update = (...args: unknown[]) => {
        const start = performance.now();
        const result = original.apply(slot, args);
        if (inKey) entry.times[updates.length - 1] = (entry.times[updates.length - 1] ?? 0) + performance.now() - start;
        return result;
      };
      restore.push(() => void (slot.update = original));
    }
    await timedKeys(view, lines <= 20000 ? 120 : 40, () => {
      updates.push(0);
      inKey = true;
      type(view, mixed[n++ % mixed.length]!);
      inKey = false;
    }, parts);
    proto.update = plain;
    for (const undo of restore) undo();
    // The first 20 keys are not timed.
    const byKey = new Map<string, [number, number][]>();
    parts.forEach((part, i) => {
      const key = mixed[(i + 20) % mixed.length]!;
      const name = /[a-z]/i.test(key) ? "letter" : key === " " ? "space" : key;
      byKey.set(name, [...(byKey.get(name) ?? []), part]);
    });
    const out: Record<string, number> = {};
    for (const [name, parts] of byKey) {
      out[`${name} p95`] = percentile(parts.map(([a, b]) => a + b), 0.95);
      out[`${name} drawn`] = parts.reduce((sum, part) => sum + part[0], 0) / parts.length;
      out[`${name} measure`] = parts.reduce((sum, part) => sum + part[1], 0) / parts.length;
    }
    parts.forEach((_part, i) => {
      const key = mixed[(i + 20) % mixed.length]!;
      const name = /[a-z]/i.test(key) ? "letter" : key === " " ? "space" : key;
      out[`${name} view`] = (out[`${name} view`] ?? 0) + updates[i + 20]! / byKey.get(name)!.length;
    });
    // Plugins and fields by their mean time per kind of key (those over 0.3 ms).
    const keyOf = (i: number) => mixed[(i + 20) % mixed.length]!;
    for (const { name, times } of pluginTimes.values()) {
      const mean = (test: (key: string) => boolean) => {
        const picked = parts.map((_part, i) => i).filter((i) => test(keyOf(i)));
        return picked.reduce((sum, i) => sum + (times[i + 20] ?? 0), 0) / Math.max(1, picked.length);
      };
      for (const key of byKey.keys()) {
        const time = mean((one) => (/[a-z]/i.test(one) ? "letter" : one === " " ? "space" : one) === key);
        if (time > 0.3) out[`plugin ${name} ${key}`] = time;
      }
    }
    return out;
  }
  if (phase === "letters") {
    const paragraph = view.state.doc.toString().indexOf("The quick brown fox", Math.floor(view.state.doc.length / 3));
    view.dispatch({ selection: { anchor: paragraph + 4 } });
    await frame();
    let m = 0;
    return { letters: await timedKeys(view, 60, () => type(view, "abcdefghij"[m++ % 10]!)) };
  }
  // A probe, not printed by the benchmark: the arrow phase's keys one by one, each with its
  // time split, the editor's measure passes, whether the viewport moved and the caret's line.
  if (phase === "arrowKeys") {
    const blockStart = view.state.doc.toString().indexOf("\\begin{figure}", Math.floor(view.state.doc.length / 2));
    view.dispatch({ selection: { anchor: Math.max(0, blockStart - 1) }, scrollIntoView: true });
    await frame();
    const parts: [number, number][] = [];
    const keyProbe: Probe = {};
    wrapMeasure(keyProbe, view);
    const perKey: Probe[] = [];
    const lines: string[] = [];
    const caret = () => view.state.doc.lineAt(view.state.selection.main.head).text.slice(0, 24);
    await timedKeys(view, 60, () => {
      lines.push(caret());
      view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", keyCode: 40, bubbles: true, cancelable: true }));
    }, parts, keyProbe, perKey);
    counting = null;
    const keys = parts.map(([drawn, measure], i) => {
      const one = perKey[i]!;
      return `${(drawn + measure).toFixed(1)} (${drawn.toFixed(1)}+${measure.toFixed(1)}) passes ${one.layoutReadCount ?? 0} measures ${one.measureCount ?? 0} redraws ${one.redrawCount ?? 0} (${(one.redraw ?? 0).toFixed(1)} ms) reads ${(one.layoutRead ?? 0).toFixed(1)} ms plugins ${(one.plugins ?? 0).toFixed(1)} ms dispatch ${(one.dispatch ?? 0).toFixed(1)} ms toDOM ${one.toDOM ?? 0} vp ${one.viewportMoved} from ${JSON.stringify(lines[i + 20])}`;
    });
    return { keys } as unknown as Record<string, number>;
  }
  if (phase === "arrow") {
    const blockStart = view.state.doc.toString().indexOf("\\begin{figure}", Math.floor(view.state.doc.length / 2));
    view.dispatch({ selection: { anchor: Math.max(0, blockStart - 1) }, scrollIntoView: true });
    await frame();
    const parts: [number, number][] = [];
    if (probe) {
      wrapMeasure(probe, view);
      const instances = (view as unknown as { plugins: { value: Record<string, unknown> | null }[] }).plugins;
      instances.forEach((instance, index) => {
        const value = instance.value;
        if (value && typeof value.update === "function") wrap(probe, value, "update", `plugin ${index} ${value.constructor.name || String(value.constructor).slice(0, 200)}`);
      });
    }
    const perKey: Probe[] = [];
    const arrow = await timedKeys(view, 60, () => {
      view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", keyCode: 40, bubbles: true, cancelable: true }));
    }, parts, probe, perKey);
    counting = null;
    // Where the slowest keys spend their time: the keys at or above the p95.
    const slow = parts.filter(([drawn, measure]) => drawn + measure >= arrow - 1e-6);
    const mean = (index: 0 | 1) => slow.reduce((sum, part) => sum + part[index], 0) / Math.max(1, slow.length);
    if (probe) {
      const slowKeys = perKey.filter((_, index) => parts[index]![0] + parts[index]![1] >= arrow - 1e-6);
      for (const key of Object.keys(probe)) delete probe[key];
      for (const one of slowKeys) for (const [k, v] of Object.entries(one)) if (v !== 0) probe[k] = (probe[k] ?? 0) + v / slowKeys.length;
      probe.slowKeys = slowKeys.length;
    }
    return { arrow, arrowDrawn: mean(0), arrowMeasure: mean(1) };
  }
  current?.editor.destroy();
  current = null;
  return {};
}

// Probe only, not printed by the benchmark: one first paint taken apart. `css` is added to the
// page before the open, to see what a change of style saves; the frame's own time is what lies
// between the frame callback and the task after it. Also which files and font faces the open
// asked for, and how many drawn elements carry a filter, a mask or a transform.
async function paintProbe(mode: EditorMode, lines: number, css: string): Promise<Record<string, unknown>> {
  const style = document.createElement("style");
  style.textContent = css.replace(/!(layout|wait)/g, "");
  if (style.textContent) document.head.append(style);
  const resourcesBefore = performance.getEntriesByType("resource").length;
  const facesBefore = new Set(Array.from(document.fonts).filter((face) => face.status !== "unloaded"));
  // "!wait": a second of idle time before the open, for the page's deferred work of what ran before.
  if (css.includes("!wait")) await new Promise((resolve) => setTimeout(resolve, 1000));
  const probe: Probe = {};
  // Style sheets rewritten during the open (the editor's themes live in one style element).
  const sheets = new MutationObserver((records) => {
    for (const record of records) {
      const target = record.target.nodeType === 1 ? (record.target as Element) : record.target.parentElement;
      if (target?.tagName !== "STYLE") continue;
      probe.sheetWrites = (probe.sheetWrites ?? 0) + 1;
      probe.sheetChars = target.textContent!.length;
    }
  });
  sheets.observe(document.head, { childList: true, subtree: true, characterData: true });
  // The frame callbacks and timers the open queues, each with when it ran and for how long.
  const tasks: string[] = [];
  const origin = { at: 0 };
  const raf = window.requestAnimationFrame;
  const timeout = window.setTimeout;
  const note = (kind: string, callback: (...args: unknown[]) => unknown) => (...args: unknown[]) => {
    const begin = performance.now();
    try {
      return callback(...args);
    } finally {
      if (origin.at) tasks.push(`${kind}@${(begin - origin.at).toFixed(1)}+${(performance.now() - begin).toFixed(1)}`);
    }
  };
  window.requestAnimationFrame = (callback) => raf.call(window, note("raf", callback as never) as FrameRequestCallback);
  (window as unknown as { setTimeout: unknown }).setTimeout = (callback: (...args: unknown[]) => unknown, ms?: number, ...rest: unknown[]) => timeout.call(window, note(`timeout${ms ?? 0}`, callback) as TimerHandler, ms, ...rest);
  for (const entry of fieldTimes?.values() ?? []) entry.create = entry.update = entry.creates = 0;
  let result: Record<string, unknown>;
  // "!layout" in the style text: the page's style and layout forced right after the open.
  if (css.includes("!layout")) afterOpen = (view) => void view.contentDOM.getBoundingClientRect().height;
  try {
    const openStart = performance.now();
    origin.at = openStart;
    const value = await runPhase(mode, lines, "open", probe);
    result = { ...value, ...probe };
  } finally {
    origin.at = 0;
    afterOpen = null;
    window.requestAnimationFrame = raf;
    window.setTimeout = timeout;
  }
  sheets.disconnect();
  const fields = [...(fieldTimes ?? [])].filter(([, entry]) => entry.create + entry.update > 0.3).sort((a, b) => b[1].create + b[1].update - a[1].create - a[1].update).slice(0, 12).map(([name, entry]) => `${name.slice(0, 70)} create ${entry.create.toFixed(1)}/${entry.creates} update ${entry.update.toFixed(1)}`);
  const view = current!.view;
  const drawn = [...view.contentDOM.querySelectorAll<HTMLElement>("*")];
  let filtered = 0;
  let masked = 0;
  let transformed = 0;
  // The fonts the drawn text is set in, with how many elements use each.
  const fonts = new Map<string, number>();
  // Characters beyond ASCII, with the font asked for: one a face lacks sends the page to the
  // system's fallback fonts.
  const wide = new Set<string>();
  for (const element of drawn) {
    const computed = getComputedStyle(element);
    if (computed.filter !== "none") filtered++;
    if ((computed.getPropertyValue("mask-image") || computed.getPropertyValue("-webkit-mask-image") || "none") !== "none") masked++;
    if (computed.transform !== "none") transformed++;
    for (const node of element.childNodes) {
      if (node.nodeType !== 3) continue;
      for (const char of node.textContent!) if (char.charCodeAt(0) > 126) wide.add(`${char}(U+${char.codePointAt(0)!.toString(16)}) ${computed.fontFamily.split(",")[0]}`);
    }
    for (const pseudo of ["::before", "::after"]) {
      const content = getComputedStyle(element, pseudo).content;
      if (content && content !== "none" && content !== "normal") for (const char of content) if (char.charCodeAt(0) > 126) wide.add(`${char}(U+${char.codePointAt(0)!.toString(16)}) ${pseudo} ${computed.fontFamily.split(",")[0]}`);
    }
    if ([...element.childNodes].some((node) => node.nodeType === 3 && node.textContent!.trim())) {
      const font = `${computed.fontFamily.split(",")[0]} ${computed.fontSize} ${computed.fontWeight} ${computed.fontStyle} ${computed.fontVariantNumeric}`;
      fonts.set(font, (fonts.get(font) ?? 0) + 1);
    }
  }
  const resources = performance.getEntriesByType("resource").slice(resourcesBefore).map((entry) => `${entry.name.replace(/^.*\//, "")} ${entry.startTime.toFixed(0)}..${(entry.startTime + entry.duration).toFixed(0)}`);
  const faces = Array.from(document.fonts).filter((face) => face.status !== "unloaded" && !facesBefore.has(face)).map((face) => `${face.family} ${face.style} ${face.weight} ${face.status}`);
  style.remove();
  await runPhase(mode, lines, "close");
  return { ...result, filtered, masked, transformed, tasks: tasks.slice(0, 30).join(" "), resources: resources.join(", "), faces: faces.join(", "), fields: fields.join("; "), wide: [...wide].join(" "), fonts: [...fonts].map(([font, count]) => `${font} x${count}`).join("; ") };
}

declare global {
  interface Window {
    runModesProbe(mode: EditorMode, lines: number, css: string): Promise<unknown>;
    runModesBench(mode: EditorMode, lines: number, phase: string, probe?: boolean): Promise<unknown>;
    blocksHeightCheck(): Record<string, { count: number; estimated: number; drawn: number }>;
  }
}

// `probe` on adds the phase's split under `probe`: for "open" the state's making (`state`), the
// view's `setState`, the measure with its layout reads, redraws and plugin updates, and when the
// frame callback ran (`frameAt`); for "arrow" the same per key, averaged over the slowest keys.
window.runModesBench = async (mode: EditorMode, lines: number, phase: string, probe = false) => {
  const parts: Probe | undefined = probe ? {} : undefined;
  const value = await runPhase(mode, lines, phase, parts);
  return parts ? { ...value, probe: parts } : value;
};
window.runModesProbe = (mode, lines, css) => paintProbe(mode, lines, css);
// Called by hand after a phase: each kind of drawn line and block widget with its count, the
// height the editor estimated for it before drawing and the height drawn. Estimates far from the
// drawing make the editor measure again when new lines come into view.
window.blocksHeightCheck = () => {
  const view = current?.view;
  if (!view) return {};
  const kinds: Record<string, [number, number, number]> = {};
  for (const element of view.contentDOM.querySelectorAll<HTMLElement>(".cm-block-widget, .cm-line")) {
    const owner = widgetOwners.get(element) as { estimatedHeight?: number } | undefined;
    const line = element.classList.contains("cm-line");
    if (!owner && !line) continue;
    const name = [...element.classList].filter((name) => name !== "cm-line" && name !== "cm-block-widget").slice(0, 2).join(" ") || "line";
    const row = (kinds[name] ??= [0, 0, 0]);
    row[0] += 1;
    row[1] += owner ? (owner.estimatedHeight ?? -1) : view.defaultLineHeight;
    row[2] += element.getBoundingClientRect().height;
  }
  return Object.fromEntries(Object.entries(kinds).map(([name, [count, estimated, drawn]]) => [name, { count, estimated: estimated / count, drawn: drawn / count }]));
};
