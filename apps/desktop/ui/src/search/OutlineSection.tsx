// The sidebar's outline: parts, chapters, sections and special sections along the include
// tree, the one holding the cursor highlighted, with moving a section out and inlining.
import { useRef, useState } from "react";
import { ContextMenu, type ContextMenuEntry } from "../widgets/ContextMenu";
import { lastComponent } from "../tree/paths";
import { isMatter, type OutlineEntry } from "./documentOutline";
import "./outline.css";

export const INDENT_PX = 13;

interface Props {
  entries: readonly OutlineEntry[];
  current: number;
  onSelectEntry(entry: OutlineEntry): void;
  extract(entry: OutlineEntry): void;
  inline(entry: OutlineEntry): void;
}

// The file an entry was included from, when it came through an include.
export const throughInclude = (entry: OutlineEntry) => entry.trail.length > 1;

export function contextEntries(entry: OutlineEntry): ContextMenuEntry[] {
  const entries: ContextMenuEntry[] = [
    { id: "go", label: "Go to heading" },
    { id: "extract", label: "Move to its own file", separated: true },
  ];
  if (throughInclude(entry)) entries.push({ id: "inline", label: `Inline ${lastComponent(entry.path)}` });
  return entries;
}

export function OutlineSection({ entries, current, onSelectEntry, extract, inline }: Props) {
  const [menu, setMenu] = useState<{ index: number; x: number; y: number } | null>(null);
  const rows = useRef<(HTMLButtonElement | null)[]>([]);
  const top = entries.reduce((min, entry) => Math.min(min, entry.level), Infinity);

  const openMenu = (index: number) => {
    const rect = rows.current[index]?.getBoundingClientRect();
    setMenu({ index, x: (rect?.left ?? 0) + 16, y: (rect?.bottom ?? 0) + 2 });
  };
  const chosen = menu === null ? undefined : entries[menu.index];

  return (
    <section className="outline-section" aria-label="Outline">
      <h3 className="outline-heading">Outline</h3>
      {entries.length === 0 ? (
        <p className="outline-empty">No sections yet.</p>
      ) : (
        <ul className="outline-list">
          {entries.map((entry, index) => {
            const matter = isMatter(entry);
            const quiet = matter || ("starred" in entry && entry.starred);
            const title = throughInclude(entry) ? `${entry.label}, in ${entry.path}` : undefined;
            return (
              <li key={`${entry.path}:${entry.line}:${index}`} className="outline-row" style={{ paddingLeft: (entry.level - top) * INDENT_PX }}>
                <button
                  ref={(element) => {
                    rows.current[index] = element;
                  }}
                  type="button"
                  className={`outline-entry${index === current ? " current" : ""}${quiet ? " quiet" : ""}`}
                  aria-current={index === current ? "location" : undefined}
                  title={title}
                  onClick={() => onSelectEntry(entry)}
                  onContextMenu={(event) => {
                    if (matter) return;
                    event.preventDefault();
                    setMenu({ index, x: event.clientX, y: event.clientY });
                  }}
                  onKeyDown={(event) => {
                    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
                      event.preventDefault();
                      rows.current[index + (event.key === "ArrowDown" ? 1 : -1)]?.focus();
                    } else if (!matter && (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey))) {
                      event.preventDefault();
                      openMenu(index);
                    }
                  }}
                >
                  <span className="outline-label">{entry.label}</span>
                  {entry.first ? <span className="outline-file" aria-label={`, in ${entry.path}`}>{lastComponent(entry.path)}</span> : null}
                </button>
                {matter ? null : (
                  <button type="button" className="outline-extract" aria-label={`Move ${entry.label} to its own file`} title="Move to its own file" onClick={() => extract(entry)}>
                    ⇥
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {menu && chosen ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label={`Actions for ${chosen.label}`}
          entries={contextEntries(chosen)}
          onSelect={(id) => {
            setMenu(null);
            if (id === "go") onSelectEntry(chosen);
            else if (id === "extract") extract(chosen);
            else if (id === "inline") inline(chosen);
          }}
          onClose={(refocus) => {
            const index = menu.index;
            setMenu(null);
            if (refocus) rows.current[index]?.focus();
          }}
        />
      ) : null}
    </section>
  );
}
