// A `\label{...}` right after a heading on its line is hidden and skipped by the caret: the
// heading already carries it.
import { StateField, type Range as DecorationRange } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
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

function build(text: string): HeadingLabels {
  const spans = headingLabelSpans(text);
  const ranges: DecorationRange<Decoration>[] = spans.map((span) => hide.range(span.from, span.to));
  return { spans, decorations: Decoration.set(ranges) };
}

export const headingLabels = StateField.define<HeadingLabels>({
  create: (state) => build(state.doc.toString()),
  update: (value, tr) => (tr.docChanged ? build(tr.state.doc.toString()) : value),
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value.decorations),
    EditorView.atomicRanges.of((view) => view.state.field(field).decorations),
    visualClaimedRanges.of((state) => state.field(field, false)?.spans ?? []),
  ],
});
