// The build's notice about a project's own latexmk rc file: where it is, what it says, and the
// button that trusts exactly those bytes. Until then latexmk never reads it.
import { useState } from "react";
import type { ProjectRc } from "../bridge";

export interface ProjectRcNoticeProps {
  rc: ProjectRc;
  /** Trusts the file by the digest shown; rejects with the native side's message. */
  onTrust: (digest: string) => Promise<void>;
}

export function ProjectRcNotice({ rc, onTrust }: ProjectRcNoticeProps) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (rc.trusted) return null;
  const trust = () => {
    setBusy(true);
    setError(null);
    onTrust(rc.digest).then(
      () => setBusy(false),
      (failure: unknown) => {
        setBusy(false);
        setError(failure instanceof Error ? failure.message : String(failure));
      },
    );
  };
  return (
    <section className="preview-rc-notice" aria-label="This project's latexmkrc">
      <p>
        This project has its own latexmk rc file, <code>{rc.path}</code>. Vask didn't run it: an rc file can run any
        program. Trust it only if you know what it does.
      </p>
      <details>
        <summary>View its text</summary>
        {rc.text === null ? <p>It isn't a regular file Vask can read, so it can't be trusted.</p> : <pre>{rc.text}</pre>}
      </details>
      {rc.text !== null && (
        <button type="button" onClick={trust} disabled={busy}>
          Trust this project's latexmkrc
        </button>
      )}
      {error && <p role="alert">{error}</p>}
    </section>
  );
}
