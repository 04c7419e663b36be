// The sync button in a research view's header and its popover: whether the space syncs with
// Zotero, when it last did and what went wrong, with the switch, "Sync now", reconnecting and
// creating a deleted collection again.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { currentWindow, emitTo, failureText } from "../bridge";
import { focusMainWindow, WINDOW_EVENTS } from "../app/windowBridge";
import { focusableIn } from "../widgets/trapFocus";
import { zoteroAccount, type ZoteroAccount } from "../settings/zoteroAccount";
import type { LibraryRef } from "./api";
import { defaultLibrary, lastSyncText, libraryLabel, type ZoteroSyncStore } from "./syncStore";
import "./zotero.css";

// From another window, the main window comes forward first; Settings opens there.
export async function openSettingsSection(section: string): Promise<void> {
  let label = "main";
  try {
    label = currentWindow.label;
  } catch {
    // No shell: the page is the main window.
  }
  if (label !== "main") await focusMainWindow().catch(() => undefined);
  await emitTo("main", WINDOW_EVENTS.settings, { section }).catch(() => undefined);
}

export interface ZoteroSyncControlProps {
  zotero: ZoteroSyncStore;
  now: number;
  name: string;
  preferredLibrary?: () => LibraryRef | null;
  account?: ZoteroAccount;
  openSettings?: (section: string) => void;
}

function SyncMark() {
  return (
    <svg className="zotero-sync-mark" viewBox="0 0 15 15" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4">
      <path d="M12.5 6A5 5 0 0 0 3.3 4.2M2.5 9a5 5 0 0 0 9.2 1.8" strokeLinecap="round" />
      <path d="M3 1.8v2.6h2.6M12 13.2v-2.6H9.4" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function ZoteroSyncControl(props: ZoteroSyncControlProps) {
  const store = props.zotero;
  const accounts = props.account ?? zoteroAccount();
  useSyncExternalStore(store.subscribe, () => store.version);
  const { account } = useSyncExternalStore(accounts.subscribe, () => accounts.state);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const [id] = useState(() => `zotero-${Math.random().toString(36).slice(2, 9).padEnd(7, "0")}`);
  const openSettings = props.openSettings ?? ((section: string) => void openSettingsSection(section));

  const { link, status, failure } = store;
  const refused = failure?.kind === "auth";
  const lastText = lastSyncText(store.lastSynced, props.now);
  const chosen = link ? null : defaultLibrary(account, props.preferredLibrary?.() ?? null);
  const libraryName = link ? libraryLabel(account, link.library) : chosen ? libraryLabel(account, chosen.ref) : null;
  const collectionPath = `Vask / ${props.name}`;

  let label: string | null;
  if (status === "off") label = null;
  else if (status === "error") label = refused ? "Reconnect Zotero" : failure?.kind === "collectionMissing" ? "Collection deleted" : "Sync failed";
  else if (status === "offline") label = "Offline";
  else if (status === "waiting") label = "Sync paused";
  else if (status === "syncing" && store.lastSynced === null) label = "Syncing";
  else label = lastText;

  let statusText: string;
  if (store.syncing) statusText = "Syncing with Zotero...";
  else if (status === "offline") statusText = "Offline. Vask syncs again when you're back online.";
  else if (status === "waiting") statusText = failure?.message || "Zotero asked Vask to wait.";
  else statusText = lastText;

  let hint: string;
  if (!account && !link) hint = "Connect a Zotero account in Settings first.";
  else if (link) hint = `These cards stay in ${collectionPath} in ${libraryName}. Turning it off leaves everything in Zotero as it is.`;
  else if (libraryName) hint = `Keeps these cards in ${collectionPath} in ${libraryName}, and brings changes made in Zotero back here.`;
  else hint = "Your Zotero key can't write to any library. Create a key with write access in Settings.";

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };
  const toSettings = () => {
    close(false);
    openSettings("zotero");
  };

  useLayoutEffect(() => {
    if (!open || !trigger.current) return;
    const box = trigger.current.getBoundingClientRect();
    setPlace({ top: box.bottom + 8, right: Math.max(8, window.innerWidth - box.right) });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    setError(null);
    requestAnimationFrame(() => {
      const first = popover.current ? focusableIn(popover.current).find((element) => !(element as HTMLButtonElement).disabled) : null;
      first?.focus();
    });
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!popover.current?.contains(target) && !trigger.current?.contains(target)) close(false);
    };
    const onAway = () => close(false);
    document.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("resize", onAway);
    window.addEventListener("blur", onAway);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("resize", onAway);
      window.removeEventListener("blur", onAway);
    };
  }, [open]);

  const act = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  const toggle = () => {
    if (!link && !account) return toSettings();
    if (link) return void act(() => store.disable());
    void act(async () => {
      const failure = await store.enable();
      if (failure) setError(failure.message);
    });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    } else if (event.key === "Tab" && popover.current) {
      const items = focusableIn(popover.current).filter((element) => !(element as HTMLButtonElement).disabled);
      if (items.length === 0) return;
      const index = items.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (index <= 0 ? items.length - 1 : index - 1) : index === items.length - 1 ? 0 : index + 1;
      event.preventDefault();
      items[next]!.focus();
    }
  };

  const switchDisabled = busy || (!link && account !== null && !chosen);
  const alertKind = failure && ["auth", "other", "collectionMissing"].includes(failure.kind) ? failure.kind : null;

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className="zotero-sync-trigger"
        data-status={status}
        aria-label={label ? `Zotero sync: ${label}` : "Zotero sync"}
        title={label ? `Zotero: ${label}` : "Sync with Zotero"}
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        onClick={() => (open ? close(true) : setOpen(true))}
      >
        <SyncMark />
        {label ? <span className="zotero-sync-label">{label}</span> : null}
      </button>
      {open
        ? createPortal(
            <div
              ref={popover}
              id={id}
              className="zotero-sync-popover"
              role="dialog"
              aria-label="Zotero sync"
              style={place ? { top: place.top, right: place.right } : { visibility: "hidden" }}
              onKeyDown={onKeyDown}
            >
              <div className="zotero-sync-row">
                <span id={`${id}-switch`}>Sync with Zotero</span>
                <button
                  type="button"
                  role="switch"
                  className="zotero-sync-switch"
                  aria-checked={link !== null}
                  aria-labelledby={`${id}-switch`}
                  disabled={switchDisabled}
                  onClick={toggle}
                />
              </div>
              <p className="zotero-sync-hint">{hint}</p>
              {link ? (
                <div className="zotero-sync-status">
                  {store.syncing ? <span className="zotero-sync-spinner" aria-hidden="true" /> : null}
                  <span>{statusText}</span>
                  <button
                    type="button"
                    disabled={store.syncing || busy || refused || failure?.kind === "collectionMissing"}
                    onClick={() => void store.syncNow()}
                  >
                    Sync now
                  </button>
                </div>
              ) : null}
              {alertKind ? (
                <p className="zotero-sync-alert" role="alert">
                  {alertKind === "collectionMissing" ? "The Zotero collection for these cards was deleted." : failure!.message}
                  {alertKind === "auth" ? (
                    <button type="button" className="link" onClick={toSettings}>
                      Reconnect
                    </button>
                  ) : null}
                  {alertKind === "collectionMissing" ? (
                    <button
                      type="button"
                      disabled={busy}
                      onClick={() =>
                        void act(async () => {
                          const failure = await store.relink();
                          if (failure) setError(failure.message);
                        })
                      }
                    >
                      Create it again
                    </button>
                  ) : null}
                </p>
              ) : error ? (
                <p className="zotero-sync-alert" role="alert">
                  {error}
                </p>
              ) : null}
              <div className="zotero-sync-footer">
                {!account && !link ? (
                  <button type="button" onClick={toSettings}>
                    Open Zotero settings
                  </button>
                ) : (
                  <button type="button" className="link" onClick={toSettings}>
                    Zotero settings
                  </button>
                )}
              </div>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
