// The frame's transient notice at the bottom of its area. It leaves by itself 8 s after it
// shows, unless the pointer or the focus rests on it.
import { useEffect, useRef } from "react";
import type { Notice } from "./notice";
import "./widgets.css";

export const NOTICE_TIMEOUT_MS = 8000;

interface Props {
  notice: Notice;
  onDismiss: (focusWasInside: boolean) => void;
}

export function NoticeBanner({ notice, onDismiss }: Props) {
  const root = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;

  const focusInside = () => !!root.current && root.current.contains(document.activeElement);
  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const start = () => {
    stop();
    timer.current = setTimeout(() => dismiss.current(focusInside()), NOTICE_TIMEOUT_MS);
  };

  useEffect(() => {
    start();
    return stop;
  }, [notice.id]);

  return (
    <div
      ref={root}
      className="notice-banner"
      role="group"
      aria-label="Notification"
      onPointerEnter={stop}
      onPointerLeave={start}
      onFocus={stop}
      onBlur={(event) => {
        if (!root.current?.contains(event.relatedTarget as Node | null)) start();
      }}
    >
      <span className="notice-icon" aria-hidden="true">
        {notice.hint ? "i" : "✓"}
      </span>
      <div className="notice-body" role="status">
        <div className="notice-text">{notice.text}</div>
        {notice.detail ? <div className="notice-detail">{notice.detail}</div> : null}
      </div>
      {notice.actions.map((action) => (
        <button
          key={action.label}
          type="button"
          className="notice-action"
          onClick={() => {
            stop();
            onDismiss(focusInside());
            action.run();
          }}
        >
          {action.label}
        </button>
      ))}
      <button
        type="button"
        className="notice-close"
        aria-label="Dismiss"
        onClick={() => {
          stop();
          onDismiss(focusInside());
        }}
      >
        ×
      </button>
    </div>
  );
}
