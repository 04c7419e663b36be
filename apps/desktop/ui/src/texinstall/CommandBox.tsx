// A command to type in a terminal, with a button that copies it; "Copied" shows only after
// the clipboard took it.
import { useEffect, useRef, useState } from "react";

export function CommandBox({ command, copiedFor = 1500 }: { command: string; copiedFor?: number }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = () => {
    const clipboard = navigator.clipboard;
    if (!clipboard) return;
    clipboard.writeText(command).then(
      () => {
        setCopied(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), copiedFor);
      },
      () => undefined,
    );
  };
  return (
    <div className="code-box">
      <code>{command}</code>
      <button type="button" onClick={copy}>
        {copied ? "Copied" : "Copy"}
      </button>
    </div>
  );
}
