// The branch line and the state of the server: progress of a running sync, publishing,
// connecting a server, or how far the branch and its upstream have moved apart.
import { useState } from "react";
import type { SyncStore } from "../store";
import { relativeTime, upstreamSummary } from "./text";

export function ServerSection(props: { store: SyncStore; now: number; detached: boolean; unborn: boolean; onBranches(): void }) {
  const { store, now } = props;
  const status = store.status!;
  const provider = store.provider!;
  const terms = store.terms;
  const busy = store.busy;
  const branch = status.branch;
  const [address, setAddress] = useState("");
  const connect = () => {
    void store.addRemote(address).then((ok) => {
      if (ok) setAddress("");
    });
  };
  let body;
  if (busy && (busy.kind === "pull" || busy.kind === "push" || busy.kind === "publish")) {
    const progress = busy.progress;
    const text = `${busy.label}${progress ? ` ${progress.phase}` : ""}${progress && progress.percent !== null ? `, ${progress.percent}%` : ""}`;
    body = (
      <div className="sync-progress">
        <p>{text}</p>
        <div
          className={progress?.percent != null ? "sync-bar" : "sync-bar sliding"}
          role="progressbar"
          aria-label={busy.label}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={progress?.percent ?? undefined}
        >
          <span style={progress?.percent != null ? { width: `${progress.percent}%` } : undefined} />
        </div>
        <button type="button" onClick={() => void store.cancel()}>
          Cancel
        </button>
      </div>
    );
  } else if (props.detached) {
    body = (
      <p className="sync-note">
        You're looking at an older {terms.version}, not a {terms.branch}. Create a {terms.branch} to keep working from here, or switch back to one.
      </p>
    );
  } else if (!provider.capabilities.remote) {
    body = <p>Only on this computer</p>;
  } else if (status.remotes.length === 0) {
    body = (
      <div className="sync-connect">
        <p>Only on this computer</p>
        <label>
          Share it by adding a server address
          <input
            value={address}
            placeholder="https://github.com/you/paper.git"
            onChange={(e) => setAddress(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                connect();
              }
            }}
          />
        </label>
        <button type="button" disabled={address.trim() === "" || busy !== null} onClick={connect}>
          Connect
        </button>
        <p className="sync-note">Create an empty repository on GitHub or GitLab first, then paste its address here.</p>
      </div>
    );
  } else if (!branch.upstream) {
    const remote = status.remotes.includes("origin") ? "origin" : status.remotes[0];
    body = (
      <div>
        <p>This {terms.branch} isn't on the server yet.</p>
        <button type="button" disabled={busy !== null || props.unborn} onClick={() => void store.push(true)}>
          {terms.publish}
        </button>
        <p className="sync-note">
          This sends the {terms.branch} and its {terms.versions} to {remote}, so co-authors can see it.
        </p>
      </div>
    );
  } else {
    const merging = store.merging;
    body = (
      <div>
        <p>
          {upstreamSummary(branch)}
          {store.lastFetch !== null ? `, checked ${relativeTime(store.lastFetch, now).toLowerCase()}` : ""}
        </p>
        <div className="sync-buttons">
          <button type="button" className={branch.behind > 0 ? "emphasis" : undefined} disabled={busy !== null || merging} onClick={() => void store.pull()}>
            {terms.pull}
            {branch.behind > 0 ? ` ${branch.behind}` : ""}
          </button>
          <button
            type="button"
            className={branch.ahead > 0 ? "emphasis" : undefined}
            disabled={busy !== null || merging || branch.ahead === 0}
            onClick={() => void store.push(false)}
          >
            {terms.push}
            {branch.ahead > 0 ? ` ${branch.ahead}` : ""}
          </button>
        </div>
        <p className="sync-note">{terms.syncHint}</p>
        {store.fetchError ? <p className="sync-warning">Couldn't check the server. {store.fetchError.message}</p> : null}
      </div>
    );
  }
  return (
    <section className="sync-server">
      <div className="sync-branch-line">
        <span className="sync-branch-icon" aria-hidden="true" />
        <span title={branch.head ?? undefined}>{props.detached ? "Older version" : branch.head}</span>
        {provider.capabilities.branches ? (
          <button type="button" className="link" onClick={props.onBranches}>
            Branches
          </button>
        ) : null}
      </div>
      {body}
    </section>
  );
}
