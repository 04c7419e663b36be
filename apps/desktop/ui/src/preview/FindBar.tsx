// The find bar of the preview: a field whose text reaches the search 120 ms after typing
// stops, the running status, and buttons to step through the matches and to close.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type KeyboardEvent } from "react";
import { statusText, type SearchStatus } from "./find";

export const FIND_DELAY = 120;

export interface FindBarHandle {
  focus(): void;
}

interface Props {
  status: SearchStatus | null;
  onQuery: (query: string) => void;
  onStep: (direction: 1 | -1) => void;
  onClose: () => void;
}

export const FindBar = forwardRef<FindBarHandle, Props>(function FindBar({ status, onQuery, onStep, onClose }, ref) {
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const pending = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useImperativeHandle(ref, () => ({
    focus() {
      field.current?.focus();
      field.current?.select();
    },
  }));

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);

  const flush = () => {
    cancel();
    if (pending.current !== null) {
      const query = pending.current;
      pending.current = null;
      onQuery(query);
    }
  };

  const change = (value: string) => {
    setText(value);
    pending.current = value;
    cancel();
    timer.current = setTimeout(flush, FIND_DELAY);
  };

  const escape = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return false;
    event.preventDefault();
    event.stopPropagation();
    onClose();
    return true;
  };

  const fieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (escape(event)) return;
    if (event.key !== "Enter") return;
    event.preventDefault();
    flush();
    onStep(event.shiftKey ? -1 : 1);
  };

  const shown = statusText(text, status);
  const failed = status !== null && status.query === text && text.trim() !== "" && status.done && status.total === 0;
  const noMatches = !status || status.total === 0;

  return (
    <div className={failed ? "pdf-find failed" : "pdf-find"} role="search">
      <input
        ref={field}
        type="text"
        className="pdf-find-field"
        placeholder="Find in PDF"
        aria-label="Find in PDF"
        value={text}
        onChange={(event) => change(event.target.value)}
        onKeyDown={fieldKey}
      />
      <span className="pdf-find-status" aria-live="polite">
        {shown}
      </span>
      <button type="button" aria-label="Previous match" title="Previous match (Shift+Enter)" disabled={noMatches} onClick={() => onStep(-1)} onKeyDown={escape}>
        ↑
      </button>
      <button type="button" aria-label="Next match" title="Next match (Enter)" disabled={noMatches} onClick={() => onStep(1)} onKeyDown={escape}>
        ↓
      </button>
      <button type="button" aria-label="Close search" title="Close (Esc)" onClick={onClose} onKeyDown={escape}>
        ×
      </button>
    </div>
  );
});
