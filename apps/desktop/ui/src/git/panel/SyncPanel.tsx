// The sync panel: the project's version-control state and every operation on it, drawn
// from the project's SyncStore. Its own state (tab, fields, left-out files) lives while the
// panel is shown; the store outlives it.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type ComponentType, type KeyboardEvent } from "react";
import { mergeVersions } from "../merge/merge";
import type { SyncProvider } from "../provider";
import type { SyncStore } from "../store";
import type { Change, CommitFile, GitCommit, ResolveSide } from "../types";
import { BranchesTab } from "./BranchesTab";
import { ChangesTab } from "./ChangesTab";
import { HistoryTab } from "./HistoryTab";
import { IdentityForm, identityValid, type IdentityFields } from "./IdentityForm";
import { MergeSection, type MergeFile } from "./MergeSection";
import { NoticeArea } from "./NoticeArea";
import { ServerSection } from "./ServerSection";
import { pdfOfRoot, sortChanges, splitPath, syncTabs } from "./text";
import "./panel.css";

export interface SyncPanelHost {
  canOpen(path: string): boolean;
  openFile(path: string): void;
  // What the dialogs do to the project's files; a dialog is drawn only when the host has them.
  discard?(change: Change): Promise<boolean>;
  restore?(commit: GitCommit, file: CommitFile, target: string, deleted: boolean): Promise<string | null>;
  applyMerge?(path: string, text: string, old: string | null): Promise<void>;
  resolveSide?(path: string, side: ResolveSide): Promise<void>;
}

export type SyncDialogHost = Required<SyncPanelHost>;

// The dialogs the panel opens above itself; each is drawn only when its view is provided.
export interface SyncDialogs {
  changes?: ComponentType<{
    provider: SyncProvider;
    changes: readonly Change[];
    excluded: ReadonlySet<string>;
    initial: string;
    busy: boolean;
    host: SyncDialogHost;
    onToggle(path: string, include: boolean): void;
    onClose(): void;
  }>;
  conflict?: ComponentType<{ provider: SyncProvider; path: string; oursName: string; theirsName: string; host: SyncDialogHost; onClose(): void; onDone(): void }>;
  commit?: ComponentType<{ provider: SyncProvider; commit: GitCommit; focus: string | null; currentPath: string | null; host: SyncDialogHost; onClose(): void }>;
}

const dialogHost = (host: SyncPanelHost): SyncDialogHost | null =>
  host.discard && host.restore && host.applyMerge && host.resolveSide ? (host as SyncDialogHost) : null;

export interface SyncPanelProps {
  store: SyncStore;
  root: string | null;
  active: string | null;
  commitKeys: string;
  host: SyncPanelHost;
  dialogs?: SyncDialogs;
  onClose(): void;
}

type Tab = "changes" | "history" | "branches";

export function SyncPanel({ store, root, active, commitKeys, host, dialogs = {}, onClose }: SyncPanelProps) {
  useSyncExternalStore(store.subscribe, () => store.revision);
  const provider = store.provider;
  const status = store.status;
  const terms = store.terms;
  const [tab, setTab] = useState<Tab>("changes");
  const [excluded, setExcluded] = useState<Set<string>>(new Set());
  const [message, setMessage] = useState("");
  const [identity, setIdentity] = useState<IdentityFields>({ name: "", email: "" });
  const [keepPdf, setKeepPdf] = useState(false);
  const [dialog, setDialog] = useState<{ kind: "changes" | "conflict"; path: string } | { kind: "commit"; commit: GitCommit } | null>(null);
  const [filter, setFilter] = useState<string | null>(null);
  const [reset, setReset] = useState(0);
  const [focusFirst, setFocusFirst] = useState(0);
  const [counts, setCounts] = useState<Map<string, number>>(new Map());
  const [now, setNow] = useState(() => Date.now());
  const messageRef = useRef<HTMLTextAreaElement>(null);
  const branchNameRef = useRef<HTMLInputElement>(null);
  const tabRefs = useRef(new Map<Tab, HTMLButtonElement>());
  const startRef = useRef<HTMLButtonElement>(null);
  const focused = useRef(false);
  const pendingFocus = useRef<(() => void) | null>(null);

  useEffect(() => {
    store.setOpen(true);
    const clock = setInterval(() => setNow(Date.now()), 30000);
    return () => {
      clearInterval(clock);
      store.setModal(false);
      store.setOpen(false);
    };
  }, [store]);

  useEffect(() => store.setModal(dialog !== null), [store, dialog]);

  // Fields fill from the recorded identity while both are empty.
  const recorded = status?.identity;
  useEffect(() => {
    if (recorded && identity.name === "" && identity.email === "" && (recorded.name || recorded.email)) {
      setIdentity({ name: recorded.name ?? "", email: recorded.email ?? "" });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [recorded?.name, recorded?.email]);

  const changes = useMemo(() => sortChanges(store.changes), [store.changes]);
  const conflicted = changes.filter((change) => change.kind === "conflicted");
  const conflictKey = conflicted.map((change) => change.path).join("\n");
  useEffect(() => {
    if (!provider || conflictKey === "") return;
    let live = true;
    for (const path of conflictKey.split("\n")) {
      provider.conflict(path).then(
        (conflict) => {
          if (!live) return;
          const both = conflict.ours !== null && conflict.theirs !== null;
          const count = both && (conflict.kind === "text" || conflict.kind === "bothAdded") ? mergeVersions(conflict.base, conflict.ours!, conflict.theirs!).conflicts : -1;
          setCounts((known) => new Map(known).set(path, count));
        },
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [provider, conflictKey]);

  const focusTab = (id: Tab) => setTimeout(() => tabRefs.current.get(id)?.focus(), 0);
  const later = (run: () => void) => {
    pendingFocus.current = run;
  };
  useEffect(() => {
    const run = pendingFocus.current;
    if (run) {
      pendingFocus.current = null;
      run();
    }
  });

  // Requests the frame leaves for the panel.
  const request = store.request;
  useEffect(() => {
    if (!request) return;
    store.setRequest(null);
    focused.current = true;
    if (request.kind === "branches") {
      setTab("branches");
      later(() => branchNameRef.current?.focus());
    } else if (request.kind === "conflict") {
      setTab("changes");
      setDialog({ kind: "conflict", path: request.path });
    } else if (request.kind === "history") {
      setFilter(request.path);
      setReset((n) => n + 1);
      setTab("history");
      setFocusFirst((n) => n + 1);
    } else {
      setTab("changes");
      later(() => messageRef.current?.focus());
    }
  }, [store, request]);

  useEffect(() => {
    if (focused.current || store.state === "loading") return;
    focused.current = true;
    if (store.state === "none") startRef.current?.focus();
    else if (store.state === "ready") tabRefs.current.get(tab)?.focus();
  });

  const header = (
    <header className="sync-header">
      <h2>
        Sync{provider && store.state !== "none" ? <span className="sync-provider"> {provider.name}</span> : null}
      </h2>
      <button type="button" className="icon-button" aria-label="Close sync" title="Close sync" onClick={onClose}>
        ×
      </button>
    </header>
  );

  const notice = store.notice;
  const noticeArea = (hideIdentity: boolean) =>
    notice && !(hideIdentity && notice.kind === "identity") && !(notice.kind === "unresolved" && store.merging) ? (
      <NoticeArea
        notice={notice}
        canOpen={host.canOpen}
        onOpen={host.openFile}
        onCommitFirst={() => {
          store.dismiss();
          setTab("changes");
          later(() => messageRef.current?.focus());
        }}
        onPull={() => void store.pull()}
        onDismiss={() => store.dismiss()}
      />
    ) : null;

  let body;
  if (store.state === "loading" || !provider) body = <p className="sync-note">Looking at the project...</p>;
  else if (store.state === "missing")
    body = (
      <section>
        <h3>{provider.name} isn't available</h3>
        <p>{store.missing}</p>
        <button type="button" onClick={() => void store.refresh()}>
          Check again
        </button>
      </section>
    );
  else if (store.state === "none") {
    const rootPdf = pdfOfRoot(root);
    const askIdentity = provider.capabilities.identity && notice?.kind === "identity";
    const busy = store.busy;
    const start = () => {
      if (busy || (askIdentity && !identityValid(identity))) return;
      void store.init(keepPdf ? null : rootPdf, identityValid(identity) ? { name: identity.name.trim(), email: identity.email.trim() } : null);
    };
    body = (
      <section className="sync-start">
        <h3>{terms.startTitle}</h3>
        <p>{terms.startBody}</p>
        {askIdentity ? (
          <IdentityForm variant="start" providerName={provider.name} version={terms.version} fields={identity} busy={busy !== null} focus onChange={setIdentity} onSubmit={start} />
        ) : null}
        {rootPdf ? (
          <label className="sync-check">
            <input type="checkbox" checked={keepPdf} onChange={(e) => setKeepPdf(e.target.checked)} />
            Keep {splitPath(rootPdf).name} in {provider.name} too
            <span className="sync-note">Usually left out, because Vask builds it again from your files.</span>
          </label>
        ) : null}
        {noticeArea(true)}
        <button ref={startRef} type="button" className="primary" disabled={busy !== null || (askIdentity && !identityValid(identity))} onClick={start}>
          {busy?.kind === "init" ? busy.label : terms.start}
        </button>
        {terms.startHint ? <p className="sync-note">{terms.startHint}</p> : null}
      </section>
    );
  } else if (status) {
    const branch = status.branch;
    const detached = branch.head === null && branch.oid !== null;
    const unborn = branch.oid === null;
    const tabs = syncTabs(provider.capabilities);
    const visibleTab = tabs.some((t) => t.id === tab) ? tab : "changes";
    const mergeFiles: MergeFile[] = [
      ...conflicted.map((change) => ({ path: change.path, resolved: false })),
      ...status.resolved.filter((path) => !conflicted.some((change) => change.path === path)).map((path) => ({ path, resolved: true })),
    ];
    const onTabKey = (event: KeyboardEvent, index: number) => {
      const last = tabs.length - 1;
      const next = event.key === "ArrowRight" ? (index + 1) % tabs.length : event.key === "ArrowLeft" ? (index + last) % tabs.length : event.key === "Home" ? 0 : event.key === "End" ? last : -1;
      if (next < 0) return;
      event.preventDefault();
      const id = tabs[next]!.id;
      setTab(id);
      focusTab(id);
    };
    const openChange = (change: Change) => setDialog({ kind: change.kind === "conflicted" ? "conflict" : "changes", path: change.path });
    body = (
      <>
        {provider.capabilities.remote || provider.capabilities.branches ? (
          <ServerSection
            store={store}
            now={now}
            detached={detached}
            unborn={unborn}
            onBranches={() => {
              setTab("branches");
              later(() => branchNameRef.current?.focus());
            }}
          />
        ) : null}
        {noticeArea(false)}
        {store.merging ? (
          <MergeSection
            store={store}
            files={mergeFiles}
            counts={counts}
            oursName={branch.head ?? "your version"}
            theirsName={status.mergingBranch ?? "the other branch"}
            onResolve={(path) => setDialog({ kind: "conflict", path })}
          />
        ) : status.operation ? (
          <p className="sync-banner" role="status">
            Another program started {status.operation === "rebasing" ? "a rebase" : "an operation"} in this project. Finish or stop it in Terminal, then come back.
          </p>
        ) : null}
        <div role="tablist" aria-label="Sync views" className="sync-tabs">
          {tabs.map((t, index) => (
            <button
              key={t.id}
              ref={(element) => {
                if (element) tabRefs.current.set(t.id, element);
                else tabRefs.current.delete(t.id);
              }}
              type="button"
              role="tab"
              id={`sync-tab-${t.id}`}
              aria-selected={visibleTab === t.id}
              aria-controls={`sync-view-${t.id}`}
              tabIndex={visibleTab === t.id ? 0 : -1}
              onClick={() => setTab(t.id)}
              onKeyDown={(event) => onTabKey(event, index)}
            >
              {t.label}
              {t.id === "changes" && changes.length > 0 ? <span className="sync-count"> {changes.length}</span> : null}
            </button>
          ))}
        </div>
        <div role="tabpanel" id={`sync-view-${visibleTab}`} aria-labelledby={`sync-tab-${visibleTab}`} className="sync-view">
          {visibleTab === "changes" ? (
            <ChangesTab
              store={store}
              changes={changes}
              excluded={excluded}
              message={message}
              identity={identity}
              commitKeys={commitKeys}
              messageRef={messageRef}
              onExclude={setExcluded}
              onMessage={setMessage}
              onIdentity={setIdentity}
              onOpenChange={openChange}
            />
          ) : visibleTab === "history" ? (
            <HistoryTab
              store={store}
              filter={filter}
              active={active}
              now={now}
              reset={reset}
              unborn={unborn}
              focusFirst={focusFirst}
              onFilter={(path) => {
                setFilter(path);
                setReset((n) => n + 1);
              }}
              onOpenCommit={(commit) => setDialog({ kind: "commit", commit })}
            />
          ) : (
            <BranchesTab store={store} now={now} unborn={unborn} detached={detached} nameRef={branchNameRef} />
          )}
        </div>
      </>
    );
  }

  const close = () => setDialog(null);
  const full = dialogHost(host);
  let dialogView = null;
  if (provider && dialog && full) {
    if (dialog.kind === "changes" && dialogs.changes)
      dialogView = (
        <dialogs.changes
          provider={provider}
          changes={changes}
          excluded={excluded}
          initial={dialog.path}
          busy={store.busy !== null}
          host={full}
          onToggle={(path, include) =>
            setExcluded((known) => {
              const next = new Set(known);
              if (include) next.delete(path);
              else next.add(path);
              return next;
            })
          }
          onClose={close}
        />
      );
    else if (dialog.kind === "conflict" && dialogs.conflict)
      dialogView = (
        <dialogs.conflict
          provider={provider}
          path={dialog.path}
          oursName={status?.branch.head ?? "your version"}
          theirsName={status?.mergingBranch ?? "the other branch"}
          host={full}
          onClose={close}
          onDone={() => {
            close();
            void store.refresh();
          }}
        />
      );
    else if (dialog.kind === "commit" && dialogs.commit)
      dialogView = <dialogs.commit provider={provider} commit={dialog.commit} focus={filter} currentPath={filter} host={full} onClose={close} />;
  }
  // A dialog whose view isn't provided would hold the keyboard with nothing on screen.
  useEffect(() => {
    if (dialog && !dialogView) setDialog(null);
  });

  return (
    <div className="sync-panel">
      {header}
      <div className="sync-body">{body}</div>
      {dialogView}
    </div>
  );
}
