// The saved versions of one file: a list by day, the selected version compared with the
// current text, and restoring it in place or as a copy.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { failureText, type Snapshot } from "../bridge";
import type { ProjectSession } from "../session";
import { lastComponent } from "../tree/paths";
import { trapFocus } from "../widgets/trapFocus";
import { compareVersion, comparisonSummary, dayHeading, foldedText, groupByDay, versionTag, versionTimes } from "./compare";
import "../changes/changes.css";
import "./history.css";

export const CLOCK_MS = 30_000;

export interface HistoryReader {
  list(project: string, path: string): Promise<Snapshot[]>;
  read(project: string, id: string): Promise<string>;
}

interface Props {
  session: ProjectSession;
  history: HistoryReader;
  path: string;
  // `label` names the version restored ("Today, 10:47").
  onRestore(text: string, label: string): void;
  onOpenCopy(path: string): void;
  onClose(): void;
}

const STEP: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 };

export function HistoryView({ session, history, path, onRestore, onOpenCopy, onClose }: Props) {
  useSyncExternalStore(session.subscribe, () => session.version);
  const dialog = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [versions, setVersions] = useState<Snapshot[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [selected, setSelected] = useState(0);
  const [contents, setContents] = useState<ReadonlyMap<string, string>>(new Map());
  const [readError, setReadError] = useState<{ id: string; message: string } | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    dialog.current?.focus();
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    const clock = setInterval(() => setNow(Date.now()), CLOCK_MS);
    let live = true;
    history.list(session.dir, path).then(
      (answer) => {
        if (!live) return;
        setVersions(answer);
        requestAnimationFrame(() => list.current?.focus());
      },
      (error: unknown) => live && setListError(failureText(error)),
    );
    return () => {
      live = false;
      clearInterval(clock);
      trap?.destroy();
    };
  }, [session, history, path]);

  const version = versions?.[selected] ?? null;
  const text = version ? contents.get(version.id) : undefined;
  const times = useMemo(() => versionTimes(versions ?? []), [versions]);

  useEffect(() => {
    if (!version || contents.has(version.id)) return;
    let live = true;
    history.read(session.dir, version.id).then(
      (answer) => live && setContents((known) => new Map(known).set(version.id, answer)),
      (error: unknown) => live && setReadError({ id: version.id, message: failureText(error) }),
    );
    return () => {
      live = false;
    };
  }, [version, contents, history, session]);

  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  const current = session.buffers.get(path)?.current ?? "";
  const comparison = useMemo(() => (text === undefined ? null : compareVersion(text, current)), [text, current]);
  const error = version && readError?.id === version.id ? readError.message : null;

  let summary: string;
  if (!version) summary = "Pick a version on the left to compare it with the current text.";
  else if (error) summary = error;
  else if (!comparison) summary = "Loading...";
  else summary = comparisonSummary(comparison);

  const onListKey = (event: KeyboardEvent) => {
    if (!versions || versions.length === 0) return;
    const last = versions.length - 1;
    let next: number | null = null;
    if (event.key in STEP) next = selected + (STEP[event.key] as number);
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = last;
    if (next === null) return;
    event.preventDefault();
    setSelected(Math.max(0, Math.min(last, next)));
  };

  const restoreCopy = async () => {
    if (text === undefined) return;
    setBusy(true);
    setActionError(null);
    try {
      const copy = await session.writeCopy(path, text);
      onOpenCopy(copy);
      onClose();
    } catch (failure) {
      setActionError(`Couldn't write the copy: ${failureText(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const restore = async () => {
    if (text === undefined || !version) return;
    setBusy(true);
    setActionError(null);
    try {
      await session.snapshot(path, current, "restore");
    } catch (failure) {
      setActionError(`The current text couldn't be kept in the history, so nothing was restored. ${failureText(failure)}`);
      setBusy(false);
      return;
    }
    setBusy(false);
    onRestore(text, `${dayHeading(version.time, now)}, ${times[selected]}`);
    onClose();
  };

  const ready = version !== null && text !== undefined && !busy;
  const name = lastComponent(path);
  return (
    <div className="vask-scrim history-scrim">
      <div className="history-scrim-hit" aria-label="Close history" onClick={onClose} />
      <div
        ref={dialog}
        className="history-view"
        role="dialog"
        aria-modal="true"
        aria-label="History"
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          onClose();
        }}
      >
        <aside className="history-list-column">
          <h2>History</h2>
          {listError ? (
            <p className="history-error" role="alert">
              {listError}
            </p>
          ) : versions === null ? null : versions.length === 0 ? (
            <p className="history-empty">No saved versions yet. Vask keeps a version each time this file is saved.</p>
          ) : (
            <div
              ref={list}
              className="history-list"
              role="listbox"
              aria-label={`Saved versions of ${name}`}
              aria-activedescendant={version ? `history-version-${selected}` : undefined}
              tabIndex={0}
              onKeyDown={onListKey}
            >
              {groupByDay(versions, now).map((group) => (
                <div key={`${group.heading}-${group.items[0]?.index}`} role="group" aria-label={group.heading}>
                  <div className="history-day" role="presentation">
                    {group.heading}
                  </div>
                  {group.items.map(({ version: entry, index }) => {
                    const tag = versionTag(entry, now);
                    return (
                      <div
                        key={entry.id}
                        id={`history-version-${index}`}
                        role="option"
                        aria-selected={index === selected}
                        className="history-version"
                        onMouseDown={(event) => {
                          event.preventDefault();
                          setSelected(index);
                          list.current?.focus();
                        }}
                      >
                        <span className="history-time">{times[index]}</span>
                        {tag ? <span className={`history-tag${entry.reason === "save" ? " quiet" : ""}`}>{tag}</span> : null}
                      </div>
                    );
                  })}
                </div>
              ))}
            </div>
          )}
        </aside>
        <section className="history-main">
          <header className="history-header">
            <div>
              <div className="history-title">{version ? `${dayHeading(version.time, now)}, ${times[selected]}` : "No version selected"}</div>
              <div className="history-summary" role={error ? "alert" : undefined}>
                {summary}
              </div>
            </div>
            <button type="button" className="history-close" aria-label="Close" title="Close (Esc)" onClick={onClose}>
              ×
            </button>
          </header>
          <div className="history-diff">
            {comparison?.rows && comparison.rows.length > 0 ? (
              <>
                <div className="history-legend">
                  <span className="removed">− only in this version</span>
                  <span className="added">+ only in the current text</span>
                </div>
                <table>
                  <tbody>
                    {comparison.rows.map((row, index) =>
                      row.kind === "folded" ? (
                        <tr key={index} className="history-folded">
                          <td colSpan={4}>{foldedText(row.count)}</td>
                        </tr>
                      ) : (
                        <tr key={index} className={`history-line ${row.line.kind}`}>
                          <td className="number">{row.line.before ?? ""}</td>
                          <td className="number">{row.line.after ?? ""}</td>
                          <td className="sign" aria-hidden="true">
                            {row.line.kind === "added" ? "+" : row.line.kind === "removed" ? "−" : ""}
                          </td>
                          <td className="text">
                            {row.line.kind === "added" ? <span className="visually-hidden">Added: </span> : null}
                            {row.line.kind === "removed" ? <span className="visually-hidden">Removed: </span> : null}
                            {row.segments
                              ? row.segments.map((segment, part) => (segment.changed ? <mark key={part}>{segment.text}</mark> : segment.text))
                              : row.line.text}
                          </td>
                        </tr>
                      ),
                    )}
                  </tbody>
                </table>
              </>
            ) : null}
          </div>
          <footer className="history-footer">
            {actionError ? (
              <p className="history-error" role="alert">
                {actionError}
              </p>
            ) : null}
            <div className="history-buttons">
              <button type="button" disabled={!ready} onClick={() => void restoreCopy()}>
                Restore as a copy
              </button>
              <button type="button" className="primary" disabled={!ready || comparison?.same !== false} onClick={() => void restore()}>
                Restore this version
              </button>
            </div>
          </footer>
        </section>
      </div>
    </div>
  );
}
