// The branches: a new one, the local ones with switch and merge, and those only on the server.
import { useState, type RefObject } from "react";
import type { SyncStore } from "../store";
import type { GitBranch } from "../types";
import { relativeTime } from "./text";

function branchLine(branch: GitBranch, now: number): string {
  let line = branch.summary || "No commits";
  if (branch.time) line += `, ${relativeTime(branch.time, now)}`;
  if (branch.remote !== null) return line;
  if (branch.gone) return `${line}, removed from the server`;
  const counts = [branch.ahead ? `${branch.ahead} to push` : "", branch.behind ? `${branch.behind} to pull` : ""].filter(Boolean);
  return counts.length > 0 ? `${line}, ${counts.join(", ")}` : line;
}

export function BranchesTab(props: { store: SyncStore; now: number; unborn: boolean; detached: boolean; nameRef: RefObject<HTMLInputElement | null> }) {
  const { store, now } = props;
  const status = store.status!;
  const busy = store.busy;
  const merging = store.merging;
  const head = status.branch.head;
  const [name, setName] = useState("");
  const [confirming, setConfirming] = useState<string | null>(null);
  const local = store.branches.filter((branch) => branch.remote === null);
  const remote = store.branches.filter((branch) => branch.remote !== null);
  const create = () => {
    if (name.trim() === "" || busy || props.unborn) return;
    void store.createBranch(name).then((ok) => {
      if (ok) setName("");
    });
  };
  return (
    <div className="sync-branches">
      <label>
        New branch
        <input
          ref={props.nameRef}
          value={name}
          placeholder="for example review-chapter-2"
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && name.trim() !== "") {
              e.preventDefault();
              create();
            }
          }}
        />
      </label>
      <button type="button" disabled={name.trim() === "" || busy !== null || props.unborn} onClick={create}>
        Create
      </button>
      <p className="sync-note">
        {props.unborn
          ? "Commit once before you create branches."
          : "A branch is a separate line of work. Try an idea there without touching your main version. Your uncommitted changes come along."}
      </p>
      <h3>Branches</h3>
      {local.length === 0 ? (
        <p className="sync-note">{props.unborn ? `You're on ${head ?? "main"}. It appears here after the first commit.` : "No branches."}</p>
      ) : (
        <ul className="sync-branch-list">
          {local.map((branch) => (
            <li key={branch.name}>
              <span className="sync-branch-name">{branch.name}</span>
              {branch.current ? <span className="sync-tag">Current</span> : null}
              <span className="sync-branch-detail">{branchLine(branch, now)}</span>
              {!branch.current ? (
                <span className="sync-branch-actions">
                  <button type="button" disabled={busy !== null || merging} onClick={() => void store.switchBranch(branch)}>
                    Switch
                  </button>
                  <button type="button" disabled={busy !== null || merging || props.detached} onClick={() => setConfirming(branch.name)}>
                    Merge...
                  </button>
                </span>
              ) : null}
              {confirming === branch.name ? (
                <div className="sync-confirm" role="group">
                  <p>
                    Bring the commits of {branch.name} into {head}? If both changed the same lines, Vask shows you where.
                  </p>
                  <button type="button" onClick={() => setConfirming(null)}>
                    Cancel
                  </button>
                  <button
                    type="button"
                    onClick={() => {
                      setConfirming(null);
                      void store.merge(branch.name);
                    }}
                  >
                    Merge
                  </button>
                </div>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      <p className="sync-note">Switching shows the files of another branch in the editor. Merging brings another branch's commits into the one you're on.</p>
      {remote.length > 0 ? (
        <>
          <h3>Only on the server</h3>
          <ul className="sync-branch-list">
            {remote.map((branch) => (
              <li key={`${branch.remote}/${branch.name}`}>
                <span className="sync-branch-name">{branch.name}</span>
                <span className="sync-branch-detail">{branchLine(branch, now)}</span>
                <button type="button" disabled={busy !== null || merging} onClick={() => void store.switchBranch(branch)}>
                  Switch
                </button>
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </div>
  );
}
