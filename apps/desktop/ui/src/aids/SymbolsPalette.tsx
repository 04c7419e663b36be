// The symbols palette: rendered math symbols to filter by group or search, the recently
// inserted ones first, and the chosen one handed to the caller for insertion.
import { useEffect, useMemo, useRef, useState } from "react";
import { renderMath } from "../editor/render/math";
import { pushRecent, readRecent, recentSymbols, searchSymbols, storeRecent, symbolGroups, symbols, type MathSymbol } from "../editor/symbols/symbols";
import { trapFocus } from "../widgets/trapFocus";
import "./aids.css";

interface Props {
  loadedPackages: ReadonlySet<string>;
  onInsert(symbol: MathSymbol): void;
  onClose(): void;
}

export function SymbolsPalette({ loadedPackages, onInsert, onClose }: Props) {
  const [recent, setRecent] = useState(() => readRecent());
  const [query, setQuery] = useState("");
  const [group, setGroup] = useState(() => (recentSymbols(readRecent()).length > 0 ? "recent" : "all"));
  const [active, setActive] = useState(0);
  const dialog = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const recentList = useMemo(() => recentSymbols(recent), [recent]);
  const list = useMemo(() => {
    if (query.trim()) return searchSymbols(query);
    if (group === "recent") return recentList;
    if (group === "all") return symbols;
    return symbols.filter((symbol) => symbol.group === group);
  }, [query, group, recentList]);
  const current = list.length === 0 ? -1 : Math.min(active, list.length - 1);
  const chosen = current >= 0 ? list[current] : null;

  const trap = useRef<{ destroy(): void } | null>(null);
  useEffect(() => {
    field.current?.focus();
    trap.current = dialog.current ? trapFocus(dialog.current) : null;
    return () => trap.current?.destroy();
  }, []);
  useEffect(() => setActive(0), [query, group]);
  useEffect(() => {
    if (current >= 0) grid.current?.querySelector(`#symbol-${current}`)?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  const choose = (symbol: MathSymbol) => {
    const next = pushRecent(recent, symbol.command);
    setRecent(next);
    storeRecent(next);
    // The insertion focuses the editor, which the trap would take back while the dialog closes.
    trap.current?.destroy();
    onInsert(symbol);
  };

  const columns = () => {
    const box = grid.current;
    const cell = box?.querySelector<HTMLElement>('[role="option"]');
    if (!box || !cell || cell.offsetWidth === 0) return 1;
    return Math.max(1, Math.round(box.clientWidth / cell.offsetWidth));
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const move = (delta: number) => {
      event.preventDefault();
      if (list.length > 0) setActive(Math.max(0, Math.min(list.length - 1, current + delta)));
    };
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (chosen) choose(chosen);
    } else if (event.key === "ArrowRight") move(1);
    else if (event.key === "ArrowLeft") move(-1);
    else if (event.key === "ArrowDown") move(columns());
    else if (event.key === "ArrowUp") move(-columns());
  };

  const groups = [...(recentList.length > 0 ? [["recent", "Recent"]] : []), ["all", "All"], ...symbolGroups.map((name) => [name, name])];
  const missing = chosen?.package && !loadedPackages.has(chosen.package) ? chosen.package : null;
  return (
    <>
      <button type="button" className="aid-scrim" aria-label="Close symbols" tabIndex={-1} onClick={onClose} />
      <div className="aid-layer aid-symbols-layer" onKeyDown={onKeyDown}>
        <div className="aid-dialog aid-symbols" role="dialog" aria-modal="true" aria-label="Symbols" ref={dialog}>
          <div className="aid-header">
            <input
              ref={field}
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              placeholder="Search symbols, for example arrow, integral or \leq"
              aria-label="Search symbols"
              spellCheck={false}
              autoComplete="off"
              aria-controls="symbols-grid"
              aria-activedescendant={current >= 0 ? `symbol-${current}` : undefined}
            />
          </div>
          {query.trim() ? null : (
            <div className="aid-tabs" role="tablist" aria-label="Symbol groups">
              {groups.map(([id, label]) => (
                <button key={id} type="button" role="tab" aria-selected={group === id} onClick={() => setGroup(id!)}>
                  {label}
                </button>
              ))}
            </div>
          )}
          <div className="aid-symbol-grid" role="listbox" aria-label="Symbols" id="symbols-grid" ref={grid}>
            {list.length === 0 ? (
              <p className="aid-empty">{`No symbol matches "${query.trim()}".`}</p>
            ) : (
              list.map((symbol, index) => (
                <div
                  key={symbol.command}
                  id={`symbol-${index}`}
                  role="option"
                  aria-label={symbol.name}
                  aria-selected={index === current}
                  className="aid-symbol"
                  onMouseMove={(event) => {
                    const last = pointer.current;
                    pointer.current = { x: event.screenX, y: event.screenY };
                    if (last && last.x === event.screenX && last.y === event.screenY) return;
                    setActive(index);
                  }}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => choose(symbol)}
                  dangerouslySetInnerHTML={{ __html: renderMath(symbol.preview, false) }}
                />
              ))
            )}
          </div>
          <div className="aid-footer">
            {chosen ? (
              <>
                <code>{chosen.insert}</code>
                <span className="aid-muted">{chosen.name}</span>
                {missing ? (
                  <span className="aid-chip" title={`Vask adds \\usepackage{${missing}} to the preamble when you insert it.`}>
                    {`needs ${missing}`}
                  </span>
                ) : null}
              </>
            ) : null}
            <span className="aid-keys">
              <kbd>↵</kbd> insert <kbd>esc</kbd> close
            </span>
          </div>
        </div>
      </div>
    </>
  );
}
