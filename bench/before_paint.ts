// The end of a timed step: what the browser runs before it paints the step's frame. The
// editor's follow-up dispatches wait in microtasks (the block and Visual layers' windows move
// after the view's update), and the measure they ask for would run in the frame's animation
// callbacks; both belong to the frame the user sees, so a step's time holds them. No frame and
// no timer is awaited: the parser's and the idle builders' slices are left out.
import type { EditorView } from "@codemirror/view";

// Microtask rounds awaited per pass: each round lets one more link of a chain of them run.
const rounds = 4;

export async function beforePaint(view: EditorView): Promise<void> {
  const inner = view as unknown as { measureScheduled: number; measure(): void };
  for (let pass = 0; pass < 4; pass++) {
    for (let i = 0; i < rounds; i++) await Promise.resolve();
    if (inner.measureScheduled < 0) return;
    inner.measure();
  }
}
