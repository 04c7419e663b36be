// The store's notice: the outcome or failure of the last operation, with its follow-ups.
import type { SyncNotice } from "../store";

export function NoticeArea(props: {
  notice: SyncNotice;
  canOpen(path: string): boolean;
  onOpen(path: string): void;
  onCommitFirst(): void;
  onPull(): void;
  onDismiss(): void;
}) {
  const { notice } = props;
  return (
    <div className={`sync-notice tone-${notice.tone}`} role={notice.tone === "error" ? "alert" : "status"}>
      <p>{notice.text}</p>
      {notice.kind === "unresolved" && notice.files.length > 0 ? (
        <ul className="sync-notice-files">
          {notice.files.map((path) => (
            <li key={path}>
              {props.canOpen(path) ? (
                <button type="button" className="link" onClick={() => props.onOpen(path)}>
                  {path}
                </button>
              ) : (
                path
              )}
            </li>
          ))}
        </ul>
      ) : null}
      <div className="sync-notice-actions">
        {notice.kind === "wouldOverwrite" ? (
          <button type="button" className="link" onClick={props.onCommitFirst}>
            Commit first
          </button>
        ) : null}
        {notice.kind === "rejected" ? (
          <button type="button" className="link" onClick={props.onPull}>
            Pull now
          </button>
        ) : null}
        <button type="button" className="link" onClick={props.onDismiss}>
          Dismiss
        </button>
      </div>
    </div>
  );
}
