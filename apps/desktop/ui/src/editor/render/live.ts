// The formula the equation editor is editing, shown live in the document, and the effect that
// makes every rendered layer recompute.
import { StateEffect, StateField, type EditorState, type Transaction } from "@codemirror/state";

export interface LiveMath {
  from: number;
  to: number;
  latex: string;
}

export const setLiveMath = StateEffect.define<LiveMath | null>({
  map: (value, mapping) =>
    value && { from: mapping.mapPos(value.from, -1), to: mapping.mapPos(value.to, 1), latex: value.latex },
});

export const liveMath = StateField.define<LiveMath | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setLiveMath)) return effect.value;
    if (!value || !tr.docChanged) return value;
    return { from: tr.changes.mapPos(value.from, -1), to: tr.changes.mapPos(value.to, 1), latex: value.latex };
  },
});

// Every renderer of a math range passes its LaTeX through this.
export function liveLatex(state: EditorState, from: number, to: number, latex: string): string {
  const live = state.field(liveMath, false);
  return live && live.from >= from && live.to <= to ? live.latex : latex;
}

export function changesLiveMath(tr: Transaction): boolean {
  return tr.effects.some((effect) => effect.is(setLiveMath));
}

export const refreshRendering = StateEffect.define<null>();

export function refreshesRendering(tr: Transaction): boolean {
  return tr.effects.some((effect) => effect.is(refreshRendering));
}

// The whole lines of display math that stands on lines of its own, else null.
export function displayLineSpan(state: EditorState, from: number, to: number): { from: number; to: number } | null {
  const first = state.doc.lineAt(from);
  const last = state.doc.lineAt(to);
  if (/\S/.test(state.sliceDoc(first.from, from)) || /\S/.test(state.sliceDoc(to, last.to))) return null;
  return { from: first.from, to: last.to };
}
