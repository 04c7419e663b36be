// Work the blocks layers leave for when the editor is idle; each call returns its cancel.

export const requestIdle: (run: () => void) => () => void =
  typeof requestIdleCallback === "function"
    ? (run) => {
        const id = requestIdleCallback(run, { timeout: 500 });
        return () => cancelIdleCallback(id);
      }
    : (run) => {
        const id = setTimeout(run, 20);
        return () => clearTimeout(id);
      };

// Idle time after the next paint: a newly opened text is drawn first.
export function afterPaint(run: () => void): () => void {
  if (typeof requestAnimationFrame !== "function") return requestIdle(run);
  let cancel: (() => void) | null = null;
  const frame = requestAnimationFrame(() => (cancel = requestIdle(run)));
  return () => (cancel ? cancel() : cancelAnimationFrame(frame));
}
