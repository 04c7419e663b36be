// A large decoration set split in two: what changes line heights (block widgets and
// replacements, tall widgets, hidden line breaks) is given to the editor directly, the rest
// through a function. The editor compares the direct sets in full on every update to keep
// its height map right, and any chunk holding a replacement is compared range by range, so
// a layer with thousands of inline replacements cost a walk over all of them per keystroke.
import { RangeSet, type Range, type StateField, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";

export interface SplitSet {
  layout: DecorationSet;
  inline: DecorationSet;
}

export const emptySplit: SplitSet = { layout: Decoration.none, inline: Decoration.none };

function changesLayout(range: Range<Decoration>, doc: Text): boolean {
  const value = range.value as Decoration & { heightRelevant?: boolean };
  if (value.spec.block || value.heightRelevant) return true;
  // A mark over a line break styles both lines and joins nothing; kept in the direct set it
  // would be walked on every update (a chunk holding replacements is never shared).
  if (!value.point) return false;
  return range.to > range.from && doc.lineAt(range.from).to < range.to;
}

export function splitRanges(ranges: readonly Range<Decoration>[], doc: Text): { layout: Range<Decoration>[]; inline: Range<Decoration>[] } {
  const layout: Range<Decoration>[] = [];
  const inline: Range<Decoration>[] = [];
  for (const range of ranges) (changesLayout(range, doc) ? layout : inline).push(range);
  return { layout, inline };
}

// `sorted` as for Decoration.set.
export function splitDecorations(ranges: readonly Range<Decoration>[], doc: Text, sorted = false): SplitSet {
  const { layout, inline } = splitRanges(ranges, doc);
  return { layout: Decoration.set(layout, sorted), inline: Decoration.set(inline, sorted) };
}

export function mapSplit(split: SplitSet, changes: Parameters<DecorationSet["map"]>[0]): SplitSet {
  return { layout: split.layout.map(changes), inline: split.inline.map(changes) };
}

// Both parts as one set, for readers of the whole.
export function joinSplit(split: SplitSet): DecorationSet {
  return RangeSet.join([split.layout, split.inline]);
}

export function provideSplit<T>(field: StateField<T>, get: (value: T) => SplitSet): Extension {
  return [
    EditorView.decorations.from(field, (value) => get(value).layout),
    EditorView.decorations.of((view) => {
      const value = view.state.field(field, false);
      return value === undefined ? Decoration.none : get(value).inline;
    }),
  ];
}
