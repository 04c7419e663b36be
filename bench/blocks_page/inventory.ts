// A probe, not a benchmark (bench/blocks_probe with VASK_PROBE_LETTERS=N): the extensions an
// editor of the modes part runs, and where N plain letters typed into a paragraph spend their
// time, each of them wrapped on the state's configuration and the view: every dynamic slot
// (state fields, computed facet values and the facets they combine into, with how often each
// changed), every view plugin's update, update listener, transaction filter and extender, input
// handler and decoration function, the view's own steps, each measure request's read and write,
// the layout reads, the attribute and child writes on the editor's elements (those of the typed
// line marked), how far the tree reaches, and each key's parts over 1.5 ms.
// Seen so far (20,000 lines, after 40 letters untimed, mean per letter): Source 5.3 ms, Blocks
// 7.9. No extension is in twice and no facet value but the decorations' changes per letter (its
// five providers from fields change with the text); the one update listener takes 0.02 ms, the
// six filters and seven input handlers 0.2 together; the only attribute writes per letter are
// the editor's own in both modes (the content's height, the cursor layer's style). Blocks' own:
// the block field 0.45, the bibliography-scoped layer 0.3, the prose layer 0.2, heading labels
// 0.1; redraw +0.35, height map +0.3, layout reads +0.2, the second layout of the measure (after
// the cursor layer's write, found by the caret scroll check instead of the editor's scroll) +0.3.
// In the first letters after an open, while the parse goes on to the end: the parse 2-10 ms a
// letter, the prose layer's rest-scan check (its parse limit) 2-6 ms; the letter on which the
// parse reached the bibliography took 120-140 ms in the bibliography-scoped layer until that
// layer walked only the bibliography's part of the body (about 6 ms since).
import { Language, syntaxTree } from "@codemirror/language";
import { EditorState, Facet, StateField, Transaction } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import type { EditorMode } from "../../apps/desktop/ui/src/editor/core/types";
import { beforePaint } from "../before_paint";
import { runPhase, stateFields } from "./modes";
import { frame, type } from "./timing";

type Sums = Record<string, number>;
// Unwrapped, for the forced layouts of the split.
const clientRects = Element.prototype.getClientRects;
type Slot = { create(...args: unknown[]): unknown; update(...args: unknown[]): unknown };
interface Config {
  address: Record<number, number>;
  dynamicSlots: Slot[];
  staticValues: unknown[];
  facets: Record<string, { id: number; facet: Facet<unknown, unknown>; type: number; value: unknown }[]>;
}

// The facets the view and state export, by name, to name the configuration's facets.
function knownFacets(): Map<Facet<unknown, unknown>, string> {
  const known = new Map<Facet<unknown, unknown>, string>();
  for (const [owner, prefix] of [[EditorView, "EditorView."], [EditorState, "EditorState."]] as const) {
    for (const name of Object.getOwnPropertyNames(owner)) {
      let value: unknown;
      try {
        value = (owner as unknown as Record<string, unknown>)[name];
      } catch {
        continue;
      }
      if (value instanceof Facet) known.set(value, prefix + name);
    }
  }
  return known;
}

const short = (value: unknown, length = 70) => (typeof value === "function" ? (value.name ? `${value.name}: ` : "") + value.toString() : String(value)).replace(/\s+/g, " ").slice(0, length);

let phase = false;
const stack: number[] = [];
function wrapCall<T extends (...args: never[]) => unknown>(sums: Sums, name: string, fn: T): T {
  return function (this: unknown, ...args: never[]) {
    if (!phase) return fn.apply(this, args);
    stack.push(0);
    const start = performance.now();
    try {
      return fn.apply(this, args);
    } finally {
      const spent = performance.now() - start;
      sums[name] = (sums[name] ?? 0) + spent - stack.pop()!;
      sums[`${name} (calls)`] = (sums[`${name} (calls)`] ?? 0) + 1;
      if (stack.length > 0) stack[stack.length - 1]! += spent;
    }
  } as T;
}
function wrapMethod(sums: Sums, target: object, method: string, name: string): void {
  const owner = target as Record<string, (...args: never[]) => unknown>;
  owner[method] = wrapCall(sums, name, owner[method]!);
}

export async function lettersInventory(mode: EditorMode, count: number, splitLayout = false, warmUp = 40): Promise<{ inventory: string[]; sums: Sums; slowParts: string[] }> {
  await runPhase(mode, 20000, "open");
  const view = (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: EditorView } } }).cmTile.root.view;
  const paragraph = view.state.doc.toString().indexOf("The quick brown fox", Math.floor(view.state.doc.length / 3));
  view.dispatch({ selection: { anchor: paragraph + 4 } });
  await frame();

  const inventory: string[] = [];
  const sums: Sums = {};
  const config = (view.state as unknown as { config: Config }).config;
  const known = knownFacets();
  const facetName = (facet: Facet<unknown, unknown>) => known.get(facet) ?? `facet ${(facet as unknown as { id: number }).id}`;

  // The fields, by their create and update functions; the parser's comes in through its
  // language's facet, which the walk does not follow.
  const fields = new Map(stateFields(view.state).map((field) => [(field as unknown as { id: number }).id, field]));
  fields.set((Language.state as unknown as { id: number }).id, Language.state as StateField<unknown>);
  const slotNames = new Map<number, string>();
  const fieldTexts = new Map<string, number>();
  for (const [id, field] of fields) {
    const own = field as unknown as { createF: unknown; updateF: unknown };
    const name = field === (Language.state as unknown) ? "field the parse (Language.state)" : `field ${id} ${short(own.updateF, 60)}`;
    const address = config.address[id];
    if (address !== undefined && !(address & 1)) slotNames.set(address >> 1, name);
    const text = short(own.createF, 400) + short(own.updateF, 400);
    fieldTexts.set(text, (fieldTexts.get(text) ?? 0) + 1);
  }
  inventory.push(...boxesInventory(mode, view));
  inventory.push(`${mode}: ${fields.size} state fields, ${config.dynamicSlots.length} dynamic slots, ${Object.keys(config.facets).length} facets, ${view.state.facet(EditorView.updateListener).length} update listeners`);
  for (const [text, times] of fieldTexts) if (times > 1) inventory.push(`${mode}: a field defined ${times} times alike: ${text.slice(0, 120)}`);

  // Facets with their providers; providers of the same facet with the same function text point
  // at an extension included twice (or made twice by a function called twice).
  for (const [id, providers] of Object.entries(config.facets)) {
    const facet = providers[0]!.facet;
    const name = facetName(facet);
    const address = config.address[facet.id as unknown as number];
    const dynamic = address !== undefined && !(address & 1);
    if (dynamic) slotNames.set(address >> 1, `facet ${name}`);
    const computed = providers.filter((p) => p.type !== 0);
    for (const p of computed) {
      const at = config.address[p.id];
      if (at !== undefined && !(at & 1)) slotNames.set(at >> 1, `compute of ${name}: ${short(p.value, 60)}`);
    }
    const texts = new Map<string, number>();
    for (const p of providers) {
      const text = short(p.value, 300);
      if (typeof p.value === "function" || (p.value && typeof p.value === "object")) texts.set(text, (texts.get(text) ?? 0) + 1);
    }
    const twice = [...texts].filter(([, times]) => times > 1);
    inventory.push(`${mode}: ${name} (${id}): ${providers.length} providers${computed.length ? `, ${computed.length} computed` : ""}${dynamic ? ", dynamic" : ""}${twice.length ? `; alike: ${twice.map(([text, times]) => `${times}x ${text.slice(0, 90)}`).join(" | ")}` : ""}`);
  }

  // Every dynamic slot's update, with how often it reported a change.
  config.dynamicSlots.forEach((slot, index) => {
    const name = slotNames.get(index) ?? `slot ${index}`;
    const update = slot.update.bind(slot);
    slot.update = wrapCall(sums, name, (...args: unknown[]) => {
      const changed = update(...args);
      if (phase && (changed as number) & 1) sums[`${name} (changed)`] = (sums[`${name} (changed)`] ?? 0) + 1;
      return changed;
    });
  });

  // Plugins, their classes and duplicates.
  const plugins = (view as unknown as { plugins: { spec: ViewPlugin<object>; value: Record<string, unknown> | null }[] }).plugins;
  const classes = new Map<unknown, number>();
  plugins.forEach((instance, index) => {
    const value = instance.value;
    if (!value) return;
    const name = `plugin #${index} ${value.constructor?.name || Object.keys(value).slice(0, 3).join("/")}`;
    classes.set(value.constructor, (classes.get(value.constructor) ?? 0) + 1);
    inventory.push(`${mode}: ${name}${typeof value.update === "function" ? "" : " (no update)"} fields ${Object.keys(value).slice(0, 6).join("/")}`);
    if (typeof value.update === "function") wrapMethod(sums, value, "update", name);
  });
  for (const [constructor, times] of classes) if (times > 1 && constructor !== Object) inventory.push(`${mode}: plugin class ${(constructor as { name?: string }).name} instanced ${times} times`);

  // Functions held in facets the view calls per update or per input.
  const facetFunctions = (facet: Facet<never, unknown>, label: string) => {
    const list = view.state.facet(facet) as unknown as unknown[];
    for (let i = 0; i < list.length; i++) {
      if (typeof list[i] !== "function") continue;
      const fn = list[i] as (...args: never[]) => unknown;
      inventory.push(`${mode}: ${label} #${i} ${short(fn, 110)}`);
      list[i] = wrapCall(sums, `${label} #${i} ${short(fn, 40)}`, fn);
    }
  };
  facetFunctions(EditorView.updateListener as never, "listener");
  facetFunctions(EditorState.transactionFilter as never, "filter");
  facetFunctions(EditorState.transactionExtender as never, "extender");
  facetFunctions(EditorView.inputHandler as never, "input handler");
  facetFunctions(EditorView.decorations as never, "decorations");
  facetFunctions(EditorView.outerDecorations as never, "outer decorations");
  facetFunctions(EditorView.atomicRanges as never, "atomic ranges");
  facetFunctions(EditorView.scrollHandler as never, "scroll handler");

  // The view's own steps.
  const restoreDom: (() => void)[] = [];
  const inner = view as unknown as Record<string, Record<string, unknown>>;
  const stateUpdate = EditorState.prototype.update;
  wrapMethod(sums, EditorState.prototype, "update", "transaction made (filters, extenders)");
  restoreDom.push(() => (EditorState.prototype.update = stateUpdate));
  const getter = Object.getOwnPropertyDescriptor(Transaction.prototype, "state")!.get!;
  const timedState = wrapCall(sums, "state made (slots)", function (this: Transaction) {
    return getter.call(this);
  });
  Object.defineProperty(Transaction.prototype, "state", { configurable: true, get: timedState });
  wrapMethod(sums, inner, "updatePlugins", "plugins (outside their updates)");
  // The update's flags as the plugins see them.
  const updatePlugins = inner.updatePlugins as unknown as (update: Record<string, boolean>) => unknown;
  inner.updatePlugins = function (this: unknown, update: Record<string, boolean>) {
    if (phase) for (const flag of ["viewportChanged", "viewportMoved", "heightChanged", "geometryChanged", "focusChanged", "selectionSet"]) if (update[flag]) sums[`update ${flag} (count)`] = (sums[`update ${flag} (count)`] ?? 0) + 1;
    return updatePlugins.call(this, update);
  } as never;
  wrapMethod(sums, inner, "update", "view update (own)");
  wrapMethod(sums, inner.viewState!, "update", "height map update");
  wrapMethod(sums, inner.docView!, "update", "redraw");
  wrapMethod(sums, inner.docView!, "updateSelection", "dom selection");
  wrapMethod(sums, inner.viewState!, "measure", "layout read");
  wrapMethod(sums, inner, "measure", "measure (own)");
  wrapMethod(sums, inner.observer!, "forceFlush", "observer flush");
  for (const method of ["coordsAt", "scrollIntoView"]) if (typeof inner.docView![method] === "function") wrapMethod(sums, inner.docView!, method, `docView ${method}`);
  for (const method of ["coordsAtPos", "posAtCoords", "lineBlockAt", "moveToLineBoundary"]) wrapMethod(sums, view, method, `view.${method}`);
  const dom = (target: object, method: string, name: string) => {
    const owner = target as Record<string, (...args: never[]) => unknown>;
    const original = owner[method]!;
    owner[method] = wrapCall(sums, name, original);
    restoreDom.push(() => (owner[method] = original));
  };
  dom(window, "getComputedStyle", "dom getComputedStyle");
  dom(Element.prototype, "getBoundingClientRect", "dom getBoundingClientRect");
  dom(Element.prototype, "getClientRects", "dom getClientRects");
  dom(Range.prototype, "getClientRects", "dom range getClientRects");
  dom(Range.prototype, "getBoundingClientRect", "dom range getBoundingClientRect");
  for (const [owner, property] of [[Element.prototype, "scrollHeight"], [Element.prototype, "clientHeight"], [Element.prototype, "clientWidth"], [Element.prototype, "scrollTop"], [HTMLElement.prototype, "offsetHeight"], [HTMLElement.prototype, "offsetWidth"]] as const) {
    const descriptor = Object.getOwnPropertyDescriptor(owner, property)!;
    const get = wrapCall(sums, `dom ${property}`, function (this: Element) {
      return descriptor.get!.call(this);
    });
    Object.defineProperty(owner, property, { ...descriptor, get });
    restoreDom.push(() => Object.defineProperty(owner, property, descriptor));
  }
  // VASK_PROBE_SPLIT_LAYOUT: the layout each step finds dirty, forced and timed before it.
  const flushBefore = (target: object, method: string, name: string) => {
    const owner = target as Record<string, (...args: never[]) => unknown>;
    const original = owner[method]!;
    const flush = wrapCall(sums, `layout found before ${name}`, () => clientRects.call(view.contentDOM).length);
    // Style first, apart, so that a step that leaves only style dirty shows as such.
    const styleFlush = wrapCall(sums, `style found before ${name}`, () => getComputedStyle(view.contentDOM).color);
    owner[method] = function (this: unknown, ...args: never[]) {
      if (phase) (styleFlush(), flush());
      return original.apply(this, args);
    };
  };
  if (splitLayout) {
    for (const [target, method, name] of [[inner, "updatePlugins", "plugins"], [inner.docView!, "update", "redraw"], [inner.docView!, "scrollIntoView", "scroll into view"], [inner.viewState!, "measure", "layout read"], [inner.docView!, "updateSelection", "dom selection"], [inner, "updateAttrs", "attributes"], [inner, "docViewUpdate", "plugins' redraw hooks"]] as const) flushBefore(target, method, name);
  }
  // Measure requests by the name of what asked.
  const request = view.requestMeasure.bind(view);
  const wrapped = new WeakSet<object>();
  // Numbered in the order first asked, so that two alike requests (the editor's two layers) part.
  let asked = 0;
  view.requestMeasure = (spec) => {
    if (spec && !wrapped.has(spec)) {
      wrapped.add(spec);
      const key = spec.key as { constructor?: { name?: string } } | undefined;
      const caller = (new Error().stack ?? "").split("\n").slice(1, 3).map((line) => line.trim().split("@")[0]).join("<");
      const name = `request ${key?.constructor?.name && key.constructor.name !== "Object" ? key.constructor.name : caller} #${asked++}`;
      wrapMethod(sums, spec, "read", `${name} read`);
      if (spec.write) wrapMethod(sums, spec, "write", `${name} write`);
      if (splitLayout) {
        flushBefore(spec, "read", `${name} read`);
        if (spec.write) flushBefore(spec, "write", `${name} write`);
      }
    }
    if (phase) sums[`requests asked`] = (sums[`requests asked`] ?? 0) + 1;
    request(spec);
  };

  // Attribute and class writes outside the typed line (the root, scroller, content, gutters, panels).
  // Records delivered to the callback while the key's follow-ups wait are kept for its note.
  const delivered: MutationRecord[] = [];
  const writes = new MutationObserver((records) => void delivered.push(...records));
  writes.observe(view.dom, { attributes: true, childList: true, subtree: true, attributeOldValue: true });
  const noteWrites = () => {
    const caret = view.domAtPos(view.state.selection.main.head).node;
    const typedLine = (caret.nodeType === 1 ? (caret as Element) : caret.parentElement)?.closest(".cm-line") ?? null;
    for (const record of [...delivered.splice(0), ...writes.takeRecords()]) {
      const target = (record.target.nodeType === 1 ? record.target : record.target.parentElement) as Element;
      if (record.type === "childList") {
        const inLine = typedLine !== null && (typedLine.contains(target) || target === view.contentDOM);
        const name = `children of ${target.tagName.toLowerCase()}.${(target.getAttribute("class") ?? "").split(" ").slice(0, 2).join(".")}${inLine ? " (typed line or content)" : ""} +${record.addedNodes.length}/-${record.removedNodes.length}`;
        sums[name] = (sums[name] ?? 0) + 1;
        continue;
      }
      const now = target.getAttribute(record.attributeName!);
      if (now === record.oldValue) continue;
      const typed = typedLine !== null && typedLine.contains(target);
      const name = `attribute ${record.attributeName} on ${target.tagName.toLowerCase()}.${(target.getAttribute("class") ?? "").split(" ").slice(0, 2).join(".")}${typed ? " (typed line)" : ""}`;
      sums[name] = (sums[name] ?? 0) + 1;
      // One example of each kind, its numbers left out.
      const example = `${name}: ${String(record.oldValue).replace(/[\d.]+/g, "#").slice(0, 60)} -> ${String(now).replace(/[\d.]+/g, "#").slice(0, 60)}`;
      sums[example] = (sums[example] ?? 0) + 1;
    }
  };

  const slowParts: string[] = [];
  for (let i = 0; i < count + warmUp; i++) {
    const before = { ...sums };
    writes.takeRecords();
    delivered.length = 0;
    const timed = i >= warmUp;
    phase = timed;
    const start = performance.now();
    stack.push(0);
    try {
      type(view, "abcdefghij"[i % 10]!);
      (view as unknown as { measure(): void }).measure();
    } finally {
      phase = false;
    }
    // The follow-ups the key queued before its paint, also timed.
    phase = timed;
    await beforePaint(view);
    phase = false;
    const own = stack.pop()!;
    if (timed) {
      // How far the state's tree reaches, which some layers' roads depend on.
      const tree = syntaxTree(view.state);
      sums["tree reaches the end (count)"] = (sums["tree reaches the end (count)"] ?? 0) + (tree.length >= view.state.doc.length ? 1 : 0);
      sums["tree length / text length"] = (sums["tree length / text length"] ?? 0) + tree.length / view.state.doc.length;
      const total = performance.now() - start;
      sums["key total (to the paint)"] = (sums["key total (to the paint)"] ?? 0) + total;
      sums["key (outside the steps, with microtask waits)"] = (sums["key (outside the steps, with microtask waits)"] ?? 0) + total - own;
      noteWrites();
      // Parts of this key over 1.5 ms.
      for (const [name, value] of Object.entries(sums)) if (!/\((calls|changed|count)\)|^requests|^children|^attribute/.test(name) && !name.startsWith("key ") && value - (before[name] ?? 0) > 1.5) slowParts.push(`key ${i} (${total.toFixed(1)} ms): ${name.slice(0, 60)} ${(value - (before[name] ?? 0)).toFixed(1)}`);
    }
    await frame();
  }
  writes.disconnect();
  for (const undo of restoreDom) undo();
  Object.defineProperty(Transaction.prototype, "state", { configurable: true, get: getter });
  await runPhase(mode, 20000, "close");
  const perKey: Sums = {};
  for (const [name, value] of Object.entries(sums)) perKey[name] = value / count;
  return { inventory, sums: perKey, slowParts };
}

declare global {
  interface Window {
    runLettersInventory(mode: EditorMode, count: number, splitLayout?: boolean, warmUp?: number): Promise<unknown>;
  }
}
window.runLettersInventory = (mode, count, splitLayout, warmUp) => lettersInventory(mode, count, splitLayout, warmUp);

// The boxes a layout pass goes through: the caret's ancestors, the scroller's children, and the
// drawn content's elements that make a box of their own kind (positioned, clipped, filtered,
// tables and flex boxes), counted by reason and class.
function boxesInventory(mode: EditorMode, view: EditorView): string[] {
  const out: string[] = [];
  const describe = (el: Element) => {
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    return `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} display ${style.display} position ${style.position} contain ${style.contain} overflow ${style.overflowX}/${style.overflowY} ${Math.round(box.width)}x${Math.round(box.height)}, ${el.children.length} children`;
  };
  for (let el: Element | null = view.scrollDOM.querySelector(".cm-cursor") ?? view.scrollDOM; el; el = el.parentElement) out.push(`${mode}: caret ancestor ${describe(el)}`);
  for (const child of view.scrollDOM.children) out.push(`${mode}: scroller child ${describe(child)}`);
  const kinds = new Map<string, number>();
  let all = 0;
  for (const el of view.contentDOM.querySelectorAll("*")) {
    all++;
    const style = getComputedStyle(el);
    const reasons = [
      style.position !== "static" ? `position ${style.position}` : "",
      style.transform !== "none" ? "transform" : "",
      style.opacity !== "1" ? "opacity" : "",
      style.overflowX !== "visible" || style.overflowY !== "visible" ? `overflow ${style.overflowX}/${style.overflowY}` : "",
      style.contain !== "none" ? `contain ${style.contain}` : "",
      /flex|grid|table/.test(style.display) ? `display ${style.display}` : "",
      style.float !== "none" ? "float" : "",
      style.filter !== "none" ? "filter" : "",
      style.zIndex !== "auto" ? "z-index" : "",
    ].filter(Boolean);
    for (const reason of reasons) {
      const key = `${reason} <${el.tagName.toLowerCase()}.${[...el.classList].slice(0, 2).join(".")}>`;
      kinds.set(key, (kinds.get(key) ?? 0) + 1);
    }
  }
  out.push(`${mode}: content elements ${all}; ${[...kinds].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([key, n]) => `${key} ${n}`).join(", ")}`);
  return out;
}
