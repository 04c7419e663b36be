// The Visual model's items as a list made of runs of older lists: typing moves every item after
// the caret, and a list of runs moves them by changing a number. Readers ask for items by index
// or by position; the items are made into one list only when read whole.
import { RunList, type ListRun } from "./ranges";
import type { VisualItem } from "./types";

interface Mapping {
  mapPos(pos: number, assoc?: number): number;
}

export function mapItem(item: VisualItem, mapping: { mapPos(pos: number, assoc?: number): number }): VisualItem {
  const after = (pos: number) => mapping.mapPos(pos, 1);
  const before = (pos: number) => mapping.mapPos(pos, -1);
  if (item.kind === "wrap") {
    return {
      ...item,
      from: after(item.from),
      contentFrom: before(item.contentFrom),
      contentTo: after(item.contentTo),
      to: before(item.to),
      option: item.option ? { from: after(item.option.from), to: before(item.option.to) } : null,
    };
  }
  if (item.kind === "style") return { ...item, from: before(item.from), to: after(item.to) };
  const mapped = { ...item, from: after(item.from), to: before(item.to) } as VisualItem & { contentFrom?: number; contentTo?: number };
  if ("contentFrom" in item) {
    (mapped as { contentFrom: number }).contentFrom = after(item.contentFrom);
    (mapped as { contentTo: number }).contentTo = before(item.contentTo);
  }
  if (item.kind === "cite") (mapped as typeof item).notes = item.notes.map((note) => ({ from: after(note.from), to: before(note.to) }));
  return mapped;
}

// An item wholly after a change moves by its length; literals keep this cheap for thousands.
export function shiftItem(item: VisualItem, d: number): VisualItem {
  switch (item.kind) {
    case "wrap":
      return {
        kind: "wrap", from: item.from + d, to: item.to + d, contentFrom: item.contentFrom + d, contentTo: item.contentTo + d, style: item.style, level: item.level,
        option: item.option ? { from: item.option.from + d, to: item.option.to + d } : null,
      };
    case "style":
      return { kind: "style", from: item.from + d, to: item.to + d, style: item.style };
    case "glyph":
      return { kind: "glyph", from: item.from + d, to: item.to + d, text: item.text, word: item.word };
    case "layout":
      return { kind: "layout", from: item.from + d, to: item.to + d, effect: item.effect, size: item.size, label: item.label };
    case "math":
      return { kind: "math", from: item.from + d, to: item.to + d, contentFrom: item.contentFrom + d, contentTo: item.contentTo + d, latex: item.latex, display: item.display, label: item.label };
    case "cite": {
      const notes = item.notes.length === 0 ? item.notes : item.notes.map((note) => ({ from: note.from + d, to: note.to + d }));
      // A spread copies slowly; most citations are the plain commands' with no macro fields.
      if (item.definition === undefined && item.format === undefined && item.prenote === undefined) {
        return { kind: "cite", from: item.from + d, to: item.to + d, contentFrom: item.contentFrom + d, contentTo: item.contentTo + d, command: item.command, keys: item.keys, notes };
      }
      return { ...item, from: item.from + d, to: item.to + d, contentFrom: item.contentFrom + d, contentTo: item.contentTo + d, notes };
    }
    case "ref":
      return item.definition
        ? { ...item, from: item.from + d, to: item.to + d, contentFrom: item.contentFrom + d, contentTo: item.contentTo + d }
        : { kind: "ref", from: item.from + d, to: item.to + d, contentFrom: item.contentFrom + d, contentTo: item.contentTo + d, command: item.command, labels: item.labels };
    case "footnote":
      return { kind: "footnote", from: item.from + d, to: item.to + d, contentFrom: item.contentFrom + d, contentTo: item.contentTo + d, number: item.number };
    case "comment":
      return { kind: "comment", from: item.from + d, to: item.to + d, text: item.text, line: item.line };
    case "label":
      return { kind: "label", from: item.from + d, to: item.to + d, name: item.name };
    case "command":
      return { kind: "command", from: item.from + d, to: item.to + d, name: item.name, display: item.display, detail: item.detail };
    default:
      return { ...item, from: item.from + d, to: item.to + d };
  }
}


const moved = (item: VisualItem, delta: number): VisualItem => (delta === 0 ? item : shiftItem(item, delta));

export class VisualItems extends RunList<VisualItem> {
  constructor(runs: readonly ListRun<VisualItem>[]) {
    super(runs, moved);
  }
  get all(): readonly VisualItem[] {
    return this.whole;
  }
  // The list after an edit, as mapping each item: those ending before `edge` stay, those
  // starting after `toA` move by `delta` as runs, only those between map.
  mapped(edge: number, toA: number, delta: number, mapping: Mapping): VisualItems {
    const first = this.firstReaching(edge - 1);
    const after = toA === Infinity ? this.length : this.firstFrom(toA + 1);
    const between: VisualItem[] = [];
    for (let index = first; index < after; index++) {
      const item = this.at(index);
      between.push(item.to < edge ? item : mapItem(item, mapping));
    }
    return new VisualItems([...this.slice(0, first), { list: between, from: 0, to: between.length, delta: 0, shift: 0 }, ...this.slice(after, this.length, delta)]);
  }
}

export function itemList(items: readonly VisualItem[]): VisualItems {
  return new VisualItems([{ list: items, from: 0, to: items.length, delta: 0, shift: 0 }]);
}
