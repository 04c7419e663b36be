// The separator between editor and preview. Dragging left widens the preview.
import { useRef } from "react";
import "./widgets.css";

interface Props {
  width: number;
  min: number;
  max: number;
  defaultWidth: number;
  onResize: (width: number) => void;
  onCommit: (width: number) => void;
}

export const SPLITTER_KEY_STEP = 24;

export function clampWidth(width: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, Math.round(width)));
}

export function PreviewSplitter({ width, min, max, defaultWidth, onResize, onCommit }: Props) {
  const drag = useRef<{ x: number; width: number; current: number; pointer: number } | null>(null);
  const clamp = (value: number) => clampWidth(value, min, max);
  const set = (value: number, commit: boolean) => {
    const next = clamp(value);
    onResize(next);
    if (commit) onCommit(next);
  };
  const end = (element: HTMLElement) => {
    const state = drag.current;
    if (!state) return;
    drag.current = null;
    document.body.classList.remove("resizing");
    if (element.hasPointerCapture?.(state.pointer)) element.releasePointerCapture(state.pointer);
    onCommit(state.current);
  };

  return (
    <div
      className="preview-splitter"
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize preview"
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={clamp(width)}
      tabIndex={0}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.currentTarget.setPointerCapture?.(event.pointerId);
        const start = clamp(width);
        drag.current = { x: event.clientX, width: start, current: start, pointer: event.pointerId };
        document.body.classList.add("resizing");
      }}
      onPointerMove={(event) => {
        const state = drag.current;
        if (!state) return;
        state.current = clamp(state.width - (event.clientX - state.x));
        onResize(state.current);
      }}
      onPointerUp={(event) => end(event.currentTarget)}
      onPointerCancel={(event) => end(event.currentTarget)}
      onKeyDown={(event) => {
        const current = clamp(width);
        const moves: Record<string, number> = {
          ArrowLeft: current + SPLITTER_KEY_STEP,
          ArrowRight: current - SPLITTER_KEY_STEP,
          Home: max,
          End: min,
        };
        const next = moves[event.key];
        if (next === undefined) return;
        event.preventDefault();
        set(next, true);
      }}
      onDoubleClick={() => set(defaultWidth, true)}
    />
  );
}
