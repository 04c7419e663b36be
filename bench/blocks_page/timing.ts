// Helpers the blocks benchmark's parts share: waiting for a repaint, a percentile of times, and
// typing as the editor's input does.
import { EditorView } from "@codemirror/view";

export const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

export function percentile(times: number[], p: number): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]!;
}

// Text typed at the selection: the input handlers first, as a keystroke reaches them.
export function type(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  const spec = { changes: { from, to, insert: text }, selection: { anchor: from + text.length }, userEvent: "input.type", scrollIntoView: true };
  const insert = () => view.state.update(spec);
  for (const handler of view.state.facet(EditorView.inputHandler)) if (handler(view, from, to, text, insert)) return;
  view.dispatch(spec);
}
