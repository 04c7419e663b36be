// The editor's bibliography side panel: every entry of the project's .bib files with search
// and filters, and new references added by DOI or arXiv id.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { bibtexShortLabel } from "../editor/bibliography/bibtex";
import "./bibliography.css";
import {
  collectCitedKeys,
  entryLine,
  findDuplicateEntries,
  matchesEntrySearch,
  prepareEntrySearch,
  readBibEntries,
  type ListedEntry,
} from "./bibliography";
import {
  DOI_HOST,
  appendBibEntry,
  arxivAtomToBibtex,
  findExistingEntry,
  parseReferenceId,
  prepareReferenceEntry,
  type PreparedEntry,
} from "./references";

export { collectCitedKeys };

export interface ReferenceLookups {
  doi(doi: string): Promise<unknown>;
  arxiv(id: string): Promise<unknown>;
}

export interface BibliographyPanelProps {
  files: string[];
  cited: ReadonlySet<string>;
  version: unknown;
  read(path: string): Promise<string>;
  write(path: string, text: string): Promise<void>;
  onCite(key: string): void;
  onOpen(file: string, line: number): void;
  onClose(): void;
  onZotero?: () => void;
  zoteroKeys?: string;
  lookups: ReferenceLookups;
  mac?: boolean;
}

type AddState =
  | { kind: "idle" }
  | { kind: "busy"; label: string }
  | { kind: "error"; message: string }
  | { kind: "exists"; key: string; file: string }
  | { kind: "found"; prepared: PreparedEntry; target: string };

type Filter = "all" | "unused" | "duplicates";

// Rows have one height, so only those in view (and the active one) are drawn: a project's
// .bib files can hold thousands of entries, and every keystroke in the search filters them.
export const ROW_HEIGHT = 56;
const ROWS_AROUND = 8;
const UNMEASURED_HEIGHT = 800;

// The matches of recent searches. A search that extends an earlier one (the user typing on) can
// only match fewer entries, so it filters that search's matches instead of every entry.
class SearchResults {
  private entries: readonly ListedEntry[] = [];
  private results = new Map<string, ListedEntry[]>();

  find(entries: readonly ListedEntry[], search: string): ListedEntry[] {
    if (entries !== this.entries) {
      this.entries = entries;
      this.results.clear();
    }
    const query = search.toLowerCase();
    const known = this.results.get(query);
    if (known) return known;
    let from: readonly ListedEntry[] = entries;
    let longest = -1;
    for (const [earlier, matches] of this.results)
      if (earlier.length > longest && query.startsWith(earlier)) {
        from = matches;
        longest = earlier.length;
      }
    const matches = from.filter((entry) => matchesEntrySearch(entry, query));
    this.results.set(query, matches);
    if (this.results.size > 64) this.results.delete(this.results.keys().next().value!);
    return matches;
  }
}

export const NO_FILE_HINT =
  "The project has no .bib file yet. Adding a reference creates refs.bib. The Document panel connects it to the layout.";

function messageOf(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function BibliographyPanel(props: BibliographyPanelProps) {
  const { files, cited, version, read, write, onCite, onOpen, onClose, lookups } = props;
  const [entries, setEntries] = useState<ListedEntry[]>([]);
  const [texts, setTexts] = useState<Map<string, string>>(new Map());
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<Filter>("all");
  const [active, setActive] = useState(0);
  const [input, setInput] = useState("");
  const [state, setState] = useState<AddState>({ kind: "idle" });
  const [reloads, setReloads] = useState(0);
  const rows = useRef<(HTMLLIElement | null)[]>([]);
  const list = useRef<HTMLDivElement | null>(null);
  const [scroll, setScroll] = useState({ top: 0, height: 0 });
  const focusActive = useRef(false);
  const searchResults = useRef(new SearchResults());

  // Loading starts before the panel's first paint, so an immediate read fills that paint
  // instead of a frame of "No references yet." followed by the list.
  useLayoutEffect(() => {
    let live = true;
    void (async () => {
      const read_ = new Map<string, string>();
      const listed: ListedEntry[] = [];
      for (const file of files) {
        const text = await read(file).catch(() => "");
        read_.set(file, text);
        listed.push(...readBibEntries(file, text));
      }
      if (!live) return;
      setTexts(read_);
      setEntries(listed);
    })();
    return () => {
      live = false;
    };
    // The host's version says when the files changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [version, files.join("\n"), reloads]);

  // Once the list is drawn, short tasks make the entries' search texts while the webview paints.
  useEffect(() => {
    let next = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const step = () => {
      next = prepareEntrySearch(entries, next, 4);
      if (next < entries.length) timer = setTimeout(step, 0);
    };
    if (entries.length > 0) timer = setTimeout(step, 0);
    return () => clearTimeout(timer);
  }, [entries]);

  const target = files[0] ?? "refs.bib";
  const duplicates = useMemo(() => findDuplicateEntries(entries), [entries]);
  const unused = useMemo(() => {
    let count = 0;
    for (const entry of entries) if (!cited.has(entry.key)) count++;
    return count;
  }, [entries, cited]);
  const searched = useMemo(() => searchResults.current.find(entries, search), [entries, search]);
  const visible = useMemo(
    () =>
      filter === "all"
        ? searched
        : searched.filter((entry) => (filter === "unused" ? !cited.has(entry.key) : duplicates.has(entry.key))),
    [searched, filter, cited, duplicates],
  );
  const id = parseReferenceId(input);
  const activeRow = Math.min(active, Math.max(0, visible.length - 1));

  // The active row is drawn even when out of view; focusing it scrolls it in.
  useLayoutEffect(() => {
    if (!focusActive.current) return;
    focusActive.current = false;
    rows.current[activeRow]?.focus();
  });

  const listShown = visible.length > 0;
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    // Measured now, the first paint draws the rows of the real height; the observer follows
    // later resizes.
    const measure = () =>
      setScroll((old) =>
        old.top === element.scrollTop && old.height === element.clientHeight ? old : { top: element.scrollTop, height: element.clientHeight },
      );
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [listShown]);

  const viewHeight = scroll.height > 0 ? scroll.height : UNMEASURED_HEIGHT;
  const firstDrawn = Math.max(0, Math.floor(scroll.top / ROW_HEIGHT) - ROWS_AROUND);
  const lastDrawn = Math.min(visible.length - 1, Math.ceil((scroll.top + viewHeight) / ROW_HEIGHT) + ROWS_AROUND);
  const drawn: number[] = [];
  if (activeRow < firstDrawn && activeRow < visible.length) drawn.push(activeRow);
  for (let index = firstDrawn; index <= lastDrawn; index++) drawn.push(index);
  if (activeRow > lastDrawn && activeRow < visible.length) drawn.push(activeRow);

  async function find() {
    if (!id) {
      setState({
        kind: "error",
        message: `Paste a DOI such as 10.1145/3290605.3300233, a ${DOI_HOST} link, or an arXiv id such as 2301.01234.`,
      });
      return;
    }
    for (const file of files) {
      const existing = findExistingEntry(texts.get(file) ?? "", id);
      if (existing) {
        setState({ kind: "exists", key: existing.key, file });
        return;
      }
    }
    setState({ kind: "busy", label: id.kind === "doi" ? `Asking ${DOI_HOST}...` : "Asking arXiv..." });
    try {
      const answer = id.kind === "doi" ? await lookups.doi(id.value) : await lookups.arxiv(id.value);
      const text = id.kind === "doi" ? String(answer ?? "") : arxivAtomToBibtex(String(answer ?? ""), id.value);
      const bibliography = files.map((file) => texts.get(file) ?? "").join("\n\n");
      const prepared = text ? prepareReferenceEntry(text, bibliography) : null;
      if (prepared) setState({ kind: "found", prepared, target });
      else if (id.kind === "arxiv") setState({ kind: "error", message: `arXiv has no paper with the id ${id.value}.` });
      else setState({ kind: "error", message: `${DOI_HOST} didn't return a BibTeX entry for ${id.value}.` });
    } catch (reason) {
      setState({ kind: "error", message: messageOf(reason) });
    }
  }

  async function add(cite: boolean) {
    if (state.kind !== "found") return;
    const { prepared, target: file } = state;
    try {
      let old = "";
      if (files.includes(file)) old = await read(file);
      await write(file, appendBibEntry(old, prepared.text));
      setInput("");
      setState({ kind: "idle" });
      setReloads((n) => n + 1);
      if (cite) onCite(prepared.key);
    } catch (reason) {
      setState({ kind: "error", message: messageOf(reason) });
    }
  }

  function inputKey(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Enter") {
      event.preventDefault();
      if (state.kind === "found") void add(event.ctrlKey || event.metaKey);
      else if (state.kind !== "busy") void find();
    } else if (event.key === "Escape" && input !== "") {
      event.preventDefault();
      event.stopPropagation();
      setInput("");
      setState({ kind: "idle" });
    }
  }

  function listKey(event: KeyboardEvent<HTMLUListElement>) {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const next = Math.max(0, Math.min(visible.length - 1, activeRow + (event.key === "ArrowDown" ? 1 : -1)));
      setActive(next);
      focusActive.current = true;
    } else if (event.key === "Enter" && visible[activeRow]) {
      event.preventDefault();
      onCite(visible[activeRow].key);
    }
  }

  const count = entries.length;
  return (
    <section className="bibliography-panel" aria-label="Bibliography">
      <header className="bibliography-header">
        <h2>Bibliography</h2>
        <button type="button" className="bibliography-close" aria-label="Close bibliography" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="bibliography-add">
        <label htmlFor="bibliography-add-input">Add a reference</label>
        <div className="bibliography-add-row">
          <input
            id="bibliography-add-input"
            value={input}
            placeholder={`DOI, ${DOI_HOST} link or arXiv id`}
            onChange={(event) => {
              setInput(event.target.value);
              if (state.kind !== "busy") setState({ kind: "idle" });
            }}
            onKeyDown={inputKey}
          />
          <button type="button" disabled={input.trim() === "" || state.kind === "busy"} onClick={() => void find()}>
            Find
          </button>
        </div>
        {state.kind === "idle" && id ? (
          <p className="bibliography-hint">{id.kind === "doi" ? `DOI ${id.value}` : `arXiv ${id.value}`}</p>
        ) : null}
        {state.kind === "busy" ? (
          <p className="bibliography-hint" aria-live="polite">
            {state.label}
          </p>
        ) : null}
        {state.kind === "error" ? (
          <p className="bibliography-error" role="alert">
            {state.message}
          </p>
        ) : null}
        {state.kind === "exists" ? (
          <p className="bibliography-exists">
            {`Already in ${state.file} as ${state.key}.`}{" "}
            <button type="button" className="primary" onClick={() => onCite(state.key)}>
              Cite it
            </button>
          </p>
        ) : null}
        {state.kind === "found" ? (
          <div className="bibliography-found">
            <strong>{state.prepared.entry.title || state.prepared.key}</strong>
            <span>{bibtexShortLabel(state.prepared.entry)}</span>
            <span>
              {`Key ${state.prepared.key}`}
              {files.length <= 1 ? `, added to ${state.target}` : ""}
            </span>
            {files.length > 1 ? (
              <label>
                Add to file
                <select value={state.target} onChange={(event) => setState({ ...state, target: event.target.value })}>
                  {files.map((file) => (
                    <option key={file} value={file}>
                      {file}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            <div className="bibliography-found-actions">
              <button type="button" onClick={() => void add(false)}>
                Add
              </button>
              <button type="button" className="primary" onClick={() => void add(true)}>
                Add and cite <kbd>{props.mac ? "⌘↵" : "Ctrl+↵"}</kbd>
              </button>
            </div>
          </div>
        ) : null}
        {files.length === 0 && state.kind !== "found" ? <p className="bibliography-hint">{NO_FILE_HINT}</p> : null}
        {props.onZotero ? (
          <button type="button" className="bibliography-zotero" onClick={props.onZotero}>
            Cite from Zotero {props.zoteroKeys ? <kbd>{props.zoteroKeys}</kbd> : null}
          </button>
        ) : null}
      </div>
      <div className="bibliography-entries">
        <h3>{`${count} ${count === 1 ? "entry" : "entries"}`}</h3>
        <div className="bibliography-filters" role="radiogroup" aria-label="Show">
          {(
            [
              ["all", "All"],
              ["unused", `Unused ${unused}`],
              ...(duplicates.size > 0 ? [["duplicates", `Duplicates ${duplicates.size}`]] : []),
            ] as [Filter, string][]
          ).map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={filter === value}
              onClick={() => {
                setFilter(value);
                setActive(0);
              }}
            >
              {label}
            </button>
          ))}
        </div>
        <input
          className="bibliography-search"
          type="search"
          value={search}
          placeholder="Search by author, title, year or key"
          onChange={(event) => {
            setSearch(event.target.value);
            setActive(0);
          }}
        />
        {count === 0 ? (
          <p className="bibliography-none">No references yet.</p>
        ) : visible.length === 0 ? (
          <p className="bibliography-none">Nothing matches.</p>
        ) : (
          <div
            className="bibliography-list"
            ref={list}
            onScroll={(event) => setScroll({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight })}
          >
          <ul aria-label="Entries" role="listbox" onKeyDown={listKey} style={{ height: visible.length * ROW_HEIGHT }}>
            {drawn.map((index) => {
              const entry = visible[index]!;
              return (
              <li
                key={`${entry.file}:${entry.key}`}
                ref={(element) => {
                  rows.current[index] = element;
                }}
                style={{ top: index * ROW_HEIGHT, height: ROW_HEIGHT }}
                aria-posinset={index + 1}
                aria-setsize={visible.length}
                role="option"
                aria-selected={index === activeRow}
                tabIndex={index === activeRow ? 0 : -1}
                onFocus={() => setActive(index)}
              >
                <div className="bibliography-line">
                  <span className="bibliography-label">{bibtexShortLabel(entry)}</span>
                  <button type="button" tabIndex={-1} onClick={() => onCite(entry.key)}>
                    Cite
                  </button>
                  <button type="button" tabIndex={-1} onClick={() => onOpen(entry.file, entryLine(entry))}>
                    Open
                  </button>
                </div>
                <div className="bibliography-line">
                  <span className="bibliography-title">{entry.title || "Untitled"}</span>
                  <code>{entry.key}</code>
                  {!cited.has(entry.key) ? <span className="badge">Unused</span> : null}
                  {duplicates.has(entry.key) ? <span className="badge warning">{`Same as ${duplicates.get(entry.key)}`}</span> : null}
                </div>
              </li>
              );
            })}
          </ul>
          </div>
        )}
      </div>
    </section>
  );
}
