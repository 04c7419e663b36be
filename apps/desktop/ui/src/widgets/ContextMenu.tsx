// A menu at the pointer's position, kept 8 px inside the window.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { closeOnOutside, nextMenuIndex } from "./menuKeys";
import { EDGE_MARGIN } from "./Dropdown";
import "./widgets.css";

export interface ContextMenuEntry {
  id: string;
  label: string;
  description?: string;
  keys?: string | null;
  disabled?: boolean;
  separated?: boolean;
}

interface Props {
  x: number;
  y: number;
  label: string;
  entries: ContextMenuEntry[];
  onSelect: (id: string) => void;
  onClose: (refocus: boolean) => void;
}

export function placeInside(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number) {
  const left = Math.max(EDGE_MARGIN, Math.min(x, windowWidth - EDGE_MARGIN - width));
  const top = Math.max(EDGE_MARGIN, Math.min(y, windowHeight - EDGE_MARGIN - height));
  return { left, top };
}

export function ContextMenu({ x, y, label, entries, onSelect, onClose }: Props) {
  const panel = useRef<HTMLDivElement>(null);
  const items = useRef<(HTMLButtonElement | null)[]>([]);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    if (!panel.current) return;
    const { offsetWidth, offsetHeight } = panel.current;
    setPosition(placeInside(x, y, offsetWidth, offsetHeight, window.innerWidth, window.innerHeight));
    const first = nextMenuIndex(entries.map((entry) => !entry.disabled), -1, "Home");
    if (first !== null) items.current[first]?.focus();
  }, [x, y]);

  useEffect(() => closeOnOutside(() => [panel.current], () => closeRef.current(false)), []);

  return (
    <div
      ref={panel}
      className="menu-panel context-menu"
      role="menu"
      aria-label={label}
      style={position ? { left: position.left, top: position.top } : { left: x, top: y, visibility: "hidden" }}
      onContextMenu={(event) => event.preventDefault()}
      onKeyDown={(event) => {
        if (event.key === "Escape" || event.key === "Tab") {
          event.preventDefault();
          event.stopPropagation();
          onClose(true);
          return;
        }
        const current = items.current.findIndex((item) => item === document.activeElement);
        const next = nextMenuIndex(entries.map((entry) => !entry.disabled), current, event.key);
        if (next === null) return;
        event.preventDefault();
        items.current[next]?.focus();
      }}
    >
      {entries.map((entry, index) => (
        <div key={entry.id} className="menu-row">
          {entry.separated ? <div className="menu-separator" role="separator" /> : null}
          <button
            ref={(element) => {
              items.current[index] = element;
            }}
            type="button"
            role="menuitem"
            className="menu-item"
            aria-disabled={entry.disabled || undefined}
            tabIndex={-1}
            onClick={() => {
              if (entry.disabled) return;
              onSelect(entry.id);
              onClose(false);
            }}
          >
            <span className="menu-label">
              {entry.label}
              {entry.description ? <span className="menu-description">{entry.description}</span> : null}
            </span>
            {entry.keys ? <span className="menu-keys">{entry.keys}</span> : null}
          </button>
        </div>
      ))}
    </div>
  );
}
