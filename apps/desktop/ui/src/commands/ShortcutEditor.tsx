// The shortcut editor of Settings: every command by group with its chord, recording a new
// chord from a key press, and the fixed chords of the editor and the research canvas.
import { useState } from "react";
import type { SettingsStore } from "../settings/store";
import { useSettings } from "../settings/store";
import { IS_MAC } from "../app/platform";
import { assignChord, bindingOf, removeChord, resetChord, type Shortcuts } from "./bindings";
import { chordLabel } from "./chord";
import { bestChord } from "./keyPress";
import { CANVAS_SHORTCUTS, COMMANDS, commandEntry, EDITOR_SHORTCUTS, GROUP_ORDER, type CommandEntry, type FixedShortcut } from "./table";

const show = (chord: string) => chordLabel(chord, IS_MAC);

function visibleCommands(updaterEnabled: boolean): CommandEntry[] {
  return COMMANDS.filter((entry) => entry.id !== "check-updates" || updaterEnabled);
}

function commandMatches(entry: CommandEntry, shortcuts: Shortcuts, filter: string): boolean {
  if (!filter) return true;
  const chord = bindingOf(entry.id, shortcuts);
  return entry.label.toLowerCase().includes(filter) || (chord !== null && show(chord).toLowerCase().includes(filter));
}

function fixedMatches(entry: FixedShortcut, filter: string): boolean {
  if (!filter) return true;
  const shown = entry.chord ? show(entry.chord) : (entry.text ?? "");
  return entry.label.toLowerCase().includes(filter) || shown.toLowerCase().includes(filter);
}

// Whether anything in the editor matches a settings search.
export function shortcutsMatch(query: string, shortcuts: Shortcuts, updaterEnabled: boolean): boolean {
  const filter = query.toLowerCase();
  return (
    visibleCommands(updaterEnabled).some((entry) => commandMatches(entry, shortcuts, filter)) ||
    [...EDITOR_SHORTCUTS, ...CANVAS_SHORTCUTS].some((entry) => fixedMatches(entry, filter))
  );
}

interface RowMessage {
  id: string;
  tone: "error" | "info";
  text: string;
}

interface Props {
  store: SettingsStore;
  updaterEnabled: boolean;
  // The settings search text while that search is active.
  searchFilter: string | null;
  onRecording?: (recording: boolean) => void;
}

export function ShortcutEditor({ store, updaterEnabled, searchFilter, onRecording }: Props) {
  const { shortcuts } = useSettings(store);
  const [ownFilter, setOwnFilter] = useState("");
  const [recording, setRecording] = useState<string | null>(null);
  const [message, setMessage] = useState<RowMessage | null>(null);
  const filter = (searchFilter ?? ownFilter).trim().toLowerCase();

  const record = (id: string | null) => {
    setRecording(id);
    onRecording?.(id !== null);
  };

  const onKey = (id: string, event: React.KeyboardEvent<HTMLButtonElement>) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape") return record(null);
    if (event.key === "Backspace" || event.key === "Delete") {
      store.update("shortcuts", removeChord(id, shortcuts));
      setMessage({ id, tone: "info", text: "No shortcut. Run it from the command palette." });
      return record(null);
    }
    const chord = bestChord(event.nativeEvent);
    if (chord === null) return;
    const outcome = assignChord(id, chord, shortcuts);
    if (outcome.kind === "refused") {
      setMessage({ id, tone: "error", text: `${show(chord)} is ${outcome.label}. Pick another combination.` });
      return record(null);
    }
    store.update("shortcuts", outcome.shortcuts);
    const moved = outcome.movedFrom[0];
    setMessage(moved ? { id, tone: "info", text: `Moved from ${commandEntry(moved).label}, which now has no shortcut.` } : null);
    record(null);
  };

  const commands = visibleCommands(updaterEnabled).filter((entry) => commandMatches(entry, shortcuts, filter));
  const editorRows = EDITOR_SHORTCUTS.filter((entry) => fixedMatches(entry, filter));
  const canvasRows = CANVAS_SHORTCUTS.filter((entry) => fixedMatches(entry, filter));
  const nothing = commands.length === 0 && editorRows.length === 0 && canvasRows.length === 0;

  return (
    <div className="shortcut-editor">
      {searchFilter === null ? (
        <div className="shortcut-tools">
          <input
            type="search"
            placeholder="Search shortcuts"
            aria-label="Search shortcuts"
            value={ownFilter}
            onChange={(event) => setOwnFilter(event.target.value)}
          />
          <button type="button" className="link" disabled={Object.keys(shortcuts).length === 0} onClick={() => store.update("shortcuts", {})}>
            Reset all
          </button>
        </div>
      ) : null}
      <p className="settings-hint">Click a shortcut, then press the new keys. Press ⌫ to remove it, Esc to cancel.</p>
      {GROUP_ORDER.map((group) => {
        const rows = commands.filter((entry) => entry.group === group);
        if (rows.length === 0) return null;
        return (
          <section key={group} className="shortcut-group">
            <h4>{group}</h4>
            {rows.map((entry) => {
              const chord = bindingOf(entry.id, shortcuts);
              const shown = chord ? show(chord) : null;
              return (
                <div key={entry.id} className="shortcut-row">
                  <span className="shortcut-label">{entry.label}</span>
                  {Object.hasOwn(shortcuts, entry.id) ? (
                    <button
                      type="button"
                      className="link"
                      onClick={() => {
                        store.update("shortcuts", resetChord(entry.id, shortcuts));
                        setMessage(null);
                      }}
                    >
                      Reset
                    </button>
                  ) : null}
                  <button
                    type="button"
                    className="chord-button"
                    aria-label={`${entry.label}: ${shown ?? "no shortcut"}. Press to change.`}
                    data-recording={recording === entry.id || undefined}
                    onClick={() => {
                      setMessage(null);
                      record(entry.id);
                    }}
                    onKeyDown={(event) => {
                      if (recording === entry.id) onKey(entry.id, event);
                    }}
                    onBlur={() => {
                      if (recording === entry.id) record(null);
                    }}
                  >
                    {recording === entry.id ? "Press keys" : (shown ?? "None")}
                  </button>
                  {message?.id === entry.id ? (
                    <div className={`shortcut-message ${message.tone}`} role={message.tone === "error" ? "alert" : "status"}>
                      {message.text}
                    </div>
                  ) : null}
                </div>
              );
            })}
          </section>
        );
      })}
      <FixedList title="In the editor" rows={editorRows} />
      <FixedList title="On the research canvas" rows={canvasRows} />
      {nothing ? <p>{`No shortcut matches "${filter}".`}</p> : null}
    </div>
  );
}

function FixedList({ title, rows }: { title: string; rows: FixedShortcut[] }) {
  if (rows.length === 0) return null;
  return (
    <section className="shortcut-group">
      <h4>{title}</h4>
      {rows.map((row) => (
        <div key={row.label} className="shortcut-row">
          <span className="shortcut-label">{row.label}</span>
          <kbd>{row.chord ? show(row.chord) : row.text}</kbd>
        </div>
      ))}
    </section>
  );
}
