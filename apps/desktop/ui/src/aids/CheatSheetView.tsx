// The cheat sheet dialog: search over the entries, a detail pane with code, preamble lines
// and the rendered result, copying and inserting, and, where a model is available, answers
// to questions typed in plain words.
import { Fragment, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { renderMath } from "../editor/render/math";
import { cheatSheetEntries, cheatSheetEntry, type CheatEntry, type CheatKind } from "../editor/cheatsheet/entries";
import { preambleLinesOf } from "../editor/cheatsheet/preambleText";
import { cheatSheetIndex, searchCheatSheet } from "../editor/cheatsheet/search";
import { trapFocus } from "../widgets/trapFocus";
import { linkNote, safeStatus, type CheatSheetAssistant, type ModelStatus } from "./assistant";
import "./aids.css";

type Tab = "all" | CheatKind;

const tabs: readonly { id: Tab; label: string }[] = [
  { id: "all", label: "All" },
  { id: "command", label: "Commands" },
  { id: "recipe", label: "Recipes" },
  { id: "symbol", label: "Symbols" },
  { id: "error", label: "Errors" },
];
const kindHeadings: Record<CheatKind, string> = { recipe: "Recipes", command: "Commands", error: "Errors and warnings", symbol: "Symbols" };
const kindOrder: readonly CheatKind[] = ["recipe", "command", "error", "symbol"];

export interface CheatSheetProps {
  initial: string | null;
  loadedPackages: ReadonlySet<string>;
  canInsert: boolean;
  mac: boolean;
  assistant?: CheatSheetAssistant | null;
  clipboard?: (text: string) => Promise<void>;
  onInsert(entry: CheatEntry): void;
  onClose(): void;
}

interface Row {
  entry: CheatEntry;
  heading: string | null;
  suggested: boolean;
}

// Comments, commands and braces coloured; the rest plain.
export function codeParts(code: string): { kind: "comment" | "command" | "brace" | "plain"; text: string }[] {
  const parts: { kind: "comment" | "command" | "brace" | "plain"; text: string }[] = [];
  const pattern = /(%[^\n]*)|(\\(?:[a-zA-Z@]+\*?|.))|([{}[\]])/g;
  let last = 0;
  for (const match of code.matchAll(pattern)) {
    if (match.index! > last) parts.push({ kind: "plain", text: code.slice(last, match.index) });
    parts.push({ kind: match[1] ? "comment" : match[2] ? "command" : "brace", text: match[0] });
    last = match.index! + match[0].length;
  }
  if (last < code.length) parts.push({ kind: "plain", text: code.slice(last) });
  return parts;
}

function Code({ code }: { code: string }) {
  return (
    <pre>
      {codeParts(code).map((part, index) =>
        part.kind === "plain" ? <Fragment key={index}>{part.text}</Fragment> : <span key={index} className={`code-${part.kind}`}>{part.text}</span>,
      )}
    </pre>
  );
}

function MathHtml({ latex, display }: { latex: string; display: boolean }) {
  return <span dangerouslySetInnerHTML={{ __html: renderMath(latex, display) }} />;
}

const canInsertEntry = (entry: CheatEntry | null, canInsert: boolean) => entry !== null && entry.kind !== "error" && canInsert;
const copyable = (entry: CheatEntry) => entry.code;

export function CheatSheetView({ initial, loadedPackages, canInsert, mac, assistant = null, clipboard, onInsert, onClose }: CheatSheetProps) {
  const start = initial ? cheatSheetEntry(initial) : undefined;
  const [query, setQuery] = useState("");
  const [tab, setTab] = useState<Tab>(start ? start.kind : "all");
  const [selectedId, setSelectedId] = useState<string | null>(start?.id ?? null);
  const [status, setStatus] = useState<ModelStatus>({ available: false, reason: "platform" });
  const [thinking, setThinking] = useState(false);
  const [answer, setAnswer] = useState<{ query: string; ids: string[]; note: string } | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const sequence = useRef(0);
  const running = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const detail = useRef<HTMLDivElement>(null);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const trap = useRef<{ destroy(): void } | null>(null);
  const index = useMemo(() => cheatSheetIndex(), []);
  const trimmed = query.trim();
  const results = useMemo(() => (trimmed ? searchCheatSheet(index, trimmed) : []), [index, trimmed]);

  useEffect(() => {
    field.current?.focus();
    trap.current = dialog.current ? trapFocus(dialog.current) : null;
    let live = true;
    void safeStatus(assistant).then((value) => {
      if (!live) return;
      setStatus(value);
      if (value.available) assistant?.prewarmModel();
    });
    return () => {
      live = false;
      trap.current?.destroy();
      sequence.current += 1;
      if (running.current) assistant?.cancelModel();
      if (copyTimer.current) clearTimeout(copyTimer.current);
    };
  }, [assistant]);

  // Question mode: every change forgets the last answer; a question waits 400 ms, then asks.
  useEffect(() => {
    sequence.current += 1;
    const mine = sequence.current;
    if (running.current) {
      assistant?.cancelModel();
      running.current = false;
    }
    setThinking(false);
    setAnswer(null);
    setNotice(null);
    if (!assistant || !trimmed || !assistant.looksLikeQuestion(query)) return;
    if (!status.available) {
      setNotice(status.reason === "platform" ? null : assistant.statusMessage(status.reason));
      return;
    }
    const timer = setTimeout(() => {
      const candidates = results.slice(0, 14).map((result) => result.entry);
      if (candidates.length === 0) return;
      setThinking(true);
      running.current = true;
      void assistant
        .askCheatsheet(query, candidates.map((entry) => ({ id: entry.id, title: entry.title, summary: entry.summary })))
        .catch(() => ({ entryIds: [], note: "", error: "failed" }))
        .then((reply) => {
          if (mine !== sequence.current) return;
          running.current = false;
          setThinking(false);
          if (reply.error) {
            setNotice(reply.error === "cancelled" ? null : assistant.failureMessage(reply.error));
            return;
          }
          const ids = reply.entryIds.filter((id) => cheatSheetEntry(id));
          setAnswer({ query, ids, note: reply.note });
          if (ids[0]) setSelectedId(ids[0]);
        });
    }, 400);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query, status, assistant]);

  const counts = useMemo(() => {
    const by: Record<Tab, number> = { all: results.length, command: 0, recipe: 0, symbol: 0, error: 0 };
    for (const result of results) by[result.entry.kind] += 1;
    return by;
  }, [results]);

  const rows = useMemo((): Row[] => {
    if (trimmed) {
      const suggestedIds = answer && answer.query === query ? answer.ids : [];
      const suggested = suggestedIds.map((id) => cheatSheetEntry(id)!).filter((entry) => tab === "all" || entry.kind === tab);
      const taken = new Set(suggested.map((entry) => entry.id));
      return [
        ...suggested.map((entry) => ({ entry, heading: null, suggested: true })),
        ...results
          .filter((result) => (tab === "all" || result.entry.kind === tab) && !taken.has(result.entry.id))
          .map((result) => ({ entry: result.entry, heading: null, suggested: false })),
      ];
    }
    if (tab === "all") {
      return kindOrder.flatMap((kind) =>
        cheatSheetEntries.filter((entry) => entry.kind === kind).map((entry, i) => ({ entry, heading: i === 0 ? kindHeadings[kind] : null, suggested: false })),
      );
    }
    return cheatSheetEntries
      .filter((entry) => entry.kind === tab)
      .map((entry, i, all) => ({ entry, heading: i === 0 || all[i - 1]!.category !== entry.category ? entry.category : null, suggested: false }));
  }, [trimmed, query, tab, results, answer]);

  const position = rows.findIndex((row) => row.entry.id === selectedId);
  const current = rows.length === 0 ? -1 : position;
  // The first row is selected whenever the query changes or the selection left the list.
  useEffect(() => {
    if (rows.length > 0 && position < 0) setSelectedId(rows[0]!.entry.id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows]);
  const firstQuery = useRef(true);
  useEffect(() => {
    if (firstQuery.current) {
      firstQuery.current = false;
      return;
    }
    if (rows[0]) setSelectedId(rows[0].entry.id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query]);

  const entry = current >= 0 ? rows[current]!.entry : null;
  useEffect(() => {
    if (current >= 0) list.current?.querySelector(`[data-row="${current}"]`)?.scrollIntoView?.({ block: "nearest" });
    if (detail.current) detail.current.scrollTop = 0;
  }, [current, entry?.id]);

  const copy = (key: string, text: string) => {
    const write = clipboard ?? ((value: string) => navigator.clipboard.writeText(value));
    void write(text).then(
      () => {
        setCopied(key);
        if (copyTimer.current) clearTimeout(copyTimer.current);
        copyTimer.current = setTimeout(() => setCopied(null), 1500);
      },
      () => undefined,
    );
  };
  const insert = (target: CheatEntry | null) => {
    if (!target || !canInsertEntry(target, canInsert)) return;
    // The insertion focuses the editor, which the trap would take back while the dialog closes.
    trap.current?.destroy();
    onInsert(target);
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const move = (delta: number) => {
      event.preventDefault();
      if (rows.length === 0) return;
      const next = Math.max(0, Math.min(rows.length - 1, Math.max(current, 0) + delta));
      setSelectedId(rows[next]!.entry.id);
    };
    const mod = mac ? event.metaKey : event.ctrlKey;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    } else if (event.key === "ArrowDown") move(1);
    else if (event.key === "ArrowUp") move(-1);
    else if (event.key === "PageDown") move(10);
    else if (event.key === "PageUp") move(-10);
    else if (event.key === "Enter") {
      event.preventDefault();
      if (!entry) return;
      if (!event.shiftKey && canInsertEntry(entry, canInsert)) insert(entry);
      else if (copyable(entry)) copy("code", copyable(entry));
    } else if (event.key === "Tab" && event.target === field.current) {
      event.preventDefault();
      const at = tabs.findIndex((t) => t.id === tab);
      setTab(tabs[(at + (event.shiftKey ? tabs.length - 1 : 1)) % tabs.length]!.id);
    } else if (mod && /^[1-5]$/.test(event.key)) {
      event.preventDefault();
      setTab(tabs[Number(event.key) - 1]!.id);
    }
  };

  const tabLabel = tabs.find((t) => t.id === tab)!.label;
  return (
    <>
      <button type="button" className="aid-scrim" aria-label="Close cheat sheet" tabIndex={-1} onClick={onClose} />
      <div className="aid-layer aid-cheatsheet-layer" onKeyDown={onKeyDown}>
        <div className="aid-dialog aid-cheatsheet" role="dialog" aria-modal="true" aria-label="LaTeX cheat sheet" ref={dialog}>
          <div className="aid-header">
            <input
              ref={field}
              role="combobox"
              aria-expanded="true"
              aria-controls="cheatsheet-results"
              aria-label="Search the cheat sheet"
              spellCheck={false}
              autoComplete="off"
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              placeholder={
                status.available ? "Search, or ask a question like “how do I put two figures side by side”" : "Search commands, recipes, symbols and errors"
              }
            />
            <kbd>esc</kbd>
          </div>
          <div className="aid-tabs" role="tablist" aria-label="Categories">
            {tabs.map((t) => (
              <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} tabIndex={-1} onMouseDown={(e) => e.preventDefault()} onClick={() => setTab(t.id)}>
                {t.label}
                {trimmed ? ` ${counts[t.id]}` : ""}
              </button>
            ))}
          </div>
          <Assist thinking={thinking} note={answer && answer.query === query ? answer : null} notice={notice} onPick={setSelectedId} />
          <div className="aid-cheat-body">
            <div className="aid-cheat-results" role="listbox" aria-label="Results" id="cheatsheet-results" ref={list}>
              {rows.length === 0 && trimmed ? (
                <NothingFound query={trimmed} tab={tab} tabLabel={tabLabel} all={counts.all} onAll={() => setTab("all")} />
              ) : (
                rows.map((row, i) => (
                  <Fragment key={row.entry.id}>
                    {row.heading ? <div className="aid-cheat-heading">{row.heading}</div> : null}
                    <div
                      role="option"
                      data-row={i}
                      aria-selected={i === current}
                      className="aid-cheat-row"
                      onMouseDown={(event) => event.preventDefault()}
                      onClick={() => setSelectedId(row.entry.id)}
                      onDoubleClick={() => insert(row.entry)}
                    >
                      {row.entry.kind === "symbol" && row.entry.math ? <MathHtml latex={row.entry.math} display={false} /> : null}
                      {row.entry.kind === "error" ? (
                        <span className={`mark ${row.entry.severity}`}>{row.entry.severity === "warning" ? "!" : "×"}</span>
                      ) : null}
                      <span>
                        {row.suggested ? <span className="aid-cheat-tag">Suggested </span> : null}
                        <span className="title">{row.entry.title}</span>
                        <span className="summary">{row.entry.summary}</span>
                      </span>
                    </div>
                  </Fragment>
                ))
              )}
            </div>
            <div className="aid-cheat-detail" ref={detail}>
              {entry ? (
                <Detail entry={entry} loaded={loadedPackages} canInsert={canInsert} copied={copied} onCopy={copy} onInsert={() => insert(entry)} />
              ) : (
                <p className="aid-muted">Search by task, command name or the error message from the log.</p>
              )}
            </div>
          </div>
          <Footer entry={entry} canInsert={canInsert} />
        </div>
      </div>
    </>
  );
}

function Assist(props: { thinking: boolean; note: { ids: string[]; note: string } | null; notice: string | null; onPick(id: string): void }) {
  let content: ReactNode = null;
  if (props.thinking) {
    content = (
      <>
        <span className="aid-pulse" /> Thinking...
      </>
    );
  } else if (props.note && props.note.note) {
    const entries = props.note.ids.map((id) => cheatSheetEntry(id)!).filter(Boolean);
    content = (
      <>
        <span className="aid-chip" title="Written by Apple's on-device model from the entries below. The code comes from the cheat sheet.">
          On-device
        </span>{" "}
        {linkNote(props.note.note, entries).map((part, i) =>
          part.id ? (
            <a key={i} href="#" onClick={(event) => (event.preventDefault(), props.onPick(part.id!))}>
              {part.text}
            </a>
          ) : (
            <Fragment key={i}>{part.text}</Fragment>
          ),
        )}
      </>
    );
  } else if (props.notice) {
    content = props.notice;
  }
  const muted = props.thinking || !(props.note && props.note.note);
  return (
    <div className={`aid-assist${muted ? " muted" : ""}`} aria-live="polite" hidden={content === null}>
      {content}
    </div>
  );
}

function NothingFound(props: { query: string; tab: Tab; tabLabel: string; all: number; onAll(): void }) {
  return (
    <div className="aid-empty">
      <p>{`Nothing matches “${props.query}”${props.tab !== "all" ? ` in ${props.tabLabel}` : ""}.`}</p>
      {props.tab !== "all" && props.all > 0 ? (
        <button type="button" className="aid-link" onClick={props.onAll}>
          {`Show ${props.all} ${props.all === 1 ? "match" : "matches"} in All`}
        </button>
      ) : (
        <p>Try fewer words, or a command name such as \textbf.</p>
      )}
    </div>
  );
}

function Detail(props: {
  entry: CheatEntry;
  loaded: ReadonlySet<string>;
  canInsert: boolean;
  copied: string | null;
  onCopy(key: string, text: string): void;
  onInsert(): void;
}) {
  const { entry, loaded, canInsert } = props;
  const eyebrow = entry.kind === "error" ? (entry.severity === "warning" ? "Warning" : "Error") : entry.category;
  const copyButton = (key: string, text: string) => (
    <button type="button" onClick={() => props.onCopy(key, text)}>
      {props.copied === key ? "Copied" : "Copy"}
    </button>
  );
  const chips = entry.packages.map((pkg) => {
    const isLoaded = loaded.has(pkg.name);
    const title = isLoaded
      ? `${pkg.name} is already loaded.`
      : canInsert
        ? `Vask adds \\usepackage{${pkg.name}} to the preamble when you insert this.`
        : `Needs \\usepackage{${pkg.name}} in the preamble.`;
    return (
      <span key={pkg.name} className={`aid-chip${isLoaded ? " loaded" : ""}`} title={title}>
        {pkg.name}
      </span>
    );
  });
  const preamble = preambleLinesOf(entry);
  const missing = entry.packages.some((pkg) => !loaded.has(pkg.name));
  return (
    <div>
      <div className="eyebrow">{eyebrow}</div>
      <h2>{entry.title}</h2>
      <p>{entry.summary}</p>
      {chips.length > 0 ? <div className="aid-chips">{chips}</div> : null}
      {entry.kind === "error" ? (
        <>
          <h3>Common causes</h3>
          <ul>{entry.causes.map((cause, i) => <li key={i}>{cause}</li>)}</ul>
          <h3>How to fix it</h3>
          <ul>{entry.fixes.map((fix, i) => <li key={i}>{fix}</li>)}</ul>
          {entry.wrong !== null ? (
            <>
              <h3>Example</h3>
              <div>Causes it</div>
              <Code code={entry.wrong} />
              <div>Works {copyButton("code", entry.code)}</div>
              <Code code={entry.code} />
            </>
          ) : null}
        </>
      ) : (
        <>
          {preamble ? (
            <>
              <h3>
                Preamble{" "}
                {canInsert ? <span className="aid-muted">{!missing && !entry.setup ? "Already loaded" : "Added when you insert"}</span> : null}{" "}
                {copyButton("preamble", preamble)}
              </h3>
              <Code code={preamble} />
            </>
          ) : null}
          <h3>
            {entry.kind === "symbol" ? "Command" : "Code"} {copyButton("code", entry.code)}{" "}
            <button
              type="button"
              className="aid-primary"
              disabled={!canInsert}
              title={canInsert ? "Insert at the cursor (↵)" : "Open a project to insert code"}
              onClick={props.onInsert}
            >
              Insert
            </button>
          </h3>
          <Code code={entry.code} />
          {entry.math || entry.output ? (
            <>
              <h3>Result</h3>
              <div className="aid-cheat-result">
                {entry.math ? <MathHtml latex={entry.math} display /> : null}
                {entry.output ? <p>{entry.output}</p> : null}
              </div>
            </>
          ) : null}
        </>
      )}
    </div>
  );
}

function Footer({ entry, canInsert }: { entry: CheatEntry | null; canInsert: boolean }) {
  const insertable = canInsertEntry(entry, canInsert);
  return (
    <div className="aid-footer">
      <span className="aid-keys" style={{ marginLeft: 0 }}>
        <kbd>↑</kbd> <kbd>↓</kbd> move{" "}
        {insertable ? (
          <>
            <kbd>↵</kbd> insert{" "}
            <span className="aid-optional-hint">
              <kbd>⇧↵</kbd> copy
            </span>
          </>
        ) : entry && copyable(entry) ? (
          <>
            <kbd>↵</kbd> copy
          </>
        ) : null}{" "}
        <kbd>⇥</kbd> next category
      </span>
      {canInsert ? null : <span className="aid-muted">Open a project to insert code</span>}
    </div>
  );
}
