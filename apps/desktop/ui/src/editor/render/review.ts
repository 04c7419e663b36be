// Review marks of the `changes` package drawn as coloured text: additions, deletions,
// highlights and comment chips; a mark's source comes back while the selection touches it.
import { documentText } from "../core/documentText";
import { type EditorState, type Extension, type Range, StateField, type Text } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, WidgetType } from "@codemirror/view";
import { refreshesRendering } from "./live";

export type ReviewKind = "added" | "deleted" | "replaced" | "comment" | "highlight";

export interface ReviewMark {
  kind: ReviewKind;
  from: number;
  to: number;
  bodyFrom: number;
  bodyTo: number;
  secondFrom: number | null;
  secondTo: number | null;
}

// Index after the argument opening at `open`, or -1. Only the argument's own bracket counts.
function argumentEnd(text: string, open: number): number {
  const opener = text[open];
  const closer = opener === "{" ? "}" : "]";
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === opener) depth++;
    else if (c === closer && --depth === 0) return i + 1;
  }
  return -1;
}

function commentedOut(text: string, index: number): boolean {
  const lineStart = text.lastIndexOf("\n", index - 1) + 1;
  for (let i = lineStart; i < index; i++) {
    if (text[i] === "%" && (i === lineStart || text[i - 1] !== "\\")) return true;
  }
  return false;
}

const markCommand = /\\(added|deleted|replaced|comment|highlight)(?![A-Za-z])/g;

export function parseReviewMarks(text: string): ReviewMark[] {
  const marks: ReviewMark[] = [];
  markCommand.lastIndex = 0;
  for (let match = markCommand.exec(text); match; match = markCommand.exec(text)) {
    const kind = match[1] as ReviewKind;
    if (commentedOut(text, match.index)) continue;
    let at = match.index + match[0].length;
    if (text[at] === "[") {
      const end = argumentEnd(text, at);
      if (end < 0) continue;
      at = end;
    }
    if (text[at] !== "{" && text[at] !== "[") continue;
    const bodyEnd = argumentEnd(text, at);
    if (bodyEnd < 0) continue;
    const mark: ReviewMark = {
      kind,
      from: match.index,
      to: bodyEnd,
      bodyFrom: at + 1,
      bodyTo: bodyEnd - 1,
      secondFrom: null,
      secondTo: null,
    };
    if (kind === "replaced") {
      if (text[bodyEnd] !== "{" && text[bodyEnd] !== "[") continue;
      const secondEnd = argumentEnd(text, bodyEnd);
      if (secondEnd < 0) continue;
      mark.secondFrom = bodyEnd + 1;
      mark.secondTo = secondEnd - 1;
      mark.to = secondEnd;
    }
    marks.push(mark);
    markCommand.lastIndex = mark.to;
  }
  return marks;
}

export const commentChipLength = 48;
const commentShownLength = 46;

export class ReviewCommentWidget extends WidgetType {
  constructor(readonly text: string) {
    super();
  }

  override eq(other: ReviewCommentWidget): boolean {
    return other.text === this.text;
  }

  toDOM(view: EditorView): HTMLElement {
    const chip = document.createElement("span");
    chip.className = "cm-review-comment";
    chip.title = this.text;
    chip.textContent =
      this.text.length > commentChipLength ? `${this.text.slice(0, commentShownLength)}...` : this.text;
    chip.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      let start: number;
      try {
        start = view.posAtDOM(chip);
      } catch {
        return;
      }
      view.dispatch({ selection: { anchor: Math.min(start + 1, view.state.doc.length) }, userEvent: "select.pointer" });
      view.focus();
    });
    return chip;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const hidden = Decoration.replace({});
const bodyClass: Record<ReviewKind, string | null> = {
  added: "cm-review-added",
  replaced: "cm-review-added",
  deleted: "cm-review-deleted",
  highlight: "cm-review-highlight",
  comment: null,
};
const sourceMarks = Object.fromEntries(
  (["added", "deleted", "replaced", "comment", "highlight"] as const).map((kind) => [
    kind,
    Decoration.mark({ class: `cm-review-source cm-review-${kind}-source` }),
  ]),
) as Record<ReviewKind, Decoration>;
const classMarks = new Map<string, Decoration>(
  ["cm-review-added", "cm-review-deleted", "cm-review-highlight"].map((name) => [name, Decoration.mark({ class: name })]),
);

const anyMark = /\\(?:added|deleted|replaced|comment|highlight)/;

// Texts known to hold no mark: most hold none, and a caret move or a keystroke away from any
// mark need not search the whole text again.
const unmarked = new WeakSet<Text>();

export function reviewDecorations(state: EditorState): DecorationSet {
  if (unmarked.has(state.doc)) return Decoration.none;
  // The kept text where the editor has it: joining every line runs on each keystroke here.
  const text = state.field(documentText, false) ?? state.doc.toString();
  if (!anyMark.test(text)) {
    unmarked.add(state.doc);
    return Decoration.none;
  }
  const ranges: Range<Decoration>[] = [];
  const selection = state.selection.ranges;
  for (const mark of parseReviewMarks(text)) {
    if (selection.some((range) => range.from <= mark.to && range.to >= mark.from)) {
      ranges.push(sourceMarks[mark.kind].range(mark.from, mark.to));
      continue;
    }
    if (mark.kind === "comment") {
      const body = text.slice(mark.bodyFrom, mark.bodyTo);
      ranges.push(Decoration.replace({ widget: new ReviewCommentWidget(body) }).range(mark.from, mark.to));
      continue;
    }
    const body = classMarks.get(bodyClass[mark.kind]!)!;
    ranges.push(hidden.range(mark.from, mark.bodyFrom));
    if (mark.bodyTo > mark.bodyFrom) ranges.push(body.range(mark.bodyFrom, mark.bodyTo));
    if (mark.kind === "replaced" && mark.secondFrom !== null && mark.secondTo !== null) {
      ranges.push(hidden.range(mark.bodyTo, mark.secondFrom));
      if (mark.secondTo > mark.secondFrom) ranges.push(classMarks.get("cm-review-deleted")!.range(mark.secondFrom, mark.secondTo));
      ranges.push(hidden.range(mark.secondTo, mark.to));
    } else {
      ranges.push(hidden.range(mark.bodyTo, mark.to));
    }
  }
  return Decoration.set(ranges, true);
}

export const reviewMarks: StateField<DecorationSet> = StateField.define<DecorationSet>({
  create: reviewDecorations,
  update(value, tr) {
    // Without marks the selection changes nothing: no scan of the whole text per caret move.
    if (!tr.docChanged && !refreshesRendering(tr) && value.size === 0) return value;
    if (tr.docChanged && unmarked.has(tr.startState.doc)) {
      // A mark's command stands on one line: only the changed lines can have brought one.
      const doc = tr.state.doc;
      let found = false;
      tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
        if (!found && anyMark.test(doc.sliceString(doc.lineAt(fromB).from, doc.lineAt(toB).to))) found = true;
      });
      if (!found) unmarked.add(doc);
    }
    if (tr.docChanged || tr.selection || refreshesRendering(tr)) return reviewDecorations(tr.state);
    return value;
  },
  provide: (field) => EditorView.decorations.from(field),
});

export function reviewMarksExtension(): Extension {
  return reviewMarks;
}
