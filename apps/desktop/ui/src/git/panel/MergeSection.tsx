// A merge in progress: which files still need a choice, the merge message and the way out.
import { useState } from "react";
import type { SyncStore } from "../store";
import { plural, splitPath } from "./text";

export interface MergeFile {
  path: string;
  resolved: boolean;
}

export function conflictStateText(count: number | undefined): string {
  if (count === undefined) return "Conflicts";
  if (count === 0) return "Ready to combine";
  if (count < 0) return "Needs a choice";
  return plural(count, "conflict");
}

export function MergeSection(props: {
  store: SyncStore;
  files: MergeFile[];
  counts: ReadonlyMap<string, number>;
  oursName: string;
  theirsName: string;
  onResolve(path: string): void;
}) {
  const { store, files } = props;
  const status = store.status!;
  const [message, setMessage] = useState("");
  const busy = store.busy;
  const open = files.filter((file) => !file.resolved).length;
  const shown = message === "" ? (status.mergeMessage ?? "") : message;
  const finish = () => {
    if (busy || shown.trim() === "") return;
    void store.commit(shown, store.changes.map((change) => change.path)).then((ok) => {
      if (ok) setMessage("");
    });
  };
  return (
    <section className="sync-merge" aria-labelledby="sync-merge-heading">
      <h3 id="sync-merge-heading">
        Merging {props.theirsName} into {props.oursName}
      </h3>
      {files.length > 0 ? (
        <>
          <p className="sync-note">
            {open > 0
              ? "Both sides changed some of the same lines. Choose what to keep in each file, then finish the merge."
              : "Every conflict is resolved. Check the message and finish the merge."}
          </p>
          <p>
            {files.length - open} of {plural(files.length, "file")} resolved
          </p>
          <ul className="sync-merge-files">
            {files.map((file) => {
              const { name, folder } = splitPath(file.path);
              return (
                <li key={file.path} title={file.path}>
                  <span className="sync-file-name">{name}</span>
                  {folder ? <span className="sync-file-folder">{folder}</span> : null}
                  {file.resolved ? (
                    <span className="sync-tag">Resolved</span>
                  ) : (
                    <>
                      <span className="sync-conflict-state">{conflictStateText(props.counts.get(file.path))}</span>
                      <button type="button" disabled={busy !== null} onClick={() => props.onResolve(file.path)}>
                        Resolve
                      </button>
                    </>
                  )}
                </li>
              );
            })}
          </ul>
        </>
      ) : null}
      {open === 0 ? (
        <>
          <label>
            Merge message
            <textarea
              value={shown}
              onChange={(e) => setMessage(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                  e.preventDefault();
                  finish();
                }
              }}
            />
          </label>
          <button type="button" disabled={busy !== null || shown.trim() === ""} onClick={finish}>
            {busy?.kind === "commit" ? busy.label : "Finish merge"}
          </button>
        </>
      ) : null}
      <button type="button" disabled={busy !== null} onClick={() => void store.abortMerge()}>
        Abort merge
      </button>
      <p className="sync-note">Abort puts every file back the way it was before the merge.</p>
    </section>
  );
}
