// The changed files, which of them go into the next commit, and the commit itself.
import type { RefObject } from "react";
import type { SyncStore } from "../store";
import type { Change } from "../types";
import { IdentityForm, identityValid, type IdentityFields } from "./IdentityForm";
import { changeLabel, plural, splitPath, summaryLength } from "./text";

export function summaryHint(message: string): { text: string; warn: boolean } {
  const { length, level } = summaryLength(message);
  if (level === "none") return { text: "The first line is the summary. Add details below it if you like.", warn: false };
  if (level === "ok") return { text: `Summary ${length} of 50 characters.`, warn: false };
  return { text: `The summary is ${length} characters. Shorter summaries are easier to scan later.`, warn: level === "tooLong" };
}

export function ChangesTab(props: {
  store: SyncStore;
  changes: Change[];
  excluded: ReadonlySet<string>;
  message: string;
  identity: IdentityFields;
  commitKeys: string;
  messageRef: RefObject<HTMLTextAreaElement | null>;
  onExclude(excluded: Set<string>): void;
  onMessage(message: string): void;
  onIdentity(fields: IdentityFields): void;
  onOpenChange(change: Change): void;
}) {
  const { store, changes, excluded } = props;
  const provider = store.provider!;
  const terms = store.terms;
  const merging = store.merging;
  const busy = store.busy;
  const included = changes.filter((change) => !excluded.has(change.path));
  const canCommit =
    busy === null &&
    (!provider.capabilities.messages || props.message.trim() !== "") &&
    (included.length > 0 || merging) &&
    (!provider.capabilities.identity || !store.needsIdentity);
  const commit = () => {
    if (!canCommit) return;
    void store.commit(props.message, included.map((change) => change.path)).then((ok) => {
      if (ok) props.onMessage("");
    });
  };
  const toggle = (path: string) => {
    const next = new Set(excluded);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    props.onExclude(next);
  };
  const hint = summaryHint(props.message);
  const allIncluded = excluded.size === 0 || changes.every((change) => !excluded.has(change.path));
  return (
    <div className="sync-changes">
      <div className="sync-heading-row">
        <h3>Changes since the last {terms.version}</h3>
        {changes.length > 1 && !merging ? (
          <button type="button" className="link" onClick={() => props.onExclude(allIncluded ? new Set(changes.map((c) => c.path)) : new Set())}>
            {allIncluded ? "Leave all out" : "Include all"}
          </button>
        ) : null}
      </div>
      {changes.length === 0 ? (
        <p className="sync-note">No changes. When you edit and save files, they show up here.</p>
      ) : (
        <ul className="sync-change-list">
          {changes.map((change) => {
            const { name, folder } = splitPath(change.path);
            const left = !merging && excluded.has(change.path);
            return (
              <li key={change.path} className={left ? "left-out" : undefined} data-path={change.path}>
                <input
                  type="checkbox"
                  checked={merging || !excluded.has(change.path)}
                  disabled={merging}
                  aria-label={`Include ${change.path} in the next ${terms.version}`}
                  onChange={() => toggle(change.path)}
                />
                <button
                  type="button"
                  className="sync-file"
                  title={change.kind === "conflicted" ? `Resolve the conflicts in ${change.path}` : `Show the changes in ${change.path}`}
                  onClick={() => props.onOpenChange(change)}
                >
                  <span className="sync-file-name">{name}</span>
                  {folder ? <span className="sync-file-folder">{folder}</span> : null}
                </button>
                <span className={`sync-tag kind-${change.kind}`}>{changeLabel(change.kind)}</span>
              </li>
            );
          })}
        </ul>
      )}
      {changes.length > 0 && !merging ? (
        <section className="sync-commit" aria-labelledby="sync-commit-heading">
          <h3 id="sync-commit-heading">{terms.save}</h3>
          {provider.capabilities.identity && store.needsIdentity ? (
            <IdentityForm
              variant="commit"
              providerName={provider.name}
              version={terms.version}
              fields={props.identity}
              busy={busy !== null}
              focus={store.notice?.kind === "identity"}
              onChange={props.onIdentity}
              onSubmit={() => {
                if (identityValid(props.identity) && !busy) void store.setIdentity(props.identity.name, props.identity.email);
              }}
            />
          ) : (
            <>
              {provider.capabilities.messages ? (
                <>
                  <textarea
                    ref={props.messageRef}
                    aria-label={`${terms.save} message`}
                    placeholder="Describe what you changed"
                    value={props.message}
                    onChange={(e) => props.onMessage(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                        e.preventDefault();
                        commit();
                      }
                    }}
                  />
                  <p className={hint.warn ? "sync-hint warn" : "sync-hint"}>{hint.text}</p>
                </>
              ) : null}
              <button type="button" className="primary" disabled={!canCommit} onClick={commit}>
                {busy?.kind === "commit" ? busy.label : included.length > 0 ? `${terms.save} ${plural(included.length, "file")}` : terms.save}
                {" "}
                <kbd>{props.commitKeys}</kbd>
              </button>
              <p className="sync-note">{terms.saveHint}</p>
            </>
          )}
        </section>
      ) : null}
    </div>
  );
}
