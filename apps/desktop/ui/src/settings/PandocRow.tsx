// The Pandoc row: which copy is installed, with removal of the program's own copy.
import { useEffect, useState } from "react";
import { failureText, pandocCommands, type PandocStatus } from "../bridge";
import { Row } from "./controls";

export function pandocHint(status: PandocStatus | null): string {
  if (!status) return "Checking...";
  const installed = status.installed;
  if (installed?.origin === "vask") return `Pandoc ${installed.version}, downloaded by Vask. Used for Pandoc templates.`;
  if (installed) return `Pandoc ${installed.version} in ${installed.path}. Used for Pandoc templates.`;
  if (typeof status.downloadBytes === "number") {
    return `Not installed. Pandoc templates need it, a download of about ${Math.round(status.downloadBytes / 1_000_000)} MB.`;
  }
  return "Not installed. Pandoc templates need it.";
}

export function PandocRow({ onInstall }: { onInstall?: (done: (status: PandocStatus) => void) => void }) {
  const [status, setStatus] = useState<PandocStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState(false);

  useEffect(() => {
    let alive = true;
    pandocCommands
      .status()
      .then((answer) => alive && setStatus(answer))
      .catch((failure: unknown) => alive && setError(failureText(failure)));
    return () => {
      alive = false;
    };
  }, []);

  const remove = () => {
    setRemoving(true);
    setError(null);
    pandocCommands
      .remove()
      .then(setStatus)
      .catch((failure: unknown) => setError(failureText(failure)))
      .finally(() => setRemoving(false));
  };

  return (
    <Row id="pandoc" label="Pandoc" hint={error ?? pandocHint(status)}>
      {status?.installed?.origin === "vask" ? (
        <button type="button" disabled={removing} onClick={remove}>
          {removing ? "Removing..." : "Remove"}
        </button>
      ) : null}
      {status && !status.installed && typeof status.downloadBytes === "number" && onInstall ? (
        <button type="button" onClick={() => onInstall(setStatus)}>
          Install...
        </button>
      ) : null}
    </Row>
  );
}
