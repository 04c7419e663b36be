// Cite from Zotero: looks for Zotero with Better BibTeX, waits for a pick in Zotero's citation
// window, fetches the picked entries' BibTeX, merges the new ones into the bibliography and
// hands the keys back. Results that arrive after the dialog closed change nothing.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { failureText } from "../bridge";
import { trapFocus } from "../widgets/trapFocus";
import { zoteroConnectorApi, type ConnectorStatus, type ZoteroConnectorApi } from "./api";
import { mergeZoteroEntries } from "./cite";
import "./zotero.css";

export const BETTER_BIBTEX_SITE = "https://retorque.re";
const BETTER_BIBTEX_PAGE = `${BETTER_BIBTEX_SITE}/zotero-better-bibtex/installation/`;

type Phase = "probing" | "missing" | "waiting" | "adding" | "error";

export interface CiteResult {
  cite: string[];
  added: string[];
  target: string;
}

export interface CiteFromZoteroDialogProps {
  target: string;
  biblatex: boolean;
  read(path: string): Promise<string>;
  others(): Promise<string>;
  write(path: string, text: string): Promise<void>;
  openUrl(url: string): void;
  onDone(result: CiteResult): void;
  onClose(): void;
  connector?: ZoteroConnectorApi;
  // Brings the editor's window back to the front after the pick.
  focusWindow?: () => Promise<unknown>;
  // Whether the target file exists: a missing one reads as empty, an unreadable one stops.
  exists?: (path: string) => Promise<boolean>;
}

export function CiteFromZoteroDialog(props: CiteFromZoteroDialogProps) {
  const connector = props.connector ?? zoteroConnectorApi;
  const [phase, setPhase] = useState<Phase>("probing");
  const [status, setStatus] = useState<ConnectorStatus>("ready");
  const [message, setMessage] = useState("");
  const alive = useRef(true);
  const phaseRef = useRef<Phase>("probing");
  const dialog = useRef<HTMLDivElement>(null);
  const footer = useRef<HTMLButtonElement>(null);
  const latest = useRef(props);
  latest.current = props;

  const move = (next: Phase) => {
    phaseRef.current = next;
    setPhase(next);
  };
  const failed = (error: unknown) => {
    if (!alive.current) return;
    setMessage(failureText(error));
    move("error");
  };

  const flow = useCallback(async () => {
    const p = latest.current;
    move("probing");
    setMessage("");
    let probed: ConnectorStatus;
    try {
      probed = await connector.probe();
    } catch (error) {
      return failed(error);
    }
    if (!alive.current) return;
    if (probed !== "ready") {
      setStatus(probed);
      return move("missing");
    }
    move("waiting");
    let keys: string[] | null;
    try {
      keys = await connector.pick();
    } catch (error) {
      return failed(error);
    }
    if (!alive.current) return;
    void (p.focusWindow?.() ?? Promise.resolve()).catch(() => undefined);
    if (!keys || keys.length === 0) return p.onClose();
    move("adding");
    try {
      const exported = await connector.export(keys, p.biblatex);
      let current = "";
      try {
        current = await p.read(p.target);
      } catch (error) {
        // Only a file that isn't there counts as empty: an unreadable one would be overwritten.
        if (!p.exists || (await p.exists(p.target))) throw error;
      }
      const others = await p.others();
      const merged = mergeZoteroEntries(current, others, exported, keys);
      if (merged.added.length > 0) await p.write(p.target, merged.text);
      if (!alive.current) return;
      p.onDone({ cite: merged.cite, added: merged.added, target: p.target });
    } catch (error) {
      failed(error);
    }
  }, [connector]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    alive.current = true;
    void flow();
    return () => {
      alive.current = false;
      if (phaseRef.current === "waiting") void connector.cancel().catch(() => undefined);
    };
  }, [flow, connector]);

  useEffect(() => {
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    return () => trap?.destroy();
  }, []);

  // The footer's main button takes the focus whenever the phase waits for the user.
  useEffect(() => {
    if (phase === "adding") return;
    (footer.current ?? dialog.current)?.focus();
  }, [phase]);

  const close = () => {
    if (phaseRef.current === "waiting") void connector.cancel().catch(() => undefined);
    props.onClose();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key === "Escape") {
      event.preventDefault();
      close();
    }
  };

  const busy = phase === "probing" || phase === "adding";
  const progress = phase === "waiting" || phase === "adding";
  let text: string;
  if (phase === "probing") text = "Looking for Zotero...";
  else if (phase === "waiting")
    text = `Pick the references in Zotero's citation window and press Return. Vask cites them at the cursor and adds new ones to ${props.target}.`;
  else if (phase === "adding") text = `Adding the references to ${props.target}...`;
  else if (phase === "missing")
    text =
      status === "notRunning"
        ? "Zotero isn't running. Open Zotero with the Better BibTeX add-on, then try again."
        : "Zotero is running, but Better BibTeX isn't installed. Vask reads citations through that add-on.";
  else text = message;

  return (
    <div className="zotero-cite-layer" onKeyDown={onKeyDown}>
      <div className="zotero-cite-backdrop" onClick={close} />
      <div
        ref={dialog}
        className="zotero-cite-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="zotero-cite-title"
        aria-busy={busy}
        tabIndex={-1}
      >
        <div className="zotero-cite-title">
          <span className="zotero-cite-mark" aria-hidden="true">
            Z
          </span>
          <h2 id="zotero-cite-title">Cite from Zotero</h2>
        </div>
        {phase === "error" ? (
          <p className="zotero-cite-alert" role="alert">
            {text}
          </p>
        ) : (
          <p className="zotero-cite-text" role={phase === "probing" ? "status" : undefined}>
            {text}
          </p>
        )}
        {progress ? (
          <div className="zotero-cite-track" aria-hidden="true">
            <div className="zotero-cite-bar" />
          </div>
        ) : null}
        <div className="zotero-cite-footer">
          {phase === "missing" ? (
            <button type="button" className="zotero-cite-link" onClick={() => props.openUrl(BETTER_BIBTEX_PAGE)}>
              Get Better BibTeX
            </button>
          ) : null}
          <span className="zotero-cite-gap" />
          {phase === "missing" || phase === "error" ? (
            <>
              <button type="button" onClick={props.onClose}>
                Close
              </button>
              <button type="button" ref={footer} className="primary" onClick={() => void flow()}>
                Try again
              </button>
            </>
          ) : (
            <button type="button" ref={phase === "adding" ? undefined : footer} disabled={phase === "adding"} onClick={close}>
              Cancel
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
