// A `\label{...}` right after a heading on its line is hidden and skipped by the caret: the
// heading already carries it.
import { StateField, type EditorState, type Range as DecorationRange, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { documentText } from "../core/documentText";
import type { Range } from "../visual/types";
import { visualClaimedRanges } from "../visual/mode";

const headingWithLabel =
  /\\(?:part|chapter|section|subsection|subsubsection|paragraph)\*?(?:\[[^\]\n]*\])?\{[^\n]*?\}([^\S\n]*\\label\{[^{}\n]*\})[^\S\n]*(?=%|$)/gm;

export interface HeadingLabels {
  spans: readonly Range[];
  decorations: DecorationSet;
}

export function headingLabelSpans(text: string): Range[] {
  if (!text.includes("\\label")) return [];
  const spans: Range[] = [];
  headingWithLabel.lastIndex = 0;
  for (let match = headingWithLabel.exec(text); match; match = headingWithLabel.exec(text)) {
    const to = match.index + match[0].trimEnd().length;
    spans.push({ from: to - match[1]!.length, to });
  }
  return spans;
}

const hide = Decoration.replace({});

// The editor keeps the text as one string: joining the lines again costs a copy of the file.
const textOf = (state: EditorState) => state.field(documentText, false) ?? state.doc.toString();

function build(text: string): HeadingLabels {
  const spans = headingLabelSpans(text);
  const ranges: DecorationRange<Decoration>[] = spans.map((span) => hide.range(span.from, span.to));
  return { spans, decorations: Decoration.set(ranges) };
}

// Spans on lines a change did not touch are mapped; the touched lines are read again.
function rebuild(value: HeadingLabels, tr: Transaction): HeadingLabels {
  const doc = tr.state.doc;
  const touched: { from: number; to: number }[] = [];
  let multiline = false;
  tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    const from = doc.lineAt(fromB).from;
    const to = doc.lineAt(toB).to;
    if (doc.lineAt(fromB).number !== doc.lineAt(toB).number) multiline = true;
    touched.push({ from, to });
  });
  if (multiline || touched.length > 4) return build(textOf(tr.state));
  const inTouched = (pos: number) => touched.some((range) => pos >= range.from && pos <= range.to);
  const spans: Range[] = [];
  // Whether a span left or came on the touched lines; else every span only moved.
  let reread = false;
  for (const span of value.spans) {
    const from = tr.changes.mapPos(span.from, 1);
    const to = tr.changes.mapPos(span.to, -1);
    if (to > from && !inTouched(from)) spans.push({ from, to });
    else reread = true;
  }
  for (const range of touched) {
    for (const span of headingLabelSpans(doc.sliceString(range.from, range.to))) {
      spans.push({ from: span.from + range.from, to: span.to + range.from });
      reread = true;
    }
  }
  // Moved spans keep their decorations, mapped: the editor compares them chunk by chunk.
  if (!reread) return { spans, decorations: value.decorations.map(tr.changes) };
  spans.sort((a, b) => a.from - b.from);
  return { spans, decorations: Decoration.set(spans.map((span) => hide.range(span.from, span.to))) };
}

export const headingLabels = StateField.define<HeadingLabels>({
  create: (state) => build(textOf(state)),
  update: (value, tr) => (tr.docChanged ? rebuild(value, tr) : value),
  provide: (field) => [
    // Through a function: the hidden labels change no heights, and the editor compares the sets
    // given directly over the whole text on every update to keep its height map.
    EditorView.decorations.of((view) => view.state.field(field, false)?.decorations ?? Decoration.none),
    EditorView.atomicRanges.of((view) => view.state.field(field).decorations),
    visualClaimedRanges.of((state) => state.field(field, false)?.spans ?? []),
  ],
});
