// Probe only (the page opened with ?probe&updates): per scroll step, every editor update (from
// a dispatch or from a measure pass) with what it changed (viewport, heights, which decoration
// sets, effects), the lines each redraw rebuilt in the viewport, lines rebuilt more than once in
// the step and the frame after it, and the state fields' update times.
import { RangeSet, type RangeValue, type StateEffectType } from "@codemirror/state";
import { Decoration, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";
import { blocksWindow, rerenderBlocks } from "../../apps/desktop/ui/src/editor/blocks/render";
import { settleLayers } from "../../apps/desktop/ui/src/editor/blocks/idle";
import { refreshRendering } from "../../apps/desktop/ui/src/editor/render/live";
import { fieldTimes } from "./probePatch";

type Timed = Record<string, (...args: unknown[]) => unknown>;
const effectNames: [StateEffectType<unknown>, string][] = [
  [blocksWindow as StateEffectType<unknown>, "blocksWindow"],
  [rerenderBlocks as StateEffectType<unknown>, "rerenderBlocks"],
  [settleLayers as StateEffectType<unknown>, "settleLayers"],
  [refreshRendering as unknown as StateEffectType<unknown>, "refreshRendering"],
];

// A decoration set named by the kinds it holds (widget class or class name), a few at most.
function setName(set: DecorationSet | undefined): string {
  if (!set || set.size === 0) return "empty";
  const kinds = new Set<string>();
  for (let cursor = set.iter(); cursor.value && kinds.size < 3; cursor.next()) {
    const spec = cursor.value.spec as { widget?: object; class?: string; attributes?: { class?: string }; isBlockGap?: boolean };
    kinds.add(spec.isBlockGap ? "gap" : spec.widget ? spec.widget.constructor.name : (spec.class ?? spec.attributes?.class ?? "replace").split(" ")[0]!);
  }
  return [...kinds].join("/");
}

export function traceUpdates(view: EditorView) {
  const inner = view as unknown as { docView: Timed & { decorations: DecorationSet[] }; viewState: Timed; measure: Timed[string] } & Timed;
  const restore: (() => void)[] = [];
  let phase = "step";
  let measuring = false;
  let log: string[] = [];
  const rebuilt = new Map<number, number>();
  // A log line written as the call starts, so that what it calls follows it, its time added at its end.
  const timedLine = <T>(line: string, call: () => T): T => {
    const index = log.push(line) - 1;
    const begin = performance.now();
    try {
      return call();
    } finally {
      log[index] += ` ${(performance.now() - begin).toFixed(1)} ms`;
    }
  };
  let fieldsBefore = new Map<string, number>();
  const measure = inner.measure;
  inner.measure = (...args: unknown[]) => {
    const was = measuring;
    measuring = true;
    try {
      return measure.apply(inner, args);
    } finally {
      measuring = was;
    }
  };
  restore.push(() => (inner.measure = measure));
  const plugins = inner.updatePlugins!;
  inner.updatePlugins = (...args: unknown[]) => {
    const update = args[0] as ViewUpdate;
    const flags = [update.viewportChanged && "viewport", update.heightChanged && "heights", update.geometryChanged && "geometry", update.docChanged && "doc", update.selectionSet && "selection", update.focusChanged && "focus"].filter(Boolean);
    const effects = update.transactions.flatMap((tr) => tr.effects.map((effect) => effectNames.find(([type]) => effect.is(type))?.[1] ?? "effect"));
    return timedLine(`${phase}:${measuring ? "measure" : "dispatch"}(${[...flags, ...effects].join(" ")}) plugins`, () => plugins.apply(inner, args));
  };
  restore.push(() => (inner.updatePlugins = plugins));
  const docUpdate = inner.docView.update!;
  inner.docView.update = (...args: unknown[]) => {
    const update = args[0] as ViewUpdate;
    const before = inner.docView.decorations.slice();
    const index = log.push("  draw") - 1;
    const begin = performance.now();
    const result = docUpdate.apply(inner.docView, args);
    const took = performance.now() - begin;
    const after = inner.docView.decorations;
    const changed: string[] = [];
    for (let i = 0; i < after.length; i++) {
      if (before[i] === after[i]) continue;
      // The ranges over which the set draws differently, in lines.
      let lines = 0;
      const doc = view.state.doc;
      const comparator = {
        compareRange(from: number, to: number) { lines += doc.lineAt(Math.min(to, doc.length)).number - doc.lineAt(from).number + 1; },
        comparePoint(from: number, to: number) { lines += doc.lineAt(Math.min(to, doc.length)).number - doc.lineAt(from).number + 1; },
      };
      RangeSet.compare([before[i] ?? Decoration.none] as RangeSet<RangeValue>[], [after[i]!] as RangeSet<RangeValue>[], update.changes, comparator);
      if (lines > 0) changed.push(`#${i} ${setName(after[i])} ${lines}`);
    }
    log[index] += ` ${took.toFixed(1)} ms ${result ? "redrawn" : "none"}${changed.length ? ": " + changed.join(", ") : ""}`;
    return result;
  };
  restore.push(() => (inner.docView.update = docUpdate));
  const updateInner = inner.docView.updateInner!;
  inner.docView.updateInner = (...args: unknown[]) => {
    const ranges = args[0] as { fromB: number; toB: number }[];
    const doc = view.state.doc;
    let count = 0;
    for (const { from, to } of view.visibleRanges.length ? [view.viewport] : []) {
      for (const range of ranges) {
        const start = Math.max(from, range.fromB);
        const end = Math.min(to, range.toB);
        if (start > end) continue;
        for (let line = doc.lineAt(start).number, last = doc.lineAt(end).number; line <= last; line++, count++) rebuilt.set(line, (rebuilt.get(line) ?? 0) + 1);
      }
    }
    return timedLine(`  rebuilt ${count} viewport lines`, () => updateInner.apply(inner.docView, args));
  };
  restore.push(() => (inner.docView.updateInner = updateInner));
  // The whole dispatch, its transaction (the state fields) and the rest.
  const dispatch = inner.dispatch!;
  inner.dispatch = (...args: unknown[]) => timedLine(`${phase}: dispatch`, () => dispatch.apply(inner, args));
  restore.push(() => (inner.dispatch = dispatch));
  const viewUpdate = inner.update!;
  inner.update = (...args: unknown[]) => timedLine("  view update", () => viewUpdate.apply(inner, args));
  restore.push(() => (inner.update = viewUpdate));
  const heights = inner.viewState.update!;
  inner.viewState.update = (...args: unknown[]) => timedLine("  heights", () => heights.apply(inner.viewState, args));
  restore.push(() => (inner.viewState.update = heights));
  // Each plugin's update by its class name, where it takes a fifth of a millisecond or more.
  for (const [index, plugin] of (inner as unknown as { plugins: { value: unknown }[] }).plugins.entries()) {
    const value = plugin.value as Timed | null;
    if (!value || typeof value.update !== "function") continue;
    const original = value.update;
    const name = (value as object).constructor.name || `#${index}`;
    value.update = (...args: unknown[]) => {
      const begin = performance.now();
      try {
        return original.apply(value, args);
      } finally {
        const took = performance.now() - begin;
        if (took >= 0.2) log.push(`  plugin ${name} ${took.toFixed(1)} ms`);
      }
    };
    restore.push(() => (value.update = original));
  }
  // Each measure pass's reading: its time, what it found changed and the formulas still empty.
  const read = inner.viewState.measure!;
  inner.viewState.measure = (...args: unknown[]) => {
    const index = log.push("  read") - 1;
    const begin = performance.now();
    const changed = read.apply(inner.viewState, args) as number;
    const took = performance.now() - begin;
    const late = view.contentDOM.querySelectorAll(".cm-math-late, .cm-math-late-display").length;
    log[index] += ` ${took.toFixed(1)} ms, flags ${changed}, ${late} formulas empty, ${(inner as unknown as { measureRequests: unknown[] }).measureRequests.length} requests`;
    return changed;
  };
  restore.push(() => (inner.viewState.measure = read));
  const fields = () => new Map([...fieldTimes].map(([name, entry]) => [name, entry.update]));
  const fieldDiff = () => {
    const now = fields();
    const out = [...now].map(([name, time]) => [name.replace(/^at /, "").replace(/ \(.*$/, ""), time - (fieldsBefore.get(name) ?? 0)] as const).filter(([, time]) => time >= 0.2);
    fieldsBefore = now;
    return out.map(([name, time]) => `${name} ${time.toFixed(1)}`).join(", ");
  };
  return {
    start() {
      log = [];
      rebuilt.clear();
      phase = "step";
      fieldsBefore = fields();
    },
    after() {
      const fieldsInStep = fieldDiff();
      if (fieldsInStep) log.push(`  fields in step: ${fieldsInStep}`);
      phase = "after";
    },
    finish(): string {
      const fieldsAfter = fieldDiff();
      if (fieldsAfter) log.push(`  fields after: ${fieldsAfter}`);
      const twice = [...rebuilt.values()].filter((count) => count > 1).length;
      return `${twice} lines rebuilt twice or more of ${rebuilt.size}\n    ${log.join("\n    ")}`;
    },
    restore() {
      for (const undo of restore.reverse()) undo();
    },
  };
}
