// The import dialog: turns a Word or Markdown document into a new project in the Article
// layout, opens it, and shows what came across.
//
//   ready ─Import─▶ converting ─preview─▶ creating ─project─▶ done
//     ▲                 │                    │
//     └── cancel/fail ──┴──────── fail ──────┘   (a preview stays: the next Import only creates)
import { useEffect, useRef, useState, type ComponentType } from "react";
import { failureText } from "../bridge";
import { shortenHome } from "../welcome/location";
import { trapFocus } from "../widgets/trapFocus";
import { CONVERSION_CANCELLED, PANDOC_MISSING, conversionClient, type ConversionClient, type ImportPreview } from "./ConversionClient";
import { importedMainFile } from "./importedMain";
import { PandocDialog } from "./PandocDialog";
import "./convert.css";
import "./import.css";

export type ImportKind = "docx" | "markdown";
export type ImportPhase = "ready" | "converting" | "creating" | "done";

export interface ImportDialogProps {
  // The document, or its staged copy.
  source: string;
  kind: ImportKind;
  // The folder the project is created in; empty when none is known yet.
  location: string;
  mac: boolean;
  pickLocation(): Promise<string | null>;
  onOpen(folder: string): void | Promise<void>;
  onClose(): void;
  client?: ConversionClient;
  pandocDialog?: ComponentType<{ onClose(): void; onInstalled?(): void }>;
}

export function fileNameOf(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  return trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
}

export function proposedName(source: string): string {
  const name = fileNameOf(source);
  const dot = name.lastIndexOf(".");
  return (dot < 0 ? name : name.slice(0, dot)).trim() || "Imported";
}

// Where the project will be: the location joined with the name, in the location's own separator.
export function projectPath(location: string, name: string): string {
  const separator = location.includes("\\") && !location.includes("/") ? "\\" : "/";
  return `${location.replace(/[/\\]+$/, "")}${separator}${name}`;
}

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function keptLines(preview: ImportPreview): string[] {
  const lines = ["Text, headings, lists, footnotes and links in main.tex"];
  if (preview.figures > 0) lines.push(`${count(preview.figures, "image", "images")} in figures`);
  if (preview.bibliography) lines.push("The bibliography in refs.bib");
  if (preview.title) lines.push(preview.authors.length > 0 ? "Title and authors" : "Title");
  lines.push("The Article layout, which you can change in Document settings");
  return lines;
}

function DocumentIcon() {
  return (
    <svg className="import-source-icon" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M4 1.5h5l3 3v10H4z M9 1.5v3h3" fill="none" stroke="currentColor" strokeWidth="1.2" strokeLinejoin="round" />
    </svg>
  );
}

export function ImportDialog(props: ImportDialogProps) {
  const { source, kind, mac, onClose, client = conversionClient } = props;
  const Pandoc = props.pandocDialog ?? PandocDialog;
  const [name, setName] = useState(() => proposedName(source));
  const [location, setLocation] = useState(props.location);
  const [phase, setPhase] = useState<ImportPhase>("ready");
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [pandocOpen, setPandocOpen] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const doneButton = useRef<HTMLButtonElement>(null);
  // What the unmount needs to clean up, kept outside React's state so it is current.
  const work = useRef({ alive: true, phase: "ready" as ImportPhase, preview: null as ImportPreview | null, created: false });
  work.current.phase = phase;

  const trimmed = name.trim();
  const busy = phase === "converting" || phase === "creating";
  const fileName = fileNameOf(source);

  useEffect(() => {
    const state = work.current;
    state.alive = true;
    nameField.current?.focus();
    nameField.current?.select();
    return () => {
      state.alive = false;
      if (state.phase === "converting") void client.cancel().catch(() => undefined);
      // A converted document that never became a project leaves no working copy behind.
      if (state.preview && !state.created) void client.discard(state.preview.staging).catch(() => undefined);
    };
  }, [client]);

  // The Pandoc dialog over this one keeps the focus while it is open.
  const pandocWasOpen = useRef(false);
  useEffect(() => {
    if (pandocOpen || !card.current) {
      pandocWasOpen.current = pandocOpen;
      return;
    }
    if (pandocWasOpen.current && work.current.phase === "ready") nameField.current?.focus();
    pandocWasOpen.current = false;
    const trap = trapFocus(card.current);
    return () => trap.destroy();
  }, [pandocOpen]);

  useEffect(() => {
    if (phase === "done") doneButton.current?.focus();
  }, [phase]);

  const runImport = async () => {
    if (busy || phase === "done" || !trimmed || !location) return;
    const state = work.current;
    setError(null);
    try {
      let made = state.preview;
      if (!made) {
        setPhase((state.phase = "converting"));
        made = await client.import(source);
        state.preview = made;
        if (!state.alive) {
          void client.discard(made.staging).catch(() => undefined);
          return;
        }
        setPreview(made);
      }
      setPhase((state.phase = "creating"));
      const folder = await client.create(made.staging, location, trimmed, importedMainFile(made, trimmed));
      state.created = true;
      if (!state.alive) return;
      await props.onOpen(folder);
      if (state.alive) setPhase((state.phase = "done"));
    } catch (failure) {
      if (!state.alive) return;
      setPhase((state.phase = "ready"));
      const text = failureText(failure);
      if (text.startsWith(PANDOC_MISSING)) setPandocOpen(true);
      else if (text !== CONVERSION_CANCELLED) setError(text);
    }
  };
  // The Pandoc dialog reruns the import after installing; it must see the current name and location.
  const latestImport = useRef(runImport);
  latestImport.current = runImport;

  const cancel = () => {
    if (phase === "converting") void client.cancel().catch(() => undefined);
    else if (!busy) onClose();
  };

  const changeLocation = async () => {
    if (busy) return;
    try {
      const chosen = await props.pickLocation();
      if (chosen && work.current.alive) setLocation(chosen);
    } catch (failure) {
      if (work.current.alive) setError(failureText(failure));
    }
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    // The editor and the frame's shortcuts never see keys meant for the dialog.
    event.stopPropagation();
    if (pandocOpen) return;
    if (event.key === "Escape") {
      event.preventDefault();
      if (phase === "done") onClose();
      else cancel();
    } else if (event.key === "Enter" && (mac ? event.metaKey : event.ctrlKey)) {
      event.preventDefault();
      void runImport();
    }
  };

  const kept = phase === "done" && preview ? keptLines(preview) : null;
  return (
    <div className="vask-scrim convert-scrim" onClick={(event) => event.target === event.currentTarget && !busy && !pandocOpen && onClose()}>
      <div
        ref={card}
        className="vask-dialog convert-card import-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="import-title"
        aria-busy={busy}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {kept && preview ? (
          <>
            <h2 id="import-title">Imported {fileName}</h2>
            <p>The project {trimmed} is open. Here is what came across and what didn't.</p>
            <h3 className="import-section">Kept</h3>
            <ul className="import-list import-kept">
              {kept.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>
            {preview.notes.length > 0 ? (
              <>
                <h3 className="import-section">Left out or approximated</h3>
                <ul className="import-list import-notes">
                  {preview.notes.map((note, index) => (
                    <li key={index}>{note}</li>
                  ))}
                </ul>
              </>
            ) : null}
            <div className="vask-dialog-buttons">
              <button ref={doneButton} type="button" className="primary" onClick={onClose}>
                Done
              </button>
            </div>
          </>
        ) : (
          <>
            <h2 id="import-title">Import {kind === "docx" ? "Word document" : "Markdown file"}</h2>
            <div className="import-source" title={source}>
              <DocumentIcon />
              <span>{fileName}</span>
            </div>
            <p>
              Vask converts the {kind === "docx" ? "document" : "file"} with Pandoc into a new project, saves its images in figures and its
              references in refs.bib, and sets it in the Article layout.
            </p>
            <label className="import-field">
              <span>Project name</span>
              <input
                ref={nameField}
                id="import-name"
                type="text"
                value={name}
                disabled={busy}
                spellCheck={false}
                autoComplete="off"
                autoCorrect="off"
                autoCapitalize="off"
                onChange={(event) => setName(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === "Enter" && !event.ctrlKey && !event.metaKey) {
                    event.preventDefault();
                    void runImport();
                  }
                }}
              />
            </label>
            <div className="import-field">
              <span>Location</span>
              <div className="import-location">
                <span className="import-location-path" title={location}>
                  {location ? shortenHome(projectPath(location, trimmed)) : ""}
                </span>
                <button type="button" disabled={busy} onClick={() => void changeLocation()}>
                  Change
                </button>
              </div>
            </div>
            {error ? (
              <p className="vask-dialog-error" role="alert">
                {error}
              </p>
            ) : null}
            <div className="vask-dialog-buttons">
              {busy ? (
                <>
                  <span className="import-status" role="status">
                    {phase === "converting" ? "Converting with Pandoc..." : "Creating the project..."}
                  </span>
                  <span className="vask-dialog-gap" />
                  <button type="button" disabled={phase === "creating"} onClick={cancel}>
                    Cancel
                  </button>
                  <button type="button" className="primary" disabled>
                    Importing...
                  </button>
                </>
              ) : (
                <>
                  <span className="import-hint">
                    <kbd>{mac ? "⌘↵" : "Ctrl+↵"}</kbd> to import
                  </span>
                  <span className="vask-dialog-gap" />
                  <button type="button" onClick={cancel}>
                    Cancel
                  </button>
                  <button type="button" className="primary" disabled={!trimmed || !location} onClick={() => void runImport()}>
                    Import
                  </button>
                </>
              )}
            </div>
          </>
        )}
      </div>
      {pandocOpen ? (
        <Pandoc
          onClose={() => setPandocOpen(false)}
          onInstalled={() => {
            setPandocOpen(false);
            void latestImport.current();
          }}
        />
      ) : null}
    </div>
  );
}
