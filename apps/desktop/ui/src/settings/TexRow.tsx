// The TeX distribution row: what the toolchain found, and how to install what's missing.
import { useEffect, useRef, useState } from "react";
import { failureText, texInstallCommands, type Toolchain } from "../bridge";
import { Row } from "./controls";

export function texHint(toolchain: Toolchain | null): string {
  if (!toolchain) return "Checking...";
  const tex = toolchain.texLive;
  if (tex) {
    const engines = [
      tex.pdflatex ? "pdfLaTeX" : null,
      tex.xelatex ? "XeLaTeX" : null,
      tex.lualatex ? "LuaLaTeX" : null,
    ].filter(Boolean);
    let text = `${tex.name} in ${tex.binDir}, with ${engines.join(", ")}. `;
    if (toolchain.fastBuildsSupported) text += toolchain.fastBuilds ? "Fast builds are on." : "Fast builds need a few more packages.";
    return text;
  }
  if (toolchain.tectonic) return "Vask builds with its bundled Tectonic, which downloads packages on first use.";
  return "No TeX distribution found.";
}

type Install = { status: "idle" } | { status: "running"; line: string | null } | { status: "failed"; error: string } | { status: "done" };

interface Props {
  toolchain: Toolchain | null;
  onOpenUrl: (url: string) => void;
  onInstalled: () => void;
}

export function TexRow({ toolchain, onOpenUrl, onInstalled }: Props) {
  const [install, setInstall] = useState<Install>({ status: "idle" });
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (copyTimer.current) clearTimeout(copyTimer.current);
  }, []);

  const tex = toolchain?.texLive ?? null;
  const hint = toolchain?.hint;
  const showBlock = toolchain !== null && hint !== undefined && !(tex && (toolchain.fastBuilds || !toolchain.fastBuildsSupported));

  const runInstall = () => {
    setInstall({ status: "running", line: null });
    texInstallCommands
      .install((line) => setInstall({ status: "running", line }))
      .then(() => {
        setInstall({ status: "done" });
        onInstalled();
      })
      .catch((error: unknown) => setInstall({ status: "failed", error: failureText(error) }));
  };

  const copy = (command: string) => {
    void navigator.clipboard?.writeText(command).then(() => {
      setCopied(true);
      if (copyTimer.current) clearTimeout(copyTimer.current);
      copyTimer.current = setTimeout(() => setCopied(false), 1600);
    });
  };

  let block = null;
  if (install.status === "done" && toolchain && tex && (toolchain.fastBuilds || !toolchain.fastBuildsSupported)) {
    block = (
      <p className="settings-note">
        {`${tex.name || "TeX"} is installed.`}
        {toolchain.fastBuildsSupported ? " Fast builds are on." : ""}
      </p>
    );
  } else if (showBlock && hint && toolchain) {
    const distribution = hint.distribution;
    const fast = toolchain.fastBuildsSupported;
    const title = fast ? (tex ? "Turn on fast builds" : `Install ${distribution} for fast builds`) : `Install ${distribution}`;
    const text = fast
      ? `With ${distribution}, Vask keeps your preamble compiled and an engine warm, so the PDF updates moments after you stop typing.`
      : `With ${distribution}, Vask builds with a full TeX distribution, and missing packages install the first time a document needs them.` +
        (hint.requires ? ` Install ${hint.requires.name} as well, because ${distribution} needs it to run latexmk.` : "");
    block = (
      <div className="install-block">
        <div className="install-title">{title}</div>
        <p>{text}</p>
        {hint.command ? (
          <div className="code-box">
            <code>{hint.command}</code>
            <button type="button" onClick={() => copy(hint.command as string)}>
              {copied ? "Copied" : "Copy"}
            </button>
          </div>
        ) : null}
        {install.status === "running" ? (
          <p className="install-progress" role="status">
            <span className="spinner" aria-hidden="true" /> {install.line ?? "Waiting for your password..."}
          </p>
        ) : (
          <>
            {install.status === "failed" ? <p className="settings-error" role="alert">{install.error}</p> : null}
            {hint.installer ? (
              <>
                <button type="button" onClick={runInstall}>
                  {install.status === "failed" ? "Try again" : `Install ${distribution}`}
                </button>
                <p className="settings-hint">Downloads about 1 to 2 GB. Your system asks for your password first.</p>
              </>
            ) : (
              <>
                <button type="button" onClick={() => onOpenUrl(hint.url)}>{`Open the ${distribution} download page`}</button>
                {hint.requires ? (
                  <button type="button" onClick={() => onOpenUrl((hint.requires as { url: string }).url)}>
                    {`Open the ${hint.requires.name} download page`}
                  </button>
                ) : null}
                {hint.command ? <p className="settings-hint">Or run the command above in a terminal.</p> : null}
              </>
            )}
          </>
        )}
      </div>
    );
  }

  return (
    <>
      <Row id="tex" label="TeX distribution" hint={texHint(toolchain)}>
        {tex ? <span className="badge">{toolchain?.biber ? "Biber works" : "Biber unavailable"}</span> : null}
      </Row>
      {block}
    </>
  );
}
