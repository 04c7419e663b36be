// The Visual benchmark page: the same generated paper opened in Source and in Visual mode in
// one run, timing first paint, scrolling it through, word and `\` keystrokes and ArrowRight,
// and drawing its formulas against plain KaTeX on the same formulas. A timed step holds the
// step, the editor's measure, and the follow-up it queued for before the paint (see
// before_paint.ts); not the next frame's work.
import { fieldTimes } from "./probePatch";
import { traceUpdates } from "./probeUpdates";
import { syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { ChangeSet, EditorState, RangeSet } from "@codemirror/state";
import { defaultKeymap } from "@codemirror/commands";
import { type Decoration, type DecorationSet, EditorView, keymap } from "@codemirror/view";
import katex from "katex";
import { createEditor } from "../../apps/desktop/ui/src/editor";
import type { EditorMode } from "../../apps/desktop/ui/src/editor/core/types";
import { latexSupport } from "../../apps/desktop/ui/src/editor/grammar/language";
import { visualMode } from "../../apps/desktop/ui/src/editor/visual/mode";
import { MathWidget } from "../../apps/desktop/ui/src/editor/render/mathWidget";
import "../../apps/desktop/ui/src/styles/base.css";
import { fontsLoaded } from "../app_fonts";
import { beforePaint } from "../before_paint";
import { formulas, paper } from "./document";
import * as visualWidgets from "../../apps/desktop/ui/src/editor/visual/widgets";
import { BlockHeadWidget, EquationWidget } from "../../apps/desktop/ui/src/editor/blocks/widgets";

await fontsLoaded;

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function percentile(times: number[], p: number): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]!;
}

function type(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  const spec = { changes: { from, to, insert: text }, selection: { anchor: from + text.length }, userEvent: "input.type", scrollIntoView: true };
  const insert = () => view.state.update(spec);
  for (const handler of view.state.facet(EditorView.inputHandler)) if (handler(view, from, to, text, insert)) return;
  view.dispatch(spec);
}

// One context object, as the project session keeps one until its macros or labels change.
const context = {
  macros: {},
  definitions: new Map(),
  acronyms: new Map(),
  citation: () => "[1]",
  citations: () => null,
  label: () => "1",
};
const inline = () => context;

// The step times of the last timed run.
let lastTimes: number[] = [];

// Probe only: told as each step starts ("start") and its time as it ends (null for the warm-up steps).
let stepHook: ((ms: number | null | "start") => void) | null = null;

async function timed(view: EditorView, count: number, step: (i: number) => void, after?: () => void): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < count + 10; i++) {
    stepHook?.("start");
    const begin = performance.now();
    step(i);
    (view as unknown as { measure(): void }).measure();
    await beforePaint(view);
    const took = performance.now() - begin;
    if (i >= 10) times.push(took);
    stepHook?.(i >= 10 ? took : null);
    if (i >= 10) after?.();
    await frame();
  }
  lastTimes = times;
  return percentile(times, 0.95);
}

// The floor under a scroll step: what the step left drawn (the editor's content element),
// put back as plain HTML into a copy of the editor's frame (same classes, same width) and
// styled and laid out, without the editor. That is the engine's own share of a step.
// A hidden copy of the editor's frame (same classes, same width) to lay drawn lines out in.
function editorFrameCopy(view: EditorView): { editor: HTMLElement; content: HTMLElement } {
  const editor = document.createElement("div");
  editor.className = view.dom.className;
  editor.style.cssText = `position: absolute; left: 0; top: 0; width: ${view.dom.clientWidth}px; height: 900px; overflow: hidden; visibility: hidden`;
  const scroller = document.createElement("div");
  scroller.className = view.scrollDOM.className;
  const content = document.createElement("div");
  content.className = view.contentDOM.className;
  scroller.append(content);
  editor.append(scroller);
  document.body.append(editor);
  return { editor, content };
}

async function drawnFloor(view: EditorView, drawn: readonly string[]): Promise<number> {
  const { editor, content } = editorFrameCopy(view);
  const { p95 } = await laidOut(content, drawn);
  editor.remove();
  return p95;
}

// Each of `drawn` put into `content`, styled and laid out, one a frame: the p95 time and the
// mean element count.
async function laidOut(content: HTMLElement, drawn: readonly string[]): Promise<{ p95: number; elements: number }> {
  const times: number[] = [];
  let elements = 0;
  for (const html of drawn) {
    await frame();
    const begin = performance.now();
    content.innerHTML = html;
    void content.getBoundingClientRect().height;
    void (content.lastElementChild as HTMLElement | null)?.offsetTop;
    times.push(performance.now() - begin);
    elements += content.getElementsByTagName("*").length;
  }
  return { p95: percentile(times, 0.95), elements: elements / Math.max(drawn.length, 1) };
}

// The true floor under a Visual scroll step: the same source lines the step drew, as plain
// paragraphs in the content's font and width, each formula drawn once as the engine's own
// MathML and each chip (citation, reference, label) as one element with its text: the fewest
// elements that show what the step shows. The HTML is built beforehand; the time is the
// engine's style and layout of it. Also the element count of each.
const mathml = new Map<string, string>();
function formulaMathml(latex: string, display: boolean): string {
  const key = `${display}|${latex}`;
  let html = mathml.get(key);
  if (html === undefined) {
    // Only the math element and what it draws: not KaTeX's wrapping span, nor the source kept
    // beside the drawing for copying.
    html = katex
      .renderToString(latex, { displayMode: display, throwOnError: false, strict: "ignore", trust: false, output: "mathml" })
      .replace(/^<span class="katex">|<\/span>$|<\/?semantics>|<annotation[^>]*>.*?<\/annotation>/g, "");
    mathml.set(key, html);
  }
  return html;
}
const escapeHtml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
function plainLine(line: string): string {
  const heading = /^\\section\{([^}]*)\}(?:\\label\{([^}]*)\})?$/.exec(line);
  if (heading) return `<p class="h">${escapeHtml(heading[1]!)}${heading[2] ? ` <span class="c">${escapeHtml(heading[2])}</span>` : ""}</p>`;
  if (line === "") return "<p><br></p>";
  const body = line.replace(/\$([^$]+)\$|\\(emph|textbf|cite|ref)\{([^}]*)\}|~|[^$\\~]+|./g, (all, math?: string, command?: string, argument?: string) => {
    if (math !== undefined) return formulaMathml(math, false);
    if (command === "emph") return `<em>${escapeHtml(argument!)}</em>`;
    if (command === "textbf") return `<b>${escapeHtml(argument!)}</b>`;
    if (command === "cite") return `<span class="c">[1]</span>`;
    if (command === "ref") return `<span class="c">1</span>`;
    if (all === "~") return "\u00a0";
    return escapeHtml(all);
  });
  return `<p>${body}</p>`;
}
function plainLines(view: EditorView): string {
  const doc = view.state.doc;
  const out: string[] = [];
  let number = doc.lineAt(view.viewport.from).number;
  const last = doc.lineAt(view.viewport.to).number;
  // An equation the window starts inside is drawn whole, as the editor draws it.
  while (number > 1 && /^\s+\\int/.test(doc.line(number).text)) number--;
  if (number > 1 && doc.line(number).text === "\\end{equation}") number -= 2;
  for (; number <= last; number++) {
    const text = doc.line(number).text;
    if (text === "\\begin{equation}" && number + 2 <= doc.lines) {
      const formula = /^\s*(.*?)\s*\\label\{([^}]*)\}$/.exec(doc.line(number + 1).text);
      out.push(`<p class="d">${formulaMathml(formula ? formula[1]! : doc.line(number + 1).text, true)}<span class="c">(1)</span></p>`);
      number += 2;
      continue;
    }
    out.push(plainLine(text));
  }
  return out.join("");
}
async function trueFloor(view: EditorView, drawn: readonly string[]): Promise<{ p95: number; elements: number }> {
  const content = document.createElement("div");
  const style = getComputedStyle(view.contentDOM);
  content.style.cssText =
    `position: absolute; left: 0; top: 0; width: ${view.contentDOM.clientWidth}px; height: 900px; overflow: hidden; visibility: hidden;` +
    ` font: ${style.font}; line-height: ${style.lineHeight}; padding: ${style.padding}; box-sizing: border-box; white-space: pre-wrap; overflow-wrap: anywhere`;
  const rules = document.createElement("style");
  rules.textContent = ".bench-floor p { margin: 0 } .bench-floor .h { font-size: 1.4em; font-weight: bold } .bench-floor .d { text-align: center }" +
    " .bench-floor .c { border: 1px solid #ccc; border-radius: 3px; padding: 0 2px }";
  content.className = "bench-floor";
  document.head.append(rules);
  document.body.append(content);
  const floor = await laidOut(content, drawn);
  content.remove();
  rules.remove();
  return floor;
}

function key(view: EditorView, name: string, keyCode: number): void {
  view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: name, keyCode, bubbles: true, cancelable: true }));
}

let open: { view: EditorView; destroy(): void } | null = null;
// Probe only: what the last scroll left drawn at each step.
let lastDrawn: { view: EditorView; drawn: string[] } | null = null;

// The bare editor scrolls inside the host's height, as the application's editor does, and
// moves the caret with the standard keys, so that ArrowRight through plain words moves it.
const bareKeys = keymap.of(defaultKeymap);
const bareHeight = EditorView.theme({ "&": { height: "900px" }, ".cm-scroller": { overflow: "auto" } });

// Opens the paper in a mode ("layer": the Visual extension alone in a bare editor, without the
// block layer the application also runs in Visual mode) and times its first paint and scrolling.
async function openMode(mode: EditorMode | "layer", lines: number, probe: readonly string[] | null = null, css = "") {
  open?.destroy();
  const host = document.getElementById("host")!;
  host.replaceChildren();
  const text = paper(lines);
  let view: EditorView;
  let firstPaint: number;
  if (mode === "layer") {
    await frame();
    const start = performance.now();
    view = new EditorView({ parent: host, state: EditorState.create({ doc: text, extensions: [latexSupport(), EditorView.lineWrapping, visualMode({ context: inline }), bareHeight, bareKeys] }) });
    await frame();
    firstPaint = performance.now() - start;
    open = { view, destroy: () => view.destroy() };
  } else {
    const editor = createEditor({ parent: host, mode, inline, onChange() {}, onCursor() {} });
    await frame();
    const start = performance.now();
    editor.open("paper.tex", text);
    await frame();
    firstPaint = performance.now() - start;
    view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
    open = { view, destroy: () => editor.destroy() };
  }
  const parseStart = performance.now();
  while (!syntaxTreeAvailable(view.state, view.state.doc.length) && performance.now() - parseStart < 20000) await frame();
  if (probe) return probeScroll(probe, css);
  // Scroll the whole paper in 40 steps, one frame each.
  const height = view.scrollDOM.scrollHeight;
  // As the browser does before a frame: the scroll event, whose handlers run before the
  // editor's own measure of the new place.
  const drawn: string[] = [];
  const plain: string[] = [];
  let elements = 0;
  const scroll = await timed(
    view,
    40,
    (i) => {
      view.scrollDOM.scrollTop = ((i % 40) / 39) * height;
      view.scrollDOM.dispatchEvent(new Event("scroll"));
    },
    () => {
      drawn.push(view.contentDOM.innerHTML);
      plain.push(plainLines(view));
      elements += view.contentDOM.getElementsByTagName("*").length;
    },
  );
  lastDrawn = { view, drawn };
  const floor = await trueFloor(view, plain);
  const scrollMedian = percentile(lastTimes, 0.5);
  return { lines, firstPaint, scroll, scrollMedian, scrollFloor: await drawnFloor(view, drawn), elements: elements / 40, trueFloor: floor.p95, trueFloorElements: floor.elements };
}

// Probe (not a figure of the benchmark): the same scroll as openMode's, counting per step the
// editor's measure passes and the time spent in its stages: reading layout, drawing lines,
// style and layout of what was drawn, KaTeX, widgets, view plugins, measure requests, and the
// step in all; and the height map's estimates of the lines against their measured heights.
type Timed = Record<string, (...args: unknown[]) => unknown>;

// Probe only: summed times by key, methods wrapped to add their time, and the undoing of the wraps.
function probeTimers() {
  const stats: Record<string, number> = {};
  const add = (key: string, value: number) => (stats[key] = (stats[key] ?? 0) + value);
  const restore: (() => void)[] = [];
  const wrap = (target: Timed, name: string, key: string) => {
    const original = target[name]!;
    target[name] = function (this: unknown, ...args: unknown[]) {
      const begin = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        add(key, performance.now() - begin);
      }
    };
    restore.push(() => (target[name] = original));
  };
  return { stats, add, restore, wrap };
}
// Rules whose selector holds one of `strip` are taken out, to see what their style and layout cost.
function stripRules(strip: readonly string[]): number {
  let stripped = 0;
  for (const sheet of [...Array.from(document.styleSheets), ...document.adoptedStyleSheets]) {
    const rules = sheet.cssRules;
    for (let index = rules.length - 1; index >= 0; index--) {
      const selector = (rules[index] as CSSStyleRule).selectorText;
      if (selector && strip.some((part) => selector.includes(part))) {
        sheet.deleteRule(index);
        stripped++;
      }
    }
  }
  return stripped;
}

async function probeScroll(strip: readonly string[] = [], css = "", heightFrom = 0) {
  const view = open!.view;
  // Rules added for the run, to see what a change of style would save.
  if (css) document.head.append(Object.assign(document.createElement("style"), { textContent: css }));
  const stripped = stripRules(strip);
  const inner = view as unknown as { viewState: Timed & { heightMap: { height: number }; viewport: unknown }; docView: Timed; measureRequests: { read: Timed[string]; write?: Timed[string] }[] } & Timed;
  const { stats, add, restore, wrap } = probeTimers();
  let lastTop = 0;
  let trace: string[] = [];
  const traces: string[] = [];
  const measure = inner.viewState.measure!.bind(inner.viewState);
  inner.viewState.measure = () => {
    add("passes", 1);
    if ((stats.passes ?? 0) > 1 && lastTop !== view.scrollDOM.scrollTop) add("anchorMoves", 1);
    const before = inner.viewState.heightMap.height;
    const viewport = inner.viewState.viewport;
    // The requests queued for this pass, timed as they run.
    for (const request of inner.measureRequests) {
      if ((request as { probed?: boolean }).probed) continue;
      const { read, write } = request;
      request.read = (...args) => { const begin = performance.now(); try { return read(...args); } finally { add("requestReadMs", performance.now() - begin); } };
      if (write) request.write = (...args) => { const begin = performance.now(); try { return write(...args); } finally { add("requestWriteMs", performance.now() - begin); } };
      (request as { probed?: boolean }).probed = true;
      add("requests", 1);
    }
    const begin = performance.now();
    const result = measure();
    add("readMs", performance.now() - begin);
    add("heightShift", Math.abs(inner.viewState.heightMap.height - before));
    trace.push(`[${(inner.viewState.heightMap.height - before).toFixed(0)}${inner.viewState.viewport !== viewport ? " vp" : ""}]`);
    if (inner.viewState.viewport !== viewport) add("viewportMoves", 1);
    lastTop = view.scrollDOM.scrollTop;
    return result;
  };
  restore.push(() => (inner.viewState.measure = measure));
  wrap(inner.docView, "update", "drawMs");
  // The layout of what a pass drew, forced here (the editor forces it at its next read anyway).
  const drawn = inner.docView.update!;
  inner.docView.update = (...args: unknown[]) => {
    const result = drawn.apply(inner.docView, args);
    const begin = performance.now();
    void getComputedStyle(view.contentDOM).color;
    const styled = performance.now();
    void view.contentDOM.getBoundingClientRect();
    const took = performance.now() - styled;
    add("styleMs", styled - begin);
    add("layoutMs", took);
    trace.push(`${(styled - begin).toFixed(0)}+${took.toFixed(0)}`);
    return result;
  };
  wrap(inner.docView, "updateSelection", "selectionMs");
  wrap(inner.docView, "updateDeco", "decorationsMs");
  wrap(inner.docView, "updateInner", "buildMs");
  wrap(inner, "updatePlugins", "pluginsMs");
  wrap(katex as unknown as Timed, "renderToString", "katexMs");
  const rendered = katex.renderToString;
  const seen = new Set<string>();
  (katex as unknown as Timed).renderToString = (...args: unknown[]) => {
    add("katexCalls", 1);
    if ((args[1] as { displayMode?: boolean }).displayMode) add("katexDisplayCalls", 1);
    const key = `${(args[1] as { displayMode?: boolean }).displayMode}|${String(args[0])}`;
    if (seen.has(key)) add("katexRepeats", 1);
    seen.add(key);
    return (rendered as unknown as (...args: unknown[]) => unknown)(...args);
  };
  wrap(MathWidget.prototype as unknown as Timed, "toDOM", "mathToDomMs");
  for (const [name, widget] of Object.entries(visualWidgets)) {
    if (typeof widget === "function" && /Widget$/.test(name) && (widget as { prototype?: Timed }).prototype?.toDOM) wrap(widget.prototype as Timed, "toDOM", "widgetToDomMs");
  }
  // Every widget type drawn in the document, its drawing timed and counted by its name.
  const widgetTypes = new Set<Timed>();
  for (const set of (inner.docView as unknown as { decorations: RangeSet<Decoration>[] }).decorations) {
    for (let cursor = set.iter(); cursor.value; cursor.next()) {
      const widget = (cursor.value.spec as { widget?: object }).widget;
      if (widget) widgetTypes.add(Object.getPrototypeOf(widget) as Timed);
    }
  }
  for (const type of widgetTypes) {
    let owner: Timed | null = type;
    while (owner && !Object.prototype.hasOwnProperty.call(owner, "toDOM")) owner = Object.getPrototypeOf(owner) as Timed | null;
    if (!owner || (owner as { probedDom?: boolean }).probedDom) continue;
    (owner as { probedDom?: boolean }).probedDom = true;
    const name = (owner.constructor as { name: string }).name;
    const toDOM = owner.toDOM!;
    owner.toDOM = function (this: unknown, ...args: unknown[]) {
      add(`toDOM ${name}`, 1);
      const begin = performance.now();
      try { return toDOM.apply(this, args); } finally { add(`toDOM ${name}Ms`, performance.now() - begin); }
    };
    restore.push(() => { owner!.toDOM = toDOM; delete (owner as { probedDom?: boolean }).probedDom; });
  }
  wrap(inner, "docViewUpdate", "docViewUpdateMs");
  wrap(inner, "dispatch", "dispatchMs");
  const dispatch = inner.dispatch!;
  inner.dispatch = (...args: unknown[]) => {
    add("dispatches", 1);
    return dispatch.apply(inner, args);
  };
  wrap(inner, "updateAttrs", "attrsMs");
  // The DOM calls of a step, by name, timed and counted ("dom" names), with ?dom: the wrapping
  // adds to the step's times.
  const domCalls = new URLSearchParams(location.search).has("dom");
  if (domCalls) for (const [owner, names] of [[Node.prototype, ["appendChild", "insertBefore", "removeChild", "replaceChild"]], [Element.prototype, ["append", "replaceChildren", "setAttribute", "removeAttribute", "remove", "getBoundingClientRect", "getClientRects"]], [Document.prototype, ["createElement", "createTextNode"]]] as const) {
    for (const name of names) {
      wrap(owner as unknown as Timed, name, `dom ${name}Ms`);
      const timedCall = (owner as unknown as Timed)[name]!;
      (owner as unknown as Timed)[name] = function (this: unknown, ...args: unknown[]) { add(`dom ${name}`, 1); return timedCall.apply(this, args); };
    }
  }
  if (domCalls) for (const [owner, name] of [[Element.prototype, "innerHTML"], [Element.prototype, "className"], [Node.prototype, "textContent"], [HTMLElement.prototype, "contentEditable"], [CharacterData.prototype, "nodeValue"], [Node.prototype, "nodeValue"]] as const) {
    const descriptor = Object.getOwnPropertyDescriptor(owner, name);
    if (!descriptor?.set) continue;
    const set = descriptor.set;
    Object.defineProperty(owner, name, { ...descriptor, set(this: unknown, value: unknown) { const begin = performance.now(); try { set.call(this, value); } finally { add(`dom set ${name}Ms`, performance.now() - begin); add(`dom set ${name}`, 1); } } });
    restore.push(() => Object.defineProperty(owner, name, descriptor));
  }
  const steps: Record<string, number>[] = [];
  const kinds: Record<string, { count: number; estimate: number; measured: number; under: number; over: number }> = {};
  const height = heightFrom || view.scrollDOM.scrollHeight;
  // With ?updates, each step's editor updates listed (bench/visual_page/probeUpdates.ts).
  const updates = new URLSearchParams(location.search).has("updates") ? traceUpdates(view) : null;
  const updateTraces: string[] = [];
  for (let i = 0; i < 50; i++) {
    for (const key of Object.keys(stats)) stats[key] = 0;
    trace = [];
    // The height map's estimates of the lines around where this step lands, read before it
    // measures them (reading them costs no layout), to set against their measured heights.
    const target = ((i % 40) / 39) * height;
    const estimates = new Map<number, number>();
    for (let y = Math.max(0, target - 1500); y < target + 2500; ) {
      const block = view.lineBlockAtHeight(y);
      estimates.set(block.from, block.height);
      y = block.bottom + 0.5;
      // The bare editor's padding leaves its content's end below the last line.
      if (block.bottom >= view.contentHeight - 1 || block.to >= view.state.doc.length) break;
    }
    updates?.start();
    const begin = performance.now();
    view.scrollDOM.scrollTop = target;
    view.scrollDOM.dispatchEvent(new Event("scroll"));
    (view as unknown as { measure(): void }).measure();
    const totalMs = performance.now() - begin;
    updates?.after();
    if (i >= 10) {
      for (const block of view.viewportLineBlocks) {
        const estimate = estimates.get(block.from);
        if (estimate === undefined) continue;
        const text = view.state.sliceDoc(block.from, Math.min(block.to, block.from + 12));
        const kind = text === "" ? "empty" : text.startsWith("\\sec") ? "section" : text.startsWith("\\begin") ? "equation" : text.startsWith("The") ? "paragraph" : "other";
        const entry = (kinds[kind] ??= { count: 0, estimate: 0, measured: 0, under: 0, over: 0 });
        entry.count++;
        entry.estimate += estimate;
        entry.measured += block.height;
        if (block.height > estimate + 1) entry.under++;
        if (block.height < estimate - 1) entry.over++;
      }
    }
    if (i >= 10) steps.push({ ...stats, totalMs });
    // The display formulas drawn, and how many of them lie out of sight (read after the timed part).
    const sightBox = view.scrollDOM.getBoundingClientRect();
    const displays = [...view.contentDOM.querySelectorAll(".katex-display")];
    const outOfSight = displays.filter((element) => { const rect = element.getBoundingClientRect(); return rect.bottom < Math.max(sightBox.top, 0) || rect.top > Math.min(sightBox.bottom, window.innerHeight); }).length;
    // Formulas still empty in sight after the step: none should be.
    const inSight = (selector: string) => [...view.contentDOM.querySelectorAll(selector)].filter((element) => { const rect = element.getBoundingClientRect(); return rect.bottom >= Math.max(sightBox.top, 0) && rect.top <= Math.min(sightBox.bottom, window.innerHeight); }).length;
    const emptyInSight = `${inSight(".cm-math-late")}+${inSight(".cm-math-late-display")}`;
    if (i >= 10) traces.push(`${totalMs.toFixed(0)} (step ${i}, draw ${(stats.drawMs ?? 0).toFixed(0)}, katex ${(stats.katexMs ?? 0).toFixed(0)} ${stats.katexCalls ?? 0} calls ${stats.katexDisplayCalls ?? 0} display, displays ${displays.length} drawn ${outOfSight} out of sight, ${emptyInSight} empty in sight, elements ${view.contentDOM.getElementsByTagName("*").length}, style+layout ${trace.filter((part) => part.includes("+")).join(" ")}): ${trace.filter((part) => !part.includes("+")).join(" ")}`);
    // What runs after the timed step and before the next one (other layers' follow-up
    // transactions, the editor's own measure in the frame), under "after" names.
    const timed = { ...stats };
    await frame();
    if (i >= 10) for (const key of ["dispatches", "dispatchMs", "drawMs", "styleMs", "layoutMs", "passes", "katexMs"]) steps[steps.length - 1]![`after_${key}`] = (stats[key] ?? 0) - (timed[key] ?? 0);
    if (updates && i >= 10) updateTraces.push(`step ${i} ${totalMs.toFixed(1)} ms: ${updates.finish()}`);
  }
  updates?.restore();
  for (const undo of restore) undo();
  const keys = [...new Set(steps.flatMap((step) => Object.keys(step)))];
  const mean: Record<string, number> = {};
  for (const key of keys) mean[key] = steps.reduce((sum, step) => sum + (step[key] ?? 0), 0) / steps.length;
  const elements = view.contentDOM.getElementsByTagName("*").length;
  const lines = view.contentDOM.querySelectorAll(".cm-line").length;
  (window as unknown as { probeRules: string }).probeRules = [...Array.from(document.styleSheets), ...document.adoptedStyleSheets]
    .flatMap((sheet) => Array.from(sheet.cssRules).map((rule) => (rule as CSSStyleRule).selectorText ?? rule.cssText.slice(0, 80)))
    .join("\n");
  // Some drawn lines, then two heading lines with their line height and drawn height.
  const headings = Array.from(view.contentDOM.querySelectorAll(".cm-visual-heading-line")).slice(0, 2);
  // The drawn elements by kind (tag and first class; inside a formula, "katex"), most first.
  const tally = new Map<string, number>();
  for (const element of Array.from(view.contentDOM.getElementsByTagName("*"))) {
    const kind = element.closest(".katex") ? "katex" : `${element.tagName.toLowerCase()}.${element.classList[0] ?? ""}`;
    tally.set(kind, (tally.get(kind) ?? 0) + 1);
  }
  (window as unknown as { probeSample: string }).probeSample = [
    [...tally].sort((a, b) => b[1] - a[1]).map(([kind, count]) => `${kind} ${count}`).join(", "),
    ...Array.from(view.contentDOM.children).slice(20, 34).map((line) => line.outerHTML),
    ...headings.map((line) => `${line.outerHTML} line-height ${getComputedStyle(line).lineHeight}, ${line.getBoundingClientRect().height} px`),
  ].join("\n");
  (window as unknown as { probeUpdates: string }).probeUpdates = updateTraces.join("\n");
  return { ...mean, stripped, elements, lines, p95: percentile(steps.map((step) => step.totalMs!), 0.95), heightBefore: height, heightSettled: view.scrollDOM.scrollHeight, traces: traces.sort((a, b) => parseFloat(b) - parseFloat(a)).slice(0, 5), kinds, oracle: (() => { const o = (inner.viewState as unknown as { heightOracle: Record<string, unknown> }).heightOracle; return { lineHeight: o.lineHeight, charWidth: o.charWidth, lineLength: o.lineLength, textHeight: o.textHeight, contentWidth: view.contentDOM.clientWidth }; })() };
}

async function keys(kind: "word" | "backslash" | "arrow") {
  const view = open!.view;
  if (kind === "word") {
    const paragraph = view.state.doc.toString().indexOf("The quick brown fox", Math.floor(view.state.doc.length / 2));
    view.dispatch({ selection: { anchor: paragraph + 9 }, scrollIntoView: true });
    await frame();
    return timed(view, 60, (i) => type(view, "abcde "[i % 6]!));
  }
  if (kind === "backslash") {
    const at = view.state.doc.toString().indexOf("The quick brown fox", Math.floor(view.state.doc.length / 3));
    view.dispatch({ selection: { anchor: at + 4 } });
    await frame();
    return timed(view, 20, (i) => {
      if (i % 2 === 0) type(view, "\\");
      else view.dispatch({ changes: { from: view.state.selection.main.head - 1, to: view.state.selection.main.head }, userEvent: "delete.backward" });
    });
  }
  const at = view.state.doc.toString().indexOf("The quick brown fox", Math.floor((view.state.doc.length * 2) / 3));
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  await frame();
  return timed(view, 40, () => key(view, "ArrowRight", 39));
}

// Probe only: a keys run as the benchmark's, each step taken apart: the transaction (filters),
// the state fields' updates by name (the page opened with ?probe), the view's stages (height
// map, plugins one by one, decorations, drawing, selection, the listeners and the rest of the
// update), the measure in the step; the slowest steps listed with their largest parts.
async function probeKeys(kind: "word" | "backslash" | "arrow") {
  const view = open!.view;
  const inner = view as unknown as { viewState: Timed; docView: Timed; plugins: { value: unknown }[]; measureRequests: { read: Timed[string]; write?: Timed[string] }[] } & Timed;
  const { stats, add, restore, wrap } = probeTimers();
  wrap(EditorState.prototype as unknown as Timed, "update", "transactionMs");
  wrap(EditorState.prototype as unknown as Timed, "applyTransaction", "fieldsMs");
  wrap(inner, "update", "viewUpdateMs");
  wrap(inner.viewState, "update", "heightsMs");
  for (const name of ["scrollAnchorAt", "updateForViewport", "updateViewportLines", "computeVisibleRanges", "getViewport", "viewportIsAppropriate", "ensureLineGaps", "updateLineGaps", "mapViewport"]) wrap(inner.viewState, name, `heights ${name}`);
  let owner = Object.getPrototypeOf((inner.viewState as unknown as { heightMap: object }).heightMap) as Timed;
  while (owner && !Object.prototype.hasOwnProperty.call(owner, "applyChanges")) owner = Object.getPrototypeOf(owner) as Timed;
  if (owner) wrap(owner, "applyChanges", "heights applyChanges");
  // How much of the height map each update rebuilds: the changed ranges it is given.
  if (owner) {
    const apply = owner.applyChanges!;
    owner.applyChanges = function (this: unknown, ...args: unknown[]) {
      const changes = args[3] as { fromA: number; toA: number }[];
      add("heights changed ranges", changes.length);
      add("heights changed chars", changes.reduce((sum, change) => sum + change.toA - change.fromA, 0));
      return apply.apply(this, args);
    };
    restore.push(() => (owner.applyChanges = apply));
  }
  wrap(inner, "updatePlugins", "pluginsMs");
  wrap(inner.docView, "update", "drawMs");
  wrap(inner.docView, "updateDeco", "decorationsMs");
  wrap(inner.docView, "updateInner", "buildMs");
  wrap(inner.docView, "updateSelection", "selectionMs");
  wrap(inner, "docViewUpdate", "docViewUpdateMs");
  wrap(inner, "measure", "measureMs");
  wrap(inner.viewState, "measure", "readMs");
  wrap(inner, "updateAttrs", "attrsMs");
  wrap(inner.docView, "scrollIntoView", "scrollIntoViewMs");
  wrap(inner.docView, "coordsAt", "coordsAtMs");
  wrap((inner as unknown as { observer: Timed }).observer, "forceFlush", "measure flushMs");
  // The style and the layout left to do by the update, forced apart at the measure's first read.
  const offset = inner.viewState.getScrollOffset!;
  inner.viewState.getScrollOffset = function (this: unknown, ...args: unknown[]) {
    const begin = performance.now();
    void getComputedStyle(view.contentDOM).color;
    const styled = performance.now();
    void view.contentDOM.getBoundingClientRect();
    add("measure forced styleMs", styled - begin);
    add("measure forced layoutMs", performance.now() - styled);
    return offset.apply(this, args);
  };
  const scrolled = inner.docView.scrollIntoView!;
  inner.docView.scrollIntoView = (...args: unknown[]) => {
    // Layout left dirty since the pass's read, forced apart from the scroll's own work.
    const begin = performance.now();
    void view.contentDOM.getBoundingClientRect();
    add("layoutBeforeScrollMs", performance.now() - begin);
    const top = view.scrollDOM.scrollTop;
    try {
      return scrolled.apply(inner.docView, args);
    } finally {
      if (view.scrollDOM.scrollTop !== top) add("scrolls", 1);
    }
  };
  // Within the measure: its passes, the requests queued for each (by their key's class) and
  // what it draws and tells the plugins.
  let measuring = false;
  const measure = inner.measure!;
  inner.measure = (...args: unknown[]) => {
    measuring = true;
    try {
      return measure.apply(inner, args);
    } finally {
      measuring = false;
    }
  };
  restore.push(() => (inner.measure = measure));
  const read = inner.viewState.measure!;
  inner.viewState.measure = (...args: unknown[]) => {
    if (measuring) {
      add("measure passes", 1);
      for (const request of inner.measureRequests as ({ key?: object; probed?: boolean } & (typeof inner.measureRequests)[number])[]) {
        if (request.probed) continue;
        request.probed = true;
        const name = request.key ? request.key.constructor.name : "?";
        const { read: readRequest, write } = request;
        request.read = (...rest) => { const begin = performance.now(); try { return readRequest(...rest); } finally { add(`request read ${name}`, performance.now() - begin); } };
        if (write) request.write = (...rest) => { const begin = performance.now(); try { return write(...rest); } finally { add(`request write ${name}`, performance.now() - begin); } };
      }
    }
    return read.apply(inner.viewState, args);
  };
  restore.push(() => (inner.viewState.measure = read));
  for (const [target, name] of [[inner.docView, "update"], [inner, "updatePlugins"]] as const) {
    const original = target[name]!;
    target[name] = (...args: unknown[]) => {
      const begin = performance.now();
      try {
        return original.apply(target, args);
      } finally {
        if (measuring) add(`measure ${name}`, performance.now() - begin);
      }
    };
    restore.push(() => (target[name] = original));
  }
  // Each plugin's update, by its class name (the probe's page is not minified).
  for (const plugin of inner.plugins) {
    const value = plugin.value as Timed | null;
    if (value && typeof value.update === "function") wrap(value, "update", `plugin ${(value as object).constructor.name}`);
  }
  const steps: Record<string, number>[] = [];
  stepHook = (ms) => {
    if (ms !== null && ms !== "start") {
      const step: Record<string, number> = { ...stats, stepMs: ms };
      for (const [name, entry] of fieldTimes) if (entry.update > 0) step[`field ${name}`] = entry.update;
      steps.push(step);
      // Mutations counted over the last 20 steps only.
      if (steps.length === 20) {
        observer.takeRecords();
        mutations.clear();
      }
    }
    // Only what runs inside a step counts: what runs between steps is dropped at the next start.
    for (const key of Object.keys(stats)) stats[key] = 0;
    for (const entry of fieldTimes.values()) entry.update = 0;
  };
  // What each step changes in the editor's DOM: mutation records by target, for the last steps.
  const mutations = new Map<string, number>();
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      const target = record.target as Element;
      const element = target.nodeType === 1 ? target : target.parentElement;
      const name = `${record.type}${record.attributeName ? ":" + record.attributeName : ""} ${element?.tagName.toLowerCase()}.${element?.className && typeof element.className === "string" ? element.className.split(" ").slice(0, 2).join(".") : ""}`;
      mutations.set(name, (mutations.get(name) ?? 0) + 1);
    }
  });
  observer.observe(view.dom, { subtree: true, childList: true, attributes: true, characterData: true });
  restore.push(() => {
    observer.disconnect();
    (window as unknown as { probeMutations: string }).probeMutations = [...mutations].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([name, count]) => `${name} ${count}`).join("; ");
  });
  let p95: number;
  try {
    p95 = await keys(kind);
  } finally {
    stepHook = null;
    for (const undo of restore.reverse()) undo();
  }
  const names = [...new Set(steps.flatMap((step) => Object.keys(step)))];
  const mean: Record<string, number> = {};
  for (const name of names) mean[name] = steps.reduce((sum, step) => sum + (step[name] ?? 0), 0) / steps.length;
  const largest = (step: Record<string, number>) =>
    Object.entries(step)
      .filter(([name, value]) => name !== "stepMs" && value >= 0.5)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 12)
      .map(([name, value]) => `${name} ${value.toFixed(1)}`)
      .join(", ");
  const slowest = [...steps].sort((a, b) => b.stepMs! - a.stepMs!).slice(0, 4).map((step) => `${step.stepMs!.toFixed(1)}: ${largest(step)}`);
  // The direct decoration sets the editor compares on every update: their sizes and the ranges
  // in chunks it cannot skip (those holding a replacement); and the height map's nodes.
  type Chunked = { size: number; chunk: { maxPoint: number; value: unknown[] }[]; nextLayer: Chunked; maxPoint: number };
  const statics = view.state
    .facet(EditorView.decorations)
    .filter((set) => typeof set !== "function")
    .map((set) => {
      let walked = 0;
      for (let layer = set as unknown as Chunked; layer.chunk.length > 0; layer = layer.nextLayer) for (const chunk of layer.chunk) if (chunk.maxPoint > 0) walked += chunk.value.length;
      return `${(set as unknown as Chunked).size}/${walked}`;
    })
    .filter((entry) => entry !== "0/0");
  // What the direct sets hold, by kind.
  const kinds: Record<string, number> = {};
  for (const set of view.state.facet(EditorView.decorations)) {
    if (typeof set === "function") continue;
    set.between(0, view.state.doc.length, (from, to, value) => {
      const spec = value.spec as { block?: boolean; widget?: object; class?: string; attributes?: { class?: string } };
      const lines = to > from ? view.state.doc.lineAt(to).number - view.state.doc.lineAt(from).number : -1;
      const name = `${spec.block ? "block " : ""}${spec.widget ? spec.widget.constructor.name : ""}${spec.class ? `.${spec.class}` : ""}${spec.attributes?.class ? `.${spec.attributes.class}` : ""} lines ${lines}`;
      kinds[name] = (kinds[name] ?? 0) + 1;
    });
  }
  // What comparing the direct sets with themselves and walking the height map cost alone.
  const direct = view.state.facet(EditorView.decorations).filter((set): set is DecorationSet => typeof set !== "function");
  const unchanged = ChangeSet.empty(view.state.doc.length);
  const compareStart = performance.now();
  for (let round = 0; round < 20; round++) RangeSet.compare(direct, direct, unchanged, { compareRange() {}, comparePoint() {} }, 0);
  const compareMs = (performance.now() - compareStart) / 20;
  const heightMap = (inner.viewState as unknown as { heightMap: { updateHeight(oracle: unknown, offset: number): unknown }; heightOracle: unknown });
  const walkStart = performance.now();
  for (let round = 0; round < 20; round++) heightMap.heightMap.updateHeight(heightMap.heightOracle, 0);
  const walkMs = (performance.now() - walkStart) / 20;
  let nodes = 0;
  const count = (node: { left?: unknown; right?: unknown }) => {
    nodes++;
    if (node.left) count(node.left as typeof node);
    if (node.right) count(node.right as typeof node);
  };
  count((inner.viewState as unknown as { heightMap: { left?: unknown; right?: unknown } }).heightMap);
  return { p95, mean, slowest, statics: `mutations ${(window as unknown as { probeMutations: string }).probeMutations}; direct sets (size/walked) ${statics.join(" ")}; height map nodes ${nodes}; compare ${compareMs.toFixed(2)} ms, height walk ${walkMs.toFixed(2)} ms; ${Object.entries(kinds).sort((a, b) => b[1] - a[1]).slice(0, 12).map(([name, n]) => `${name}: ${n}`).join(", ")}` };
}

// Drawing every formula as Visual mode does (its widget, distinct formulas so no cache hit)
// against plain KaTeX into an element, on the same formulas.
function drawing(lines: number, round: number) {
  const list = formulas(paper(lines)).map((formula) => ({ ...formula, latex: `${formula.latex}{}^{${round}}` }));
  const host = document.createElement("div");
  document.body.append(host);
  const view = new EditorView({ parent: host });
  const plainStart = performance.now();
  for (const formula of list) {
    const element = document.createElement("span");
    element.innerHTML = katex.renderToString(`${formula.latex} `, { displayMode: formula.display, throwOnError: false, strict: "ignore", trust: false, output: "html" });
    host.append(element);
  }
  const plain = performance.now() - plainStart;
  host.replaceChildren();
  const widgetStart = performance.now();
  for (const formula of list) host.append(new MathWidget(formula.latex, formula.display).toDOM(view));
  const widget = performance.now() - widgetStart;
  view.destroy();
  host.remove();
  return { formulas: list.length, plain, widget };
}

declare global {
  interface Window {
    runDrawnProbe(rounds: number): Promise<unknown>;
    runVisualBench(mode: EditorMode | "layer", lines: number): Promise<unknown>;
    runVisualKeys(kind: "word" | "backslash" | "arrow"): Promise<number>;
    runDrawingBench(lines: number, round: number): Promise<unknown>;
    runPaintProbe(mode: EditorMode, lines: number, fonts: boolean): Promise<unknown>;
    runKeysProbe(mode: EditorMode | "layer", lines: number, kinds: readonly ("word" | "backslash" | "arrow")[], strip: readonly string[], css?: string): Promise<unknown>;
    runShowProbe(mode: EditorMode | "layer", lines: number, fraction: number): Promise<string>;
    runVisualProbe(mode: EditorMode | "layer", lines: number, strip: readonly string[], css: string, estimates?: Record<string, number>): Promise<unknown>;
  }
}

window.runVisualBench = async (mode, lines) => ({ isolated: window.crossOriginIsolated, ...(await openMode(mode, lines)) });
window.runVisualKeys = async (kind) => keys(kind);
window.runDrawingBench = async (lines, round) => drawing(lines, round);
// Probe only: the block layer's estimates of equations and headings replaced by the given
// heights, to see what closer estimates would save.
function setEstimates(estimates: Record<string, number>) {
  for (const [name, type] of [["equation", EquationWidget], ["head", BlockHeadWidget]] as const) {
    const height = estimates[name];
    if (height !== undefined) Object.defineProperty(type.prototype, "estimatedHeight", { get: () => height, configurable: true });
  }
}

// Probe only: the first paint of a mode taken apart: the open call (its state fields' creates,
// KaTeX, drawing), then the editor's measure in the frame after, and the rest of that frame.
window.runPaintProbe = async (mode, lines, fonts) => {
  // The web fonts loaded beforehand, to see what loading them costs the paint.
  if (fonts) await Promise.all(Array.from(document.fonts).map((face) => face.load().catch(() => null)));
  open?.destroy();
  const host = document.getElementById("host")!;
  host.replaceChildren();
  const text = paper(lines);
  const proto = EditorView.prototype as unknown as Timed;
  const { stats, add, restore, wrap } = probeTimers();
  wrap(proto, "setState", "setStateMs");
  wrap(proto, "measure", "measureMs");
  wrap(proto, "update", "updateMs");
  wrap(katex as unknown as Timed, "renderToString", "katexMs");
  wrap(MathWidget.prototype as unknown as Timed, "toDOM", "mathToDomMs");
  for (const [name, widget] of Object.entries(visualWidgets)) {
    if (typeof widget === "function" && /Widget$/.test(name) && (widget as { prototype?: Timed }).prototype?.toDOM) wrap(widget.prototype as Timed, "toDOM", "widgetToDomMs");
  }
  for (const type of [EquationWidget, BlockHeadWidget]) wrap(type.prototype as unknown as Timed, "toDOM", "blockWidgetToDomMs");
  const editor = createEditor({ parent: host, mode: mode as EditorMode, inline, onChange() {}, onCursor() {} });
  await frame();
  // The tasks the editor queues during the paint, timed as they run.
  let tasks = false;
  const queue = (name: "setTimeout" | "requestAnimationFrame" | "requestIdleCallback" | "queueMicrotask", key: string) => {
    const original = (window as unknown as Timed)[name]!;
    (window as unknown as Timed)[name] = (callback: unknown, ...rest: unknown[]) =>
      original.call(window, (...args: unknown[]) => {
        const begin = performance.now();
        try {
          return (callback as (...args: unknown[]) => unknown)(...args);
        } finally {
          if (tasks) { add(key, performance.now() - begin); add(`${key}Count`, 1); }
        }
      }, ...rest);
    restore.push(() => ((window as unknown as Timed)[name] = original));
  };
  queue("setTimeout", "timeoutTasksMs");
  queue("queueMicrotask", "microtasksMs");
  wrap(proto, "dispatch", "dispatchMs");
  queue("requestAnimationFrame", "frameTasksMs");
  if ("requestIdleCallback" in window) queue("requestIdleCallback", "idleTasksMs");
  tasks = true;
  for (const entry of fieldTimes.values()) entry.create = entry.update = entry.creates = 0;
  const start = performance.now();
  editor.open("paper.tex", text);
  const opened = performance.now();
  const fields = [...fieldTimes].filter(([, entry]) => entry.create + entry.update > 0.5).sort((a, b) => b[1].create + b[1].update - a[1].create - a[1].update).map(([name, entry]) => `${name} create ${entry.create.toFixed(1)} update ${entry.update.toFixed(1)}`);
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const framed = performance.now();
  await new Promise((resolve) => setTimeout(resolve, 0));
  const end = performance.now();
  for (const undo of restore) undo();
  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  open = { view, destroy: () => editor.destroy() };
  return { ...stats, openMs: opened - start, toFrameMs: framed - opened, afterFrameMs: end - framed, firstPaint: end - start, elements: view.contentDOM.getElementsByTagName("*").length, lines: view.contentDOM.querySelectorAll(".cm-line").length, viewportTo: view.viewport.to, parsedTo: syntaxTree(view.state).length, fields: [...fields, `fonts in use: ${Array.from(document.fonts).filter((face) => face.status !== "unloaded").map((face) => `${face.family} ${face.style} ${face.weight} ${face.status}`).join(", ")}`] };
};

window.runVisualProbe = async (mode, lines, strip, css, estimates) => {
  setEstimates(estimates ?? {});
  const fresh = await openMode(mode, lines, strip, css);
  const updates = (window as unknown as { probeUpdates?: string }).probeUpdates;
  // The same steps again on the same editor: part of the lines they land on are measured now.
  const again = await probeScroll([], "", (fresh as { heightBefore: number }).heightBefore);
  return { fresh, again, updates, sample: (window as unknown as { probeSample: string }).probeSample, rules: (window as unknown as { probeRules: string }).probeRules };
};

// Probe only: a mode opened and left scrolled to a fraction of its height, for a screenshot.
window.runShowProbe = async (mode, lines, fraction) => {
  await openMode(mode, lines);
  const view = open!.view;
  view.scrollDOM.scrollTop = fraction * view.scrollDOM.scrollHeight;
  for (let round = 0; round < 4; round++) await frame();
  // The text in sight must stay still while the formulas drawn late out of sight are filled.
  const box = view.contentDOM.getBoundingClientRect();
  const pos = view.posAtCoords({ x: box.left + 40, y: Math.max(box.top, 0) + 200 });
  const late = () => view.contentDOM.querySelectorAll(".cm-math-late, .cm-math-late-display").length;
  const before = { top: pos === null ? NaN : view.coordsAtPos(pos)!.top, late: late() };
  await new Promise((done) => setTimeout(done, 1500));
  for (let round = 0; round < 4; round++) await frame();
  const after = pos === null ? NaN : view.coordsAtPos(pos)!.top;
  return `${view.scrollDOM.scrollTop}, ${before.late} late boxes then ${late()}, text in sight moved ${(after - before.top).toFixed(1)} px`;
};

window.runKeysProbe = async (mode, lines, kinds, strip, css = "") => {
  // Scrolled through first, as in the benchmark, so that the keys run on the same measured lines.
  await openMode(mode, lines);
  if (css) document.head.append(Object.assign(document.createElement("style"), { textContent: css }));
  const out: Record<string, unknown> = { stripped: stripRules(strip) };
  for (const kind of kinds) out[kind] = await probeKeys(kind);
  return out;
};

// Probe only: what the engine's style and layout of the last scroll's drawings cost, as drawn
// and with one kind of element taken out or swapped, alternated over rounds: which elements
// the engine's share of a step goes to.
const drawnVariants: Record<string, (root: DocumentFragment) => void> = {
  asDrawn: () => {},
  noBuffers: (root) => root.querySelectorAll("img.cm-widgetBuffer").forEach((element) => element.remove()),
  buffersAsSpans: (root) => root.querySelectorAll("img.cm-widgetBuffer").forEach((element) => element.replaceWith(Object.assign(document.createElement("span"), { className: "cm-widgetBuffer" }))),
  noEmptyWidgets: (root) => root.querySelectorAll("span[contenteditable=false]:empty").forEach((element) => element.remove()),
  katexAsMathml: (root) => root.querySelectorAll(".katex").forEach((element) => {
    const latex = element.closest("[aria-label]")?.getAttribute("aria-label") ?? element.querySelector("annotation")?.textContent ?? "x";
    const holder = document.createElement("span");
    holder.innerHTML = formulaMathml(latex, !!element.closest(".katex-display"));
    element.replaceWith(...holder.childNodes);
  }),
  noContentEditable: (root) => root.querySelectorAll("[contenteditable]").forEach((element) => element.removeAttribute("contenteditable")),
  noAttributes: (root) => root.querySelectorAll("[aria-hidden],[aria-label],[role],[tabindex],[title]").forEach((element) => { for (const name of ["aria-hidden", "aria-label", "role", "tabindex", "title"]) element.removeAttribute(name); }),
};
// Rule groups taken out while the drawings as drawn are styled and laid out again: a rule goes
// when its selector holds one of the group's parts (the look changes; the time shows what the
// engine spends matching and applying them).
const ruleGroups: Record<string, string[]> = {
  withoutKatexRules: [".katex", ".mord", ".vlist", ".mspace", ".msupsub", ".pstrut", ".sizing", ".reset-size", ".mtight", ".mathnormal", ".mbin", ".mrel"],
  withoutUniversalRules: [" *", "> *", ":where(", ":is(", ":not("],
  withoutVisualRules: ["cm-visual", "cm-chip", "cm-math", "cm-nowrap", "cm-rendered"],
  withoutEditorThemeRules: ["ͼ"],
};
function withoutRules(parts: readonly string[]): () => void {
  const taken: { sheet: CSSStyleSheet; index: number; text: string }[] = [];
  for (const sheet of [...Array.from(document.styleSheets), ...document.adoptedStyleSheets]) {
    for (let index = sheet.cssRules.length - 1; index >= 0; index--) {
      const rule = sheet.cssRules[index] as CSSStyleRule;
      if (rule.selectorText && parts.some((part) => rule.selectorText.includes(part))) {
        taken.push({ sheet, index, text: rule.cssText });
        sheet.deleteRule(index);
      }
    }
  }
  return () => {
    for (const { sheet, index, text } of taken.reverse()) sheet.insertRule(text, index);
  };
}
window.runDrawnProbe = async (rounds) => {
  const { view, drawn } = lastDrawn!;
  const htmls: Record<string, string[]> = {};
  for (const [name, change] of Object.entries(drawnVariants)) {
    htmls[name] = drawn.map((html) => {
      const template = document.createElement("template");
      template.innerHTML = html;
      change(template.content);
      const holder = document.createElement("div");
      holder.append(template.content);
      return holder.innerHTML;
    });
  }
  const { editor, content } = editorFrameCopy(view);
  content.setAttribute("contenteditable", "true");
  const sums: Record<string, { parse: number; style: number; layout: number; totals: number[]; elements: number }> = {};
  for (const name of Object.keys(ruleGroups)) htmls[name] = htmls.asDrawn!;
  for (let round = 0; round < rounds; round++) for (const name of Object.keys(htmls)) {
    const sum = (sums[name] ??= { parse: 0, style: 0, layout: 0, totals: [], elements: 0 });
    const restoreRules = ruleGroups[name] ? withoutRules(ruleGroups[name]) : () => {};
    for (const html of htmls[name]!) {
      await frame();
      const begin = performance.now();
      content.innerHTML = html;
      const parsed = performance.now();
      void getComputedStyle(content).color;
      const styled = performance.now();
      void content.getBoundingClientRect().height;
      void (content.lastElementChild as HTMLElement | null)?.offsetTop;
      const laid = performance.now();
      sum.parse += parsed - begin;
      sum.style += styled - parsed;
      sum.layout += laid - styled;
      sum.totals.push(laid - begin);
      sum.elements += content.getElementsByTagName("*").length;
    }
    restoreRules();
  }
  editor.remove();
  const out: Record<string, string> = {};
  for (const [name, sum] of Object.entries(sums)) {
    const n = sum.totals.length;
    out[name] = `p95 ${percentile(sum.totals, 0.95).toFixed(1)} mean parse ${(sum.parse / n).toFixed(1)} style ${(sum.style / n).toFixed(1)} layout ${(sum.layout / n).toFixed(1)} elements ${(sum.elements / n).toFixed(0)}`;
  }
  return out;
};
