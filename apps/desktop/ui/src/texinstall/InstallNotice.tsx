// The preview's notice while neither TeX nor Tectonic is there: what to install and how.
import { openUrl, type InstallHint } from "../bridge";
import { CommandBox } from "./CommandBox";

export function InstallNotice({ hint }: { hint: InstallHint }) {
  return (
    <>
      <h2>TeX isn't installed</h2>
      <p>{`Install ${hint.distribution} to build PDFs. The preview starts on its own once it's there.`}</p>
      {hint.command ? <CommandBox command={hint.command} /> : null}
      <button type="button" className="link" onClick={() => void openUrl(hint.url).catch(() => undefined)}>
        {`Open the ${hint.distribution} download page`}
      </button>
    </>
  );
}
