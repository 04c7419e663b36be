// The "Find in project" side panel: a search over every source file of the project, with
// case, whole-word and pattern options, hits grouped per file, and replace all.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { findOptionChord, type FindOption, type KeyboardLayout } from "../editor/find/keys";
import { toggleTitle } from "../editor/find/toggles";
import { emptyQuery, planProjectReplace, searchInSlices, SLICE_MS, searchStatus, searchSteps, type FileReplacement, type ProjectQuery, type SearchFile, type SearchHit, type SearchResult } from "./projectSearch";
import "./search.css";

export const SEARCH_DELAY_MS = 140;

export interface SearchPanelProps {
  paths: readonly string[];
  open: ReadonlyMap<string, string>;
  read(path: string): Promise<string>;
  mac: boolean;
  focusToken: number;
  layout?: KeyboardLayout | null;
  onOpenHit(hit: SearchHit): void;
  onReplace(query: ProjectQuery, files: FileReplacement[]): Promise<unknown>;
  onClose(): void;
}

const TOGGLES: { option: FindOption; label: string; letter: string; icon: string }[] = [
  { option: "caseSensitive", label: "Match case", letter: "C", icon: "Aa" },
  { option: "wholeWord", label: "Whole word", letter: "W", icon: "ab" },
  { option: "regexp", label: "Regular expression", letter: "R", icon: ".*" },
];

// The texts to search: an open buffer, else the disk text read once and kept.
async function gatherTexts(paths: readonly string[], open: ReadonlyMap<string, string>, cache: Map<string, string>, read: (path: string) => Promise<string>): Promise<SearchFile[]> {
  const texts = await Promise.all(
    paths.map(async (path) => {
      const buffer = open.get(path);
      if (buffer !== undefined) return { path, text: buffer };
      const cached = cache.get(path);
      if (cached !== undefined) return { path, text: cached };
      try {
        const text = await read(path);
        cache.set(path, text);
        return { path, text };
      } catch {
        return null;
      }
    }),
  );
  return texts.filter((entry): entry is SearchFile => entry !== null);
}

export function SearchPanel({ paths, open, read, mac, focusToken, layout = null, onOpenHit, onReplace, onClose }: SearchPanelProps) {
  const [query, setQuery] = useState<ProjectQuery>(emptyQuery);
  const [showReplace, setShowReplace] = useState(false);
  const [result, setResult] = useState<SearchResult | null>(null);
  const [searching, setSearching] = useState(false);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState(0);
  const [again, setAgain] = useState(0);
  const searchField = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const cache = useRef(new Map<string, string>());
  const runs = useRef(0);
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const pathKey = paths.join("\n");

  useEffect(() => {
    searchField.current?.focus();
    searchField.current?.select();
  }, [focusToken]);

  useEffect(() => {
    cache.current = new Map();
  }, [pathKey]);

  useEffect(() => setSelected(0), [query.search]);

  useEffect(() => {
    const run = ++runs.current;
    if (query.search === "") {
      setResult(null);
      setSearching(false);
      return;
    }
    setSearching(true);
    let stop = () => {};
    const timer = setTimeout(() => {
      void gatherTexts(paths, open, cache.current, read).then((files) => {
        if (run !== runs.current) return;
        stop = searchInSlices(searchSteps(files, query), SLICE_MS, setResult, (final) => {
          if (run !== runs.current) return;
          setResult(final);
          setSearching(false);
        });
      });
    }, SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      stop();
    };
    // The path list is compared by its contents.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query.search, query.caseSensitive, query.wholeWord, query.regexp, open, pathKey, read, again]);

  const visible = useMemo(() => (result?.groups ?? []).filter((group) => !collapsed.has(group.path)).flatMap((group) => group.hits), [result, collapsed]);
  const current = visible.length === 0 ? -1 : Math.min(selected, visible.length - 1);

  useEffect(() => {
    if (current >= 0) list.current?.querySelector(`[data-hit="${current}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  const move = (step: number) => {
    if (visible.length === 0) return;
    setSelected((((current + step) % visible.length) + visible.length) % visible.length);
  };
  const openSelected = () => {
    const hit = visible[current];
    if (hit) onOpenHit(hit);
  };
  const toggle = (option: FindOption) => setQuery((value) => ({ ...value, [option]: !value[option] }));

  const canReplace = !searching && result !== null && !result.invalid && result.total > 0;
  const replaceAll = async () => {
    if (!canReplace) return;
    const files = await gatherTexts(paths, open, cache.current, read);
    const plan = planProjectReplace(files, query);
    if (plan.length === 0) return;
    try {
      await onReplace(query, plan);
    } finally {
      cache.current = new Map();
      setAgain((n) => n + 1);
    }
  };

  const onPanelKey = (event: ReactKeyboardEvent) => {
    const option = findOptionChord(event.nativeEvent, layout);
    if (option) {
      event.preventDefault();
      toggle(option);
      return;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    }
  };
  const onFieldKey = (event: ReactKeyboardEvent, field: "search" | "replace") => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      move(event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === "Enter" && field === "search") {
      event.preventDefault();
      openSelected();
    } else if (event.key === "Enter" && field === "replace" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void replaceAll();
    }
  };
  const onListKey = (event: ReactKeyboardEvent) => {
    const keys: Record<string, () => void> = {
      ArrowDown: () => move(1),
      ArrowUp: () => move(-1),
      Home: () => setSelected(0),
      End: () => setSelected(Math.max(0, visible.length - 1)),
      Enter: openSelected,
      " ": openSelected,
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };

  const status = searchStatus(result, searching, query.search !== "");
  let index = -1;
  return (
    <section className="search-panel" aria-label="Find in project" onKeyDown={onPanelKey}>
      <header className="search-panel-header">
        <h2>Find in project</h2>
        <button type="button" className="search-close" aria-label="Close" title="Close (Esc)" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="search-fields">
        <input
          ref={searchField}
          type="search"
          placeholder="Search"
          aria-label="Search"
          value={query.search}
          aria-invalid={result?.invalid ? true : undefined}
          data-missing={result !== null && !result.invalid && result.total === 0 ? "" : undefined}
          onChange={(event) => setQuery((value) => ({ ...value, search: event.target.value }))}
          onKeyDown={(event) => onFieldKey(event, "search")}
        />
        <div className="find-toggles" role="group" aria-label="Search options">
          {TOGGLES.map((entry) => (
            <button
              key={entry.option}
              type="button"
              className="find-toggle"
              aria-label={entry.label}
              aria-pressed={query[entry.option]}
              title={toggleTitle(entry.label, entry.letter, mac)}
              onClick={() => toggle(entry.option)}
            >
              {entry.icon}
            </button>
          ))}
        </div>
        <button type="button" className="search-replace-toggle" aria-expanded={showReplace} onClick={() => setShowReplace((shown) => !shown)}>
          {showReplace ? "Hide replace" : "Show replace"}
        </button>
        {showReplace ? (
          <div className="search-replace">
            <input
              type="text"
              placeholder={query.regexp ? "Replace, $1 for groups" : "Replace"}
              aria-label="Replace"
              value={query.replace}
              onChange={(event) => setQuery((value) => ({ ...value, replace: event.target.value }))}
              onKeyDown={(event) => onFieldKey(event, "replace")}
            />
            <button
              type="button"
              disabled={!canReplace}
              title={`Replace all matches in the project (${mac ? "⌘Enter" : "Ctrl+Enter"})`}
              onClick={() => void replaceAll()}
            >
              Replace all
            </button>
          </div>
        ) : null}
      </div>
      <p className="search-status" role="status">
        {status}
      </p>
      {result && result.groups.length > 0 ? (
        <div
          ref={list}
          className="search-results"
          role="listbox"
          aria-label="Matches"
          tabIndex={0}
          aria-activedescendant={current >= 0 ? `search-hit-${current}` : undefined}
          onKeyDown={onListKey}
        >
          {result.groups.map((group) => {
            const folded = collapsed.has(group.path);
            return (
              <div key={group.path} role="group" aria-label={group.path}>
                <button
                  type="button"
                  className="search-file"
                  aria-expanded={!folded}
                  tabIndex={-1}
                  onClick={() =>
                    setCollapsed((set) => {
                      const next = new Set(set);
                      if (!next.delete(group.path)) next.add(group.path);
                      return next;
                    })
                  }
                >
                  <span className="search-file-path">{group.path}</span>
                  <span className="search-file-count">{group.hits.length.toLocaleString("en-US")}</span>
                </button>
                {folded
                  ? null
                  : group.hits.map((hit) => {
                      const position = ++index;
                      return (
                        <div
                          key={hit.id}
                          id={`search-hit-${position}`}
                          data-hit={position}
                          role="option"
                          aria-selected={position === current}
                          className="search-hit"
                          onMouseMove={(event) => {
                            const last = pointer.current;
                            pointer.current = { x: event.screenX, y: event.screenY };
                            if (last && last.x === event.screenX && last.y === event.screenY) return;
                            setSelected(position);
                          }}
                          onMouseDown={(event) => {
                            event.preventDefault();
                            setSelected(position);
                            onOpenHit(hit);
                          }}
                        >
                          <span className="search-line">{hit.line}</span>
                          <span className="search-context">
                            {hit.before}
                            <mark>{hit.match}</mark>
                            {hit.after}
                          </span>
                        </div>
                      );
                    })}
              </div>
            );
          })}
        </div>
      ) : null}
    </section>
  );
}
