// The window's content while no file is open: start a project, open one, or pick a recent one.
import { useRef, useState, type DragEvent } from "react";
import { AppIcon } from "../widgets/AppIcon";
import { projectLocation, projectName } from "./location";
import "./welcome.css";

export interface WelcomeProps {
  recent: readonly string[];
  busy: boolean;
  openingTarget: string | null;
  error: string | null;
  keys: { newProject: string | null; openFolder: string | null };
  onOpen: (path?: string) => void;
  onCreate: () => void;
  onForget: (path: string) => void;
  onImport?: (file: File) => void;
  onGuide?: () => void;
  onDragWindow?: () => void;
}

const hasFiles = (event: DragEvent) => [...event.dataTransfer.types].includes("Files");

export function WelcomeScreen(props: WelcomeProps) {
  const { recent, busy, openingTarget, error, keys, onImport, onGuide } = props;
  const [dragDepth, setDragDepth] = useState(0);
  const depth = useRef(0);
  const accepts = (event: DragEvent) => onImport !== undefined && !busy && hasFiles(event);
  const setDepth = (value: number) => {
    depth.current = Math.max(0, value);
    setDragDepth(depth.current);
  };

  return (
    <div
      className="welcome"
      data-drag-region=""
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) props.onDragWindow?.();
      }}
      onDragEnter={(event) => {
        if (!accepts(event)) return;
        event.preventDefault();
        setDepth(depth.current + 1);
      }}
      onDragLeave={(event) => {
        if (onImport && hasFiles(event)) setDepth(depth.current - 1);
      }}
      onDragOver={(event) => {
        if (!accepts(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
      }}
      onDrop={(event) => {
        if (!onImport || !hasFiles(event)) return;
        event.preventDefault();
        setDepth(0);
        const file = event.dataTransfer.files[0];
        if (!busy && file) onImport(file);
      }}
    >
      <div className="welcome-column">
        <AppIcon size={72} />
        <h1>Start writing</h1>
        <p className="welcome-lede">
          Create a project from a layout preset, or open a folder with your .tex files. Vask builds the file that contains
          \documentclass.{onImport ? " To import a Word or Markdown file, drop it here." : ""}
        </p>
        <div className="welcome-actions">
          <button type="button" className="primary" disabled={busy} onClick={() => props.onCreate()}>
            New project{keys.newProject ? <kbd>{keys.newProject}</kbd> : null}
          </button>
          <button type="button" disabled={busy} onClick={() => props.onOpen()}>
            Open folder{keys.openFolder ? <kbd>{keys.openFolder}</kbd> : null}
          </button>
        </div>
        {onGuide ? (
          <button type="button" className="welcome-guide" disabled={busy} onClick={() => onGuide()}>
            Open the guide
          </button>
        ) : null}
        <p className="welcome-status" role="status" aria-live="polite">
          {openingTarget ? `Opening ${projectName(openingTarget)}...` : ""}
        </p>
        {error ? (
          <p className="welcome-error" role="alert">
            {error}
          </p>
        ) : null}
        {recent.length > 0 ? (
          <section className="welcome-recent" aria-label="Recent">
            <h2>Recent</h2>
            <ul>
              {recent.map((path) => (
                <li key={path}>
                  <button type="button" className="recent-open" disabled={busy} onClick={() => props.onOpen(path)}>
                    <span className="recent-name">{projectName(path)}</span>
                    <span className="recent-location">{projectLocation(path)}</span>
                  </button>
                  <button
                    type="button"
                    className="recent-remove"
                    title="Remove from list"
                    aria-label={`Remove ${projectName(path)} from recent projects`}
                    disabled={busy}
                    onClick={() => props.onForget(path)}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}
      </div>
      {dragDepth > 0 ? <div className="welcome-drop">Drop a Word or Markdown file to import it as a new project</div> : null}
    </div>
  );
}
