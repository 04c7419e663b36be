// The TeX distribution row: what the toolchain found, and how to install what's missing.
import { useEffect, useSyncExternalStore } from "react";
import type { Toolchain } from "../bridge";
import { startTexInstall, texInstallRunner } from "../texinstall";
import { CommandBox } from "../texinstall/CommandBox";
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

interface Props {
  toolchain: Toolchain | null;
  onOpenUrl: (url: string) => void;
  /** Every installation's end, successful or not: the row asks for a fresh report. */
  onInstallFinished: () => void;
}

export function TexRow({ toolchain, onOpenUrl, onInstallFinished }: Props) {
  useSyncExternalStore(texInstallRunner.subscribe, () => texInstallRunner.version);
  useEffect(() => texInstallRunner.onFinished(() => onInstallFinished()), [onInstallFinished]);
  const install = texInstallRunner;

  const tex = toolchain?.texLive ?? null;
  const hint = toolchain?.hint;
  const showBlock = toolchain !== null && hint !== undefined && !(tex && (toolchain.fastBuilds || !toolchain.fastBuildsSupported));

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
        {hint.command ? <CommandBox command={hint.command} copiedFor={1600} /> : null}
        {install.status === "running" ? (
          <p className="install-progress" role="status">
            <span className="spinner" aria-hidden="true" /> {install.line || "Waiting for your password..."}
          </p>
        ) : (
          <>
            {install.status === "failed" ? <p className="settings-error" role="alert">{install.error}</p> : null}
            {hint.installer ? (
              <>
                <button type="button" onClick={() => startTexInstall()}>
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
