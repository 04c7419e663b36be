// Settles one conflicted file: the merge leaves only the places both sides changed, the user
// decides each, and the result is saved and marked resolved. A file that can't be merged as
// text is settled whole by taking one side or deleting it.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { wordDiff, type DiffSegment } from "../diff/wordDiff";
import {
  CHOICE_LABELS,
  choiceLines,
  editStartText,
  editedLines,
  hasConflictMarkers,
  mergeVersions,
  mergedText,
  previewLines,
  type ConflictChoice,
  type ConflictChunk,
  type MergeResult,
} from "../merge/merge";
import { toGitError, type SyncProvider } from "../provider";
import { relativeTime, splitPath } from "../panel/text";
import type { GitConflict, ResolveSide } from "../types";
import { isMacintosh, useTrapFocus, type GitDialogHost } from "./common";
import "./dialogs.css";

export interface ConflictViewProps {
  provider: SyncProvider;
  path: string;
  oursName: string;
  theirsName: string;
  host: Pick<GitDialogHost, "applyMerge" | "resolveSide">;
  onClose(): void;
  onDone(): void;
}

const NBSP = "\u00a0";
const shown = (line: string) => (line === "" ? NBSP : line);

export const isMergeable = (conflict: GitConflict | null): conflict is GitConflict & { ours: string; theirs: string } =>
  conflict !== null && conflict.ours !== null && conflict.theirs !== null && (conflict.kind === "text" || conflict.kind === "bothAdded");

export function headerText(merge: MergeResult, resolved: number): string {
  if (merge.conflicts === 0) return "The two versions don't overlap anymore. Vask combined them.";
  let text = `${resolved} of ${merge.conflicts} resolved`;
  if (merge.autoMerged > 0) text += `, ${merge.autoMerged} other ${merge.autoMerged === 1 ? "change was" : "changes were"} combined automatically`;
  return `${text}.`;
}

export interface StableView {
  head: string[];
  hidden: number;
  tail: string[];
}

// A stable chunk as shown between conflicts: the lines next to a conflict, the rest folded.
export function stableView(lines: readonly string[], first: boolean, last: boolean): StableView {
  const n = lines.length;
  if (first && last) return { head: [], hidden: n, tail: [] };
  if (first) return { head: [], hidden: Math.max(0, n - 3), tail: lines.slice(Math.max(0, n - 3)) };
  if (last) return { head: lines.slice(0, 3), hidden: Math.max(0, n - 3), tail: [] };
  if (n <= 6) return { head: [...lines], hidden: 0, tail: [] };
  return { head: lines.slice(0, 3), hidden: n - 6, tail: lines.slice(n - 3) };
}

export const gapLabel = (count: number) => `${count} unchanged ${count === 1 ? "line" : "lines"}`;

// The next conflict without a choice after position k, wrapping around; k itself when none.
export function nextOpen(chunks: readonly ConflictChunk[], choices: ReadonlyMap<number, ConflictChoice>, k: number): number {
  for (let step = 1; step < chunks.length; step++) {
    const at = (k + step) % chunks.length;
    if (!choices.has(chunks[at]!.id)) return at;
  }
  return k;
}

// Pairs the i-th lines of both sides for as many lines as the shorter side has.
export function pairedSegments(ours: readonly string[], theirs: readonly string[]): { ours: (DiffSegment[] | null)[]; theirs: (DiffSegment[] | null)[] } {
  const left: (DiffSegment[] | null)[] = ours.map(() => null);
  const right: (DiffSegment[] | null)[] = theirs.map(() => null);
  for (let i = 0; i < Math.min(ours.length, theirs.length); i++) {
    const marks = wordDiff(ours[i]!, theirs[i]!);
    if (marks) {
      left[i] = marks.before;
      right[i] = marks.after;
    }
  }
  return { ours: left, theirs: right };
}

function Line({ text, segments }: { text: string; segments: DiffSegment[] | null }) {
  if (!segments) return <div>{shown(text)}</div>;
  return <div>{text === "" ? NBSP : segments.map((segment, at) => (segment.changed ? <mark key={at}>{segment.text}</mark> : segment.text))}</div>;
}

const Stable = memo(function Stable({ lines, first, last }: { lines: readonly string[]; first: boolean; last: boolean }) {
  const view = stableView(lines, first, last);
  return (
    <div className="git-lines git-stable">
      {view.head.map((line, at) => (
        <div key={`h${at}`}>{shown(line)}</div>
      ))}
      {view.hidden > 0 ? <div className="git-muted">{gapLabel(view.hidden)}</div> : null}
      {view.tail.map((line, at) => (
        <div key={`t${at}`}>{shown(line)}</div>
      ))}
    </div>
  );
});

interface CardProps {
  chunk: ConflictChunk;
  position: number;
  total: number;
  choice: ConflictChoice | undefined;
  active: boolean;
  editing: string | null;
  oursName: string;
  theirsName: string;
  incoming: string | null;
  shortcut: string;
  cardRef(id: number, element: HTMLDivElement | null): void;
  onChoose(position: number, choice: ConflictChoice): void;
  onEdit(position: number): void;
  onEditText(id: number, text: string): void;
  onEditDone(position: number, text: string | null): void;
  onChange(position: number): void;
  onActivate(position: number): void;
}

const Card = memo(function Card(props: CardProps) {
  const { chunk, position, total, choice, active, editing } = props;
  const pairs = useMemo(() => (choice ? null : pairedSegments(chunk.ours, chunk.theirs)), [chunk, choice]);
  const box = useRef<HTMLTextAreaElement>(null);
  const isEditing = editing !== null;
  useEffect(() => {
    if (isEditing) box.current?.focus();
  }, [isEditing]);
  const choose = (kind: "ours" | "theirs" | "oursFirst" | "theirsFirst") => props.onChoose(position, { kind });
  let content;
  if (editing !== null) {
    const rows = Math.min(16, Math.max(4, editing.split("\n").length + 1));
    content = (
      <>
        <label className="git-muted" htmlFor={`conflict-edit-${chunk.id}`}>
          Write the text to keep. It starts with both versions, yours first.
        </label>
        <textarea
          ref={box}
          id={`conflict-edit-${chunk.id}`}
          className="git-lines"
          spellCheck={false}
          rows={rows}
          value={editing}
          onChange={(event) => props.onEditText(chunk.id, event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              event.stopPropagation();
              props.onEditDone(position, editing);
            }
          }}
        />
        <div className="git-buttons">
          <button type="button" onClick={() => props.onEditDone(position, null)}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={() => props.onEditDone(position, editing)}>
            Use this text <span className="git-muted">{props.shortcut}</span>
          </button>
        </div>
      </>
    );
  } else if (choice) {
    const lines = choiceLines(chunk, choice);
    content = (
      <>
        <div className="git-lines git-chosen">{lines.length === 0 ? <div>Nothing. These lines are removed.</div> : lines.map((line, at) => <div key={at}>{shown(line)}</div>)}</div>
        <div className="git-buttons">
          <button type="button" onClick={() => props.onEdit(position)}>
            Edit...
          </button>
          <button type="button" onClick={() => props.onChange(position)}>
            Change
          </button>
        </div>
      </>
    );
  } else {
    content = (
      <>
        <div className="git-sides">
          <div>
            <div className="git-muted">Your version ({props.oursName})</div>
            <div className="git-lines git-ours">
              {chunk.ours.length === 0 ? <div>Nothing here. Your version removed these lines.</div> : chunk.ours.map((line, at) => <Line key={at} text={line} segments={pairs!.ours[at]!} />)}
            </div>
          </div>
          <div>
            <div className="git-muted">
              Incoming ({props.theirsName}){props.incoming ? <span className="git-incoming"> {props.incoming}</span> : null}
            </div>
            <div className="git-lines git-theirs">
              {chunk.theirs.length === 0 ? (
                <div>Nothing here. The incoming version removed these lines.</div>
              ) : (
                chunk.theirs.map((line, at) => <Line key={at} text={line} segments={pairs!.theirs[at]!} />)
              )}
            </div>
          </div>
        </div>
        <div className="git-buttons">
          <button type="button" onClick={() => choose("ours")}>
            Keep yours
          </button>
          <button type="button" onClick={() => choose("theirs")}>
            Keep incoming
          </button>
          <button type="button" onClick={() => choose("oursFirst")}>
            Keep both, yours first
          </button>
          <button type="button" onClick={() => choose("theirsFirst")}>
            Keep both, incoming first
          </button>
          <button type="button" onClick={() => props.onEdit(position)}>
            Edit...
          </button>
        </div>
      </>
    );
  }
  return (
    <div
      ref={(element) => props.cardRef(chunk.id, element)}
      className={`git-card${choice ? " decided" : ""}${active ? " active" : ""}`}
      tabIndex={-1}
      role="group"
      aria-label={`Conflict ${position + 1} of ${total}`}
      onFocus={() => {
        if (!active) props.onActivate(position);
      }}
    >
      <div className="git-card-head">
        <span>
          Conflict {position + 1} of {total}
        </span>
        <span className="git-tag">{choice ? CHOICE_LABELS[choice.kind] : "Unresolved"}</span>
      </div>
      {content}
    </div>
  );
});

export function ConflictView({ provider, path, oursName, theirsName, host, onClose, onDone }: ConflictViewProps) {
  const [conflict, setConflict] = useState<GitConflict | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [choices, setChoices] = useState<Map<number, ConflictChoice>>(new Map());
  const [active, setActive] = useState(0);
  const [editing, setEditing] = useState<{ id: number; text: string } | null>(null);
  const [mode, setMode] = useState<"conflicts" | "preview">("conflicts");
  const [saving, setSaving] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [openedAt] = useState(() => Date.now());
  const [, redraw] = useState(0);
  const dialog = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const cards = useRef(new Map<number, HTMLDivElement>());
  const choiceCard = useRef<HTMLDivElement>(null);
  const pendingFocus = useRef<{ position: number; scroll: boolean } | null>(null);
  const shortcut = isMacintosh() ? "⌘↵" : "Ctrl+↵";
  useTrapFocus(dialog);

  useEffect(() => {
    dialog.current?.focus();
    let live = true;
    provider.conflict(path).then(
      (answer) => {
        if (live) setConflict(answer);
      },
      (reason) => {
        if (live) setLoadError(toGitError(reason).message);
      },
    );
    return () => {
      live = false;
    };
  }, [provider, path]);

  const mergeable = isMergeable(conflict);
  const merge = useMemo(() => (isMergeable(conflict) ? mergeVersions(conflict.base, conflict.ours, conflict.theirs) : null), [conflict]);
  const chunks = useMemo(() => (merge ? merge.chunks.filter((chunk): chunk is ConflictChunk => chunk.kind === "conflict") : []), [merge]);
  const positions = useMemo(() => new Map(chunks.map((chunk, at) => [chunk.id, at])), [chunks]);
  const chunksRef = useRef(chunks);
  chunksRef.current = chunks;
  const newText = useMemo(() => (merge ? mergedText(merge, choices) : null), [merge, choices]);
  const resolved = chunks.filter((chunk) => choices.has(chunk.id)).length;
  const edited = conflict !== null && conflict.working !== null && mergeable && !hasConflictMarkers(conflict.working);
  const incoming = conflict?.incoming ? `${conflict.incoming.author}, ${relativeTime(conflict.incoming.time, openedAt)}` : null;
  const canSave = newText !== null && !saving && conflict !== null;

  // First focus once loaded: the first card, or the choice card's first button.
  useEffect(() => {
    if (!conflict) return;
    if (merge) {
      if (chunks.length > 0) cards.current.get(chunks[0]!.id)?.focus({ preventScroll: true });
    } else choiceCard.current?.querySelector("button")?.focus({ preventScroll: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conflict]);

  useEffect(() => {
    const pending = pendingFocus.current;
    if (!pending) return;
    pendingFocus.current = null;
    const card = chunks[pending.position] ? cards.current.get(chunks[pending.position]!.id) : null;
    if (!card) return;
    if (pending.scroll) card.scrollIntoView?.({ behavior: "smooth", block: "center" });
    card.focus({ preventScroll: true });
  });

  const goTo = (k: number) => {
    if (chunks.length === 0) return;
    const position = Math.max(0, Math.min(chunks.length - 1, k));
    setActive(position);
    pendingFocus.current = { position, scroll: true };
    // Redraw even when the position is the same, so the focus goes back to the card.
    redraw((n) => n + 1);
  };

  const choose = (k: number, choice: ConflictChoice) => {
    const chunk = chunks[k];
    if (!chunk) return;
    const next = new Map(choices).set(chunk.id, choice);
    setChoices(next);
    setEditing(null);
    setActionError(null);
    const to = nextOpen(chunks, next, k);
    if (to !== k) goTo(to);
    else {
      setActive(k);
      pendingFocus.current = { position: k, scroll: false };
      redraw((n) => n + 1);
    }
  };

  const startEdit = (k: number) => {
    const chunk = chunks[k];
    if (!chunk) return;
    setActive(k);
    setEditing({ id: chunk.id, text: editStartText(chunk, choices.get(chunk.id)) });
  };

  const allSides = (kind: "ours" | "theirs") => {
    setChoices(new Map(chunks.map((chunk) => [chunk.id, { kind }])));
    setEditing(null);
    setActionError(null);
  };

  const save = async () => {
    if (newText === null || saving || !conflict) return;
    setSaving(true);
    setActionError(null);
    try {
      await host.applyMerge(path, newText, conflict.working);
      onDone();
    } catch (reason) {
      setActionError(toGitError(reason).message);
    } finally {
      setSaving(false);
    }
  };

  const takeSide = async (side: ResolveSide) => {
    if (saving) return;
    setSaving(true);
    setActionError(null);
    try {
      await host.resolveSide(path, side);
      onDone();
    } catch (reason) {
      setActionError(toGitError(reason).message);
    } finally {
      setSaving(false);
    }
  };

  // Keys on the whole window; the latest state is read through a ref.
  const keys = useRef<(event: KeyboardEvent) => void>(() => undefined);
  keys.current = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      if (editing) {
        setEditing(null);
        goTo(active);
      } else onClose();
      return;
    }
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      if (editing) return;
      event.preventDefault();
      void save();
      return;
    }
    const target = event.target as HTMLElement | null;
    if (target && (target.tagName === "TEXTAREA" || target.tagName === "INPUT" || target.isContentEditable)) return;
    if (event.ctrlKey || event.metaKey || event.altKey || chunks.length === 0) return;
    const key = event.key.toLowerCase();
    if (key === "r") {
      event.preventDefault();
      setMode((now) => (now === "conflicts" ? "preview" : "conflicts"));
      return;
    }
    if (mode !== "conflicts") return;
    const act: Record<string, () => void> = {
      n: () => goTo(active + 1),
      j: () => goTo(active + 1),
      p: () => goTo(active - 1),
      k: () => goTo(active - 1),
      "1": () => choose(active, { kind: "ours" }),
      "2": () => choose(active, { kind: "theirs" }),
      "3": () => choose(active, { kind: "oursFirst" }),
      "4": () => choose(active, { kind: "theirsFirst" }),
      e: () => startEdit(active),
    };
    const run = act[key];
    if (!run) return;
    event.preventDefault();
    run();
  };
  useEffect(() => {
    const listener = (event: KeyboardEvent) => keys.current(event);
    window.addEventListener("keydown", listener, true);
    return () => window.removeEventListener("keydown", listener, true);
  }, []);

  const name = splitPath(path).name;
  let second;
  if (loadError) second = <span className="git-error">{loadError}</span>;
  else if (!conflict) second = "Loading...";
  else if (merge) second = headerText(merge, resolved);
  else second = "Choose which version of this file to keep.";

  // The cards get handlers that never change, so a choice redraws only the cards it touches.
  const latest = useRef({ choose, startEdit, goTo, choices, setActive });
  latest.current = { choose, startEdit, goTo, choices, setActive };
  const cardRef = useCallback((id: number, element: HTMLDivElement | null) => {
    if (element) cards.current.set(id, element);
    else cards.current.delete(id);
  }, []);
  const onChoose = useCallback((k: number, choice: ConflictChoice) => latest.current.choose(k, choice), []);
  const onEdit = useCallback((k: number) => latest.current.startEdit(k), []);
  const onEditText = useCallback((id: number, text: string) => setEditing({ id, text }), []);
  const onEditDone = useCallback((k: number, text: string | null) => {
    if (text === null) {
      setEditing(null);
      latest.current.goTo(k);
    } else latest.current.choose(k, { kind: "edit", lines: editedLines(text) });
  }, []);
  const onChange = useCallback((k: number) => {
    const { choices: known, goTo: go } = latest.current;
    const id = chunksRef.current[k]?.id;
    if (id === undefined) return;
    const next = new Map(known);
    next.delete(id);
    setChoices(next);
    go(k);
  }, []);
  const onActivate = useCallback((k: number) => latest.current.setActive(k), []);

  let content = null;
  if (conflict && merge && mode === "conflicts") {
    const all = merge.chunks;
    content = all.map((chunk, at) => {
      if (chunk.kind === "stable") return <Stable key={`s${at}`} lines={chunk.lines} first={at === 0} last={at === all.length - 1} />;
      const position = positions.get(chunk.id)!;
      return (
        <Card
          key={`c${chunk.id}`}
          chunk={chunk}
          position={position}
          total={chunks.length}
          choice={choices.get(chunk.id)}
          active={position === active}
          editing={editing?.id === chunk.id ? editing.text : null}
          oursName={oursName}
          theirsName={theirsName}
          incoming={incoming}
          shortcut={shortcut}
          cardRef={cardRef}
          onChoose={onChoose}
          onEdit={onEdit}
          onEditText={onEditText}
          onEditDone={onEditDone}
          onChange={onChange}
          onActivate={onActivate}
        />
      );
    });
  } else if (conflict && merge) {
    content = (
      <div className="git-lines git-preview" role="region" aria-label="Resulting text">
        {previewLines(merge, choices).map((line, at) =>
          line.state === "open" ? (
            <button
              key={at}
              type="button"
              onClick={() => {
                setMode("conflicts");
                goTo(chunks.findIndex((chunk) => chunk.id === line.conflict));
              }}
            >
              Conflict {chunks.findIndex((chunk) => chunk.id === line.conflict) + 1} isn't resolved yet
            </button>
          ) : (
            <div key={at} className={line.state === "resolved" ? "resolved" : undefined}>
              {shown(line.text)}
            </div>
          ),
        )}
      </div>
    );
  } else if (conflict) {
    const kind = conflict.kind;
    const title =
      kind === "deletedByUs"
        ? `You deleted this file, but ${theirsName} changed it`
        : kind === "deletedByThem"
          ? `${theirsName} deleted this file, but you changed it`
          : "Both sides changed this file, and it isn't text";
    content = (
      <div ref={choiceCard} className="git-card git-choice-card">
        <div className="git-card-head">{title}</div>
        <p>
          {kind === "binary" ? "Vask can't combine the two versions line by line. Keep one of them." : "Decide whether the file stays in the project."}
          {incoming && conflict.incoming ? ` The incoming change is by ${incoming}: ${conflict.incoming.summary}` : null}
        </p>
        <div className="git-buttons">
          {conflict.ours !== null || kind === "binary" ? (
            <button type="button" disabled={saving} onClick={() => void takeSide("ours")}>
              Keep yours
            </button>
          ) : null}
          {conflict.theirs !== null || kind === "binary" ? (
            <button type="button" disabled={saving} onClick={() => void takeSide("theirs")}>
              Keep incoming
            </button>
          ) : null}
          <button type="button" className="git-danger" disabled={saving} onClick={() => void takeSide("delete")}>
            Delete the file
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="git-layer">
      <button type="button" className="git-scrim" tabIndex={-1} aria-label="Close conflicts" onClick={onClose} />
      <div ref={dialog} className="git-dialog git-conflict" role="dialog" aria-modal="true" aria-labelledby="conflict-title" tabIndex={-1}>
        <div className="git-conflict-head">
          <div className="git-head-text">
            <div id="conflict-title" className="git-title">
              Resolve conflicts in {name}
            </div>
            <div className="git-muted" aria-live="polite">
              {second}
            </div>
          </div>
          {merge && chunks.length > 0 ? (
            <div role="radiogroup" aria-label="Show" className="git-buttons">
              <button type="button" role="radio" aria-checked={mode === "conflicts"} onClick={() => setMode("conflicts")}>
                Conflicts
              </button>
              <button type="button" role="radio" aria-checked={mode === "preview"} onClick={() => setMode("preview")}>
                Result preview
              </button>
            </div>
          ) : null}
          <button type="button" className="git-close" aria-label="Close" title="Close" onClick={onClose}>
            ×
          </button>
        </div>
        {edited ? (
          <div className="git-warning" role="note">
            This file was edited after the merge started. Saving here replaces those edits with the result below. The edited text stays in the file's history.
          </div>
        ) : null}
        <div ref={body} className="git-conflict-body">
          {content}
        </div>
        <div className="git-conflict-foot">
          {actionError ? (
            <span className="git-error" role="alert">
              {actionError}
            </span>
          ) : merge && chunks.length > 0 ? (
            <span className="git-keys git-muted">
              <kbd>N</kbd> <kbd>P</kbd> next and previous · <kbd>1</kbd> yours · <kbd>2</kbd> incoming · <kbd>3</kbd> <kbd>4</kbd> both · <kbd>E</kbd> edit · <kbd>R</kbd> result preview
            </span>
          ) : null}
          <span className="spacer" />
          {chunks.length >= 2 ? (
            <>
              <button type="button" onClick={() => goTo(active - 1)}>
                Previous
              </button>
              <button type="button" onClick={() => goTo(active + 1)}>
                Next
              </button>
            </>
          ) : null}
          {chunks.length >= 1 ? (
            <>
              <button type="button" onClick={() => allSides("ours")}>
                All yours
              </button>
              <button type="button" onClick={() => allSides("theirs")}>
                All incoming
              </button>
            </>
          ) : null}
          {mergeable ? (
            <button type="button" className="primary" disabled={!canSave} onClick={() => void save()}>
              {saving ? "Saving..." : "Save and mark resolved"}
              {canSave ? <span className="git-muted"> {shortcut}</span> : null}
            </button>
          ) : null}
        </div>
      </div>
    </div>
  );
}
