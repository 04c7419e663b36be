// A quick look at one picture or PDF of the project, with its size, and the buttons to
// reveal it or insert it as a figure.
import { useEffect, useRef, useState } from "react";
import { failureText } from "../bridge";
import { lastComponent } from "../tree/paths";
import { trapFocus } from "../widgets/trapFocus";
import { byteSize, offersInsert, PDF_PAGE_WIDTH, unsupportedText, viewerKind } from "./kinds";
import "../changes/changes.css";
import "./viewer.css";

export interface FileViewerProps {
  path: string;
  read(path: string): Promise<Uint8Array | ArrayBuffer>;
  renderPage(bytes: Uint8Array, width: number): Promise<Blob | null>;
  canInsert: boolean;
  revealLabel: string;
  onInsert(path: string): void;
  onReveal(path: string): void;
  onClose(): void;
}

type Stage = { kind: "loading" } | { kind: "message"; text: string } | { kind: "picture"; url: string; pdf: boolean };

export function FileViewer({ path, read, renderPage, canInsert, revealLabel, onInsert, onReveal, onClose }: FileViewerProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const insert = useRef<HTMLButtonElement>(null);
  const [stage, setStage] = useState<Stage>(() => {
    const kind = viewerKind(path);
    return kind.kind === "unsupported" ? { kind: "message", text: unsupportedText(kind.extension) } : { kind: "loading" };
  });
  const [size, setSize] = useState<number | null>(null);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const name = lastComponent(path);
  const insertable = offersInsert(path);

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (insertable && canInsert ? insert.current : dialog.current)?.focus();
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    return () => {
      trap?.destroy();
      if (before && before.isConnected) before.focus({ preventScroll: true });
    };
    // Focus moves once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const kind = viewerKind(path);
    if (kind.kind === "unsupported") return;
    let live = true;
    let url: string | null = null;
    const show = (blob: Blob, pdf: boolean) => {
      url = URL.createObjectURL(blob);
      setStage({ kind: "picture", url, pdf });
    };
    (async () => {
      let bytes: Uint8Array;
      try {
        const answer = await read(path);
        bytes = answer instanceof Uint8Array ? answer : new Uint8Array(answer);
      } catch (error) {
        if (live) setStage({ kind: "message", text: failureText(error) });
        return;
      }
      if (!live) return;
      setSize(bytes.byteLength);
      if (kind.kind === "picture") {
        show(new Blob([bytes as BlobPart], { type: kind.type }), false);
        return;
      }
      const page = await renderPage(bytes, PDF_PAGE_WIDTH).catch(() => null);
      if (!live) return;
      if (page) show(page, true);
      else setStage({ kind: "message", text: "This PDF couldn't be read." });
    })();
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [path, read, renderPage]);

  const details: string[] = [path];
  if (stage.kind === "picture" && !stage.pdf && natural && natural.width > 0) details.push(`${natural.width} × ${natural.height} px`);
  if (size !== null) details.push(byteSize(size));
  if (stage.kind === "picture" && stage.pdf) details.push("First page");

  return (
    <div className="vask-scrim viewer-scrim" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div
        ref={dialog}
        className="file-viewer"
        role="dialog"
        aria-modal="true"
        aria-label={name}
        tabIndex={-1}
        onKeyDown={(event) => {
          const onButton = document.activeElement instanceof HTMLButtonElement;
          if (event.key === "Escape" || (event.key === " " && !onButton)) {
            event.preventDefault();
            event.stopPropagation();
            onClose();
          }
        }}
      >
        <header className="viewer-header">
          <div className="viewer-titles">
            <h2>{name}</h2>
            <p className="viewer-details">
              {details.map((text, index) => (
                <span key={index}>
                  {index > 0 ? <span className="viewer-separator" aria-hidden="true"> · </span> : null}
                  {text}
                </span>
              ))}
            </p>
          </div>
          <button type="button" className="viewer-close" aria-label="Close" title="Close (Esc)" onClick={onClose}>
            ×
          </button>
        </header>
        <div className={`viewer-stage${stage.kind === "picture" && stage.pdf ? " paper" : ""}`}>
          {stage.kind === "loading" ? <p className="viewer-message">Loading...</p> : null}
          {stage.kind === "message" ? <p className="viewer-message">{stage.text}</p> : null}
          {stage.kind === "picture" ? (
            <img
              src={stage.url}
              alt={name}
              onLoad={(event) => setNatural({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
            />
          ) : null}
        </div>
        <footer className="viewer-footer">
          <button type="button" onClick={() => onReveal(path)}>
            {revealLabel}
          </button>
          {insertable ? (
            <button
              ref={insert}
              type="button"
              className="primary"
              disabled={!canInsert}
              title={canInsert ? undefined : "Open a .tex file first"}
              onClick={() => onInsert(path)}
            >
              Insert as figure
            </button>
          ) : null}
        </footer>
      </div>
    </div>
  );
}
