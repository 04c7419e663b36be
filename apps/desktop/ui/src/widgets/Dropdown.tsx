// A trigger with a menu panel below it, right-aligned to the trigger.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { closeOnOutside, nextMenuIndex } from "./menuKeys";
import "./widgets.css";

export interface DropdownEntry {
  id: string;
  label: string;
  keys?: string | null;
  checked?: boolean;
  disabled?: boolean;
  separated?: boolean;
}

interface Props {
  trigger: ReactNode;
  label: string;
  title?: string;
  entries: DropdownEntry[];
  radio?: boolean;
  onSelect: (id: string) => void;
  className?: string;
}

export const MENU_GAP = 4;
export const EDGE_MARGIN = 8;

// The panel's left edge: right edges aligned, kept 8 px inside the window's right edge.
export function dropdownLeft(triggerRight: number, panelWidth: number, windowWidth: number): number {
  const right = Math.min(triggerRight, windowWidth - EDGE_MARGIN);
  return Math.max(EDGE_MARGIN, right - panelWidth);
}

export function Dropdown({ trigger, label, title, entries, radio = false, onSelect, className }: Props) {
  const [open, setOpen] = useState<null | "first" | "last">(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);

  const close = (refocus: boolean) => {
    setOpen(null);
    setPosition(null);
    if (refocus) triggerRef.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open || !triggerRef.current || !panelRef.current) return;
    const box = triggerRef.current.getBoundingClientRect();
    const width = panelRef.current.offsetWidth;
    setPosition({ left: dropdownLeft(box.right, width, window.innerWidth), top: box.bottom + MENU_GAP });
    const enabled = entries.map((entry) => !entry.disabled);
    const checked = radio ? entries.findIndex((entry) => entry.checked && !entry.disabled) : -1;
    const start = open === "last" ? nextMenuIndex(enabled, -1, "End") : checked >= 0 ? checked : nextMenuIndex(enabled, -1, "Home");
    if (start !== null) itemRefs.current[start]?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    return closeOnOutside(() => [triggerRef.current, panelRef.current], () => close(false));
  }, [open]);

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={className ?? "dropdown-trigger"}
        aria-haspopup="menu"
        aria-expanded={open !== null}
        aria-label={label}
        title={title}
        onClick={() => (open ? close(false) : setOpen("first"))}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            setOpen(event.key === "ArrowUp" ? "last" : "first");
          }
        }}
      >
        {trigger}
      </button>
      {open ? (
        <div
          ref={panelRef}
          className="menu-panel"
          role="menu"
          aria-label={label}
          style={position ? { left: position.left, top: position.top } : { visibility: "hidden" }}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              close(true);
              return;
            }
            if (event.key === "Tab") {
              close(false);
              return;
            }
            const current = itemRefs.current.findIndex((item) => item === document.activeElement);
            const next = nextMenuIndex(entries.map((entry) => !entry.disabled), current, event.key);
            if (next === null) return;
            event.preventDefault();
            itemRefs.current[next]?.focus();
          }}
        >
          {entries.map((entry, index) => (
            <div key={entry.id} className="menu-row">
              {entry.separated ? <div className="menu-separator" role="separator" /> : null}
              <button
                ref={(element) => {
                  itemRefs.current[index] = element;
                }}
                type="button"
                className="menu-item"
                role={radio ? "menuitemradio" : entry.checked !== undefined ? "menuitemcheckbox" : "menuitem"}
                aria-checked={radio || entry.checked !== undefined ? !!entry.checked : undefined}
                aria-disabled={entry.disabled || undefined}
                tabIndex={-1}
                onClick={() => {
                  if (entry.disabled) return;
                  close(true);
                  onSelect(entry.id);
                }}
              >
                <span className="menu-check" aria-hidden="true">
                  {entry.checked ? "✓" : ""}
                </span>
                <span className="menu-label">{entry.label}</span>
                {entry.keys ? <span className="menu-keys">{entry.keys}</span> : null}
              </button>
            </div>
          ))}
        </div>
      ) : null}
    </>
  );
}
