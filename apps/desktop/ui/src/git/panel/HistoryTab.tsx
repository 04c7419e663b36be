// The commits of the project or of one file, page by page.
import { useEffect, useRef, useState } from "react";
import { toGitError } from "../provider";
import type { SyncStore } from "../store";
import type { GitCommit } from "../types";
import { commitFilesLabel, relativeTime, splitPath } from "./text";

export const HISTORY_PAGE = 40;

export function HistoryTab(props: {
  store: SyncStore;
  filter: string | null;
  active: string | null;
  now: number;
  reset: number;
  unborn: boolean;
  focusFirst: number;
  onFilter(path: string | null): void;
  onOpenCommit(commit: GitCommit): void;
}) {
  const { store, filter } = props;
  const provider = store.provider!;
  const terms = store.terms;
  const [commits, setCommits] = useState<GitCommit[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ended, setEnded] = useState(false);
  const [loading, setLoading] = useState(false);
  const filterRef = useRef(filter);
  filterRef.current = filter;
  const listRef = useRef<HTMLUListElement>(null);
  const focusPending = useRef(0);

  const load = (skip: number, replace: boolean) => {
    const asked = filter;
    setLoading(true);
    provider.history(asked, skip, HISTORY_PAGE).then(
      (page) => {
        if (filterRef.current !== asked) return;
        setError(null);
        setCommits((shown) => (replace || !shown ? page : [...shown, ...page]));
        setEnded(page.length < HISTORY_PAGE);
        setLoading(false);
      },
      (reason: unknown) => {
        if (filterRef.current !== asked) return;
        setError(toGitError(reason).message);
        setLoading(false);
      },
    );
  };

  useEffect(() => {
    setCommits(null);
    setEnded(false);
    load(0, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store.version, filter, props.reset]);

  useEffect(() => {
    focusPending.current = props.focusFirst;
  }, [props.focusFirst]);
  useEffect(() => {
    if (focusPending.current && commits && commits.length > 0) {
      focusPending.current = 0;
      listRef.current?.querySelector("button")?.focus();
    }
  }, [commits]);

  let body;
  if (error) body = <p className="sync-warning">{error}</p>;
  else if (commits === null) body = <p className="sync-note">Loading...</p>;
  else if (commits.length === 0)
    body = (
      <p className="sync-note">
        {props.unborn
          ? `No ${terms.versions} yet. Your first ${terms.version} shows up here.`
          : filter
            ? `No ${terms.versions} changed this file yet.`
            : `No ${terms.versions} yet.`}
      </p>
    );
  else
    body = (
      <>
        <ul className="sync-history" ref={listRef}>
          {commits.map((commit) => (
            <li key={commit.id}>
              <button type="button" onClick={() => props.onOpenCommit(commit)}>
                <span className="sync-commit-summary">{commit.summary || "No description"}</span>
                <span className="sync-commit-line">
                  {commit.author}, {relativeTime(commit.time, props.now)}, {commitFilesLabel(commit.files.length, commit.parents.length > 1)}
                </span>
              </button>
            </li>
          ))}
        </ul>
        {!ended ? (
          <button type="button" disabled={loading} onClick={() => load(commits.length, false)}>
            {loading ? "Loading..." : `Show older ${terms.versions}`}
          </button>
        ) : null}
      </>
    );
  return (
    <div className="sync-history-tab">
      <div className="sync-heading-row">
        <h3>{filter ? "History of this file" : "Project history"}</h3>
        {!filter && props.active ? (
          <button type="button" className="link" onClick={() => props.onFilter(props.active)}>
            Only {splitPath(props.active).name}
          </button>
        ) : null}
      </div>
      {filter ? (
        <p className="sync-filter">
          <span>{filter}</span>
          <button type="button" className="link" onClick={() => props.onFilter(null)}>
            Show all
          </button>
        </p>
      ) : null}
      {body}
    </div>
  );
}
