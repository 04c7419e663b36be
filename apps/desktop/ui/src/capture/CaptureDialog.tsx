// "Add to research": what is about to be kept, with a way to leave items out and add a note.
import { useEffect, useRef, useState } from "react";
import { hostOf, tintFor } from "../research/cards/words";
import { trapFocus } from "../widgets/trapFocus";
import { formatBytes, LARGE_FILE_BYTES, type CaptureItem } from "./links";
import { shownText } from "../widgets/shownText";
import "./capture.css";

export interface CaptureDialogProps {
  items: CaptureItem[];
  project: string | null;
  autoFetch: boolean;
  submitKeys: string;
  busy: boolean;
  error: string | null;
  loadImage(item: Extract<CaptureItem, { type: "image" }>): string | null;
  onKeep(items: CaptureItem[], note: string): void;
  onOpenProject?: () => void;
  onClose(): void;
}

function itemLabel(item: CaptureItem): string {
  if (item.type === "link") return item.url;
  if (item.type === "text") return "the text snippet";
  return item.name;
}

function extensionBadge(name: string): string {
  const match = /\.([^./]+)$/.exec(name);
  return match ? match[1]!.toUpperCase() : "File";
}

function ImagePreview({ item, loadImage }: { item: Extract<CaptureItem, { type: "image" }>; loadImage: CaptureDialogProps["loadImage"] }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const address = loadImage(item);
    setUrl(address);
    return () => {
      if (address) URL.revokeObjectURL(address);
    };
  }, [item, loadImage]);
  return url ? <img className="capture-image" src={url} alt="" /> : <div className="capture-image capture-placeholder">Image</div>;
}

function ItemRow({ item, autoFetch, loadImage }: { item: CaptureItem; autoFetch: boolean; loadImage: CaptureDialogProps["loadImage"] }) {
  switch (item.type) {
    case "link": {
      const site = hostOf(item.url) ?? "Link";
      return (
        <div className="capture-body">
          <div className={`capture-site tint-${tintFor(site)}`}>
            {site}
          </div>
          <div className="capture-address">{item.url}</div>
          <div className="capture-hint">
            {autoFetch ? "Vask fetches the title, a preview image and a readable copy of the page." : "Link previews are off. You can fetch one later from the card."}
          </div>
        </div>
      );
    }
    case "text":
      return (
        <div className="capture-body">
          <div className="capture-kind">Text snippet</div>
          <div className="capture-text">{shownText(item.text)}</div>
        </div>
      );
    case "image":
      return (
        <div className="capture-body capture-row-image">
          <ImagePreview item={item} loadImage={loadImage} />
          <div>
            <div className="capture-kind">Image from the clipboard</div>
            <div className="capture-hint">
              {`${item.width} × ${item.height} pixels`}
              {item.size > 0 ? `, ${formatBytes(item.size)}` : ""}
            </div>
          </div>
        </div>
      );
    default: {
      const large = item.size > LARGE_FILE_BYTES;
      return (
        <div className="capture-body capture-row-file">
          <span className="capture-badge">{extensionBadge(item.name)}</span>
          <div>
            <div className="capture-name">{item.name}</div>
            <div className={large ? "capture-hint capture-warning" : "capture-hint"}>
              {formatBytes(item.size)}
              {large ? ". Large files make every copy of the project bigger, so Vask asks before copying." : ""}
            </div>
          </div>
        </div>
      );
    }
  }
}

export function CaptureDialog(props: CaptureDialogProps) {
  const { project, busy, error, autoFetch, submitKeys, loadImage, onClose } = props;
  const [items, setItems] = useState(props.items);
  const [note, setNote] = useState("");
  const dialog = useRef<HTMLDivElement>(null);
  const noteField = useRef<HTMLTextAreaElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => setItems(props.items), [props.items]);
  useEffect(() => {
    if (!dialog.current) return;
    const trap = trapFocus(dialog.current);
    (project ? noteField.current : closeButton.current)?.focus();
    return () => trap.destroy();
  }, [project]);

  const canKeep = project !== null && !busy && (items.length > 0 || note.trim() !== "");
  const keep = () => {
    if (canKeep) props.onKeep(items, note);
  };
  const links = items.filter((item) => item.type === "link").length;

  return (
    <div className="vask-scrim capture-scrim" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div
        ref={dialog}
        className="vask-dialog capture-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="capture-title"
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            onClose();
          } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            event.stopPropagation();
            keep();
          }
        }}
      >
        <h2 id="capture-title">Add to research</h2>
        {project === null ? (
          <>
            <p>Open a project to keep things in its research space. Each project has its own.</p>
            <div className="vask-dialog-buttons">
              {props.onOpenProject ? (
                <button type="button" onClick={props.onOpenProject}>
                  Open Project...
                </button>
              ) : null}
              <button ref={closeButton} type="button" className="primary" onClick={onClose}>
                Close
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="capture-space">{project}</p>
            {items.length > 0 ? (
              <ul className="capture-items" aria-label="What Vask keeps">
                {items.map((item, index) => (
                  <li key={index} className="capture-item">
                    <ItemRow item={item} autoFetch={autoFetch} loadImage={loadImage} />
                    <button
                      type="button"
                      className="capture-leave"
                      aria-label={`Leave out ${itemLabel(item)}`}
                      onClick={() => {
                        setItems(items.filter((other) => other !== item));
                        noteField.current?.focus();
                      }}
                    >
                      Leave out
                    </button>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="capture-empty">The clipboard is empty. Write a note and Vask keeps it as a card.</p>
            )}
            <label className="capture-note">
              <span>{items.length > 0 ? "Your note" : "Note"}</span>
              <textarea
                ref={noteField}
                rows={3}
                value={note}
                placeholder={items.length > 0 ? "Optional. Why you kept it, or where it fits." : "Write anything"}
                onChange={(event) => setNote(event.target.value)}
              />
            </label>
            {error ? (
              <p className="capture-error" role="alert">
                {error}
              </p>
            ) : null}
            <div className="vask-dialog-buttons">
              {links > 1 ? <span className="capture-count">{`${links} links`}</span> : null}
              <button type="button" onClick={onClose}>
                Cancel
              </button>
              <button type="button" className="primary" disabled={!canKeep} onClick={keep}>
                {busy ? "Keeping..." : "Keep"} <kbd>{submitKeys}</kbd>
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
