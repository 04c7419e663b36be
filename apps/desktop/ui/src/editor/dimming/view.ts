// Focus dimming: every visible line outside the caret's paragraph is dimmed.
import type { Text } from "@codemirror/state";
import { RangeSetBuilder } from "@codemirror/state";
import {
  Decoration,
  ViewPlugin,
  type DecorationSet,
  type EditorView,
  type ViewUpdate,
} from "@codemirror/view";

const dimmed = Decoration.line({ class: "cm-dimmed" });

function isBlank(doc: Text, line: number): boolean {
  return doc.line(line).text.trim() === "";
}

// Line numbers (1-based, inclusive) of the paragraph around the line; a blank line stands alone.
export function paragraphAround(doc: Text, line: number): { first: number; last: number } {
  if (isBlank(doc, line)) return { first: line, last: line };
  let first = line;
  let last = line;
  while (first > 1 && !isBlank(doc, first - 1)) first--;
  while (last < doc.lines && !isBlank(doc, last + 1)) last++;
  return { first, last };
}

function build(view: EditorView): DecorationSet {
  const { doc } = view.state;
  const caretLine = doc.lineAt(view.state.selection.main.head).number;
  const { first, last } = paragraphAround(doc, caretLine);
  const builder = new RangeSetBuilder<Decoration>();
  let previous = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      if (line.number > previous && (line.number < first || line.number > last)) {
        builder.add(line.from, line.from, dimmed);
      }
      previous = Math.max(previous, line.number);
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

export const focusDimming = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.selectionSet || update.viewportChanged) {
        this.decorations = build(update.view);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
