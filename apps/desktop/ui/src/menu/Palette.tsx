// The command palette: one search field over commands, document sections, files and
// recent projects, ranked as the user types.
import { Fragment, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { chordLabel } from "../commands/chord";
import { trapFocus } from "../widgets/trapFocus";
import { rankPalette, type PaletteItem } from "./palette";
import "./menu.css";

interface Props {
  items: readonly PaletteItem[];
  mac: boolean;
  onClose(): void;
}

function highlighted(label: string, matches: readonly number[]): ReactNode {
  if (matches.length === 0) return label;
  const marked = new Set(matches);
  const parts: ReactNode[] = [];
  let run = "";
  let inMark = false;
  const push = (key: number) => {
    if (run) parts.push(inMark ? <mark key={key}>{run}</mark> : <Fragment key={key}>{run}</Fragment>);
    run = "";
  };
  [...label].forEach((ch, index) => {
    const hit = marked.has(index);
    if (hit !== inMark) {
      push(index);
      inMark = hit;
    }
    run += ch;
  });
  push(label.length);
  return parts;
}

export function Palette({ items, mac, onClose }: Props) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const dialog = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const view = useMemo(() => rankPalette(items, query), [items, query]);
  const rows = useMemo(
    () => (view.kind === "groups" ? view.groups.flatMap((group) => group.items.map((item) => ({ item, matches: [] as number[] }))) : view.items),
    [view],
  );
  const current = rows.length === 0 ? -1 : Math.min(selected, rows.length - 1);

  useEffect(() => {
    field.current?.focus();
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    return () => trap?.destroy();
  }, []);

  useEffect(() => setSelected(0), [query]);

  useEffect(() => {
    if (current >= 0) list.current?.querySelector(`[data-row="${current}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  const runRow = (index: number) => {
    const row = rows[index];
    if (!row) return;
    onClose();
    row.item.run();
  };

  const renderRow = (row: { item: PaletteItem; matches: number[] }, index: number, showGroup: boolean) => {
    const chord = row.item.chord ? chordLabel(row.item.chord, mac) : null;
    return (
      <div
        key={row.item.id}
        id={`palette-row-${index}`}
        data-row={index}
        role="option"
        aria-selected={index === current}
        className="palette-row"
        onMouseMove={(event) => {
          const last = pointer.current;
          pointer.current = { x: event.screenX, y: event.screenY };
          if (last && last.x === event.screenX && last.y === event.screenY) return;
          setSelected(index);
        }}
        onMouseDown={(event) => {
          event.preventDefault();
          runRow(index);
        }}
      >
        <span className="palette-label">{highlighted(row.item.label, row.matches)}</span>
        {row.item.detail ? <span className="palette-detail">{row.item.detail}</span> : <span className="palette-detail" />}
        {chord ? <kbd className="palette-side">{chord}</kbd> : showGroup ? <span className="palette-side">{row.item.group}</span> : null}
      </div>
    );
  };

  let index = -1;
  return (
    <>
      <div className="palette-scrim" aria-label="Close command palette" onMouseDown={onClose} />
      <div
        ref={dialog}
        className="palette"
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            onClose();
          } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            if (rows.length > 0) setSelected((((current + (event.key === "ArrowDown" ? 1 : -1)) % rows.length) + rows.length) % rows.length);
          } else if (event.key === "Enter") {
            event.preventDefault();
            runRow(current);
          }
        }}
      >
        <div className="palette-field">
          <input
            ref={field}
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-results"
            aria-activedescendant={current >= 0 ? `palette-row-${current}` : undefined}
            aria-label="Search commands, sections and files"
            placeholder="Search commands, sections and files"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
          <kbd>esc</kbd>
        </div>
        <div ref={list} id="palette-results" className="palette-list" role="listbox" aria-label="Results">
          {rows.length === 0 ? (
            <p className="palette-empty">Nothing matches “{query}”.</p>
          ) : view.kind === "groups" ? (
            view.groups.map((group) => (
              <div key={group.group} role="group" aria-label={group.group}>
                <div className="palette-heading" role="presentation">
                  {group.group}
                </div>
                {group.items.map((item) => renderRow({ item, matches: [] }, ++index, false))}
              </div>
            ))
          ) : (
            view.items.map((row) => renderRow(row, ++index, true))
          )}
        </div>
      </div>
    </>
  );
}
