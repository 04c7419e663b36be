// The cause of a failed build whose log holds no TeX error, read from what the build printed:
// a bibliography file that isn't there, an error of BibTeX or Biber, an engine stopped by a
// signal, a log that was never written. latexmk's own closing lines only say that something
// failed.

import type { LogPathContext } from "./logPath";
import { resolveLogPath } from "./logPath";
import { normalizeMessage, type BuildProblem } from "./logParser";

const NO_ERROR_IN_LOG = "The build failed without an error in the log.";

const SIGNAL_NAMES: Record<number, string> = {
  4: "illegal instruction",
  6: "aborted",
  7: "bus error",
  8: "arithmetic error",
  9: "killed",
  11: "segmentation fault",
  15: "terminated",
};

// latexmk's lines that only frame the failure.
const BOILERPLATE = [
  /^Latexmk:/,
  /^Collected error summary/,
  /^\s*Refer to '/,
  /^\s*Use the -f option/,
  /^\s*or use the -f option/i,
  /force complete processing/,
  /gave return code \d+/,
  /^\s*keep going/,
  /^-+$/,
  /^=+$/,
];

type Cause = Pick<BuildProblem, "file" | "line" | "message">;

function signalCause(program: string, signal: number): Cause {
  const name = SIGNAL_NAMES[signal];
  return { file: null, line: null, message: `${program} was stopped by signal ${signal}${name ? ` (${name})` : ""}.` };
}

/** The causes the build's console names, in order, each once. */
export function consoleCauses(console: string, context: LogPathContext): Cause[] {
  const causes: Cause[] = [];
  const seen = new Set<string>();
  const add = (cause: Cause) => {
    const key = `${cause.file}\u0000${cause.line}\u0000${cause.message}`;
    if (seen.has(key)) return;
    seen.add(key);
    causes.push(cause);
  };
  const lines = console.split("\n").map((line) => line.replace(/\r$/, ""));
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    let match: RegExpMatchArray | null;
    if (/^Bib file\(s\) not found in search path:/.test(line) || /because I don't find the following files:$/.test(line)) {
      for (let j = i + 1; j < lines.length && /^\s+\S/.test(lines[j]!); j++) {
        const name = lines[j]!.trim();
        if (/\.bib$/i.test(name)) add({ file: null, line: null, message: `The bibliography file ${name} wasn't found.` });
        else add({ file: null, line: null, message: `The file ${name} wasn't found.` });
      }
    } else if ((match = line.match(/^(.*)---line (\d+) of file (.+)$/))) {
      add({
        file: resolveLogPath(match[3]!, context),
        line: Number(match[2]),
        message: normalizeMessage(`BibTeX: ${match[1]}`),
      });
    } else if ((match = line.match(/^(I couldn't open (?:database|style|auxiliary) file .+)$/))) {
      add({ file: null, line: null, message: normalizeMessage(`BibTeX: ${match[1]}`) });
    } else if ((match = line.match(/^(?:\[\d+\] \S+> )?ERROR - (.+)$/))) {
      add({ file: null, line: null, message: normalizeMessage(`Biber: ${match[1]}`) });
    } else if ((match = line.match(/^\s*(\S+): Command for '[^']*' gave return code (\d+)/))) {
      const code = Number(match[2]);
      if (code > 128) add(signalCause(match[1]!, code - 128));
    } else if ((match = line.match(/^(\S+) was stopped by signal (\d+)/))) {
      add(signalCause(match[1]!, Number(match[2])));
    }
  }
  return causes;
}

/** The last three lines that say more than latexmk's frame, joined. */
function meaningfulTail(console: string): string {
  const kept = console
    .trim()
    .split("\n")
    .map((line) => line.trimEnd())
    .filter((line) => line.trim() !== "" && !BOILERPLATE.some((pattern) => pattern.test(line)));
  return kept.slice(-3).join(" ").replace(/\s+/g, " ").trim();
}

/** The error problems a failed build without a TeX error gets, first in its list. */
export function failureCauses(log: string, console: string, context: LogPathContext): BuildProblem[] {
  const causes = consoleCauses(console, context);
  if (causes.length === 0) {
    const tail = meaningfulTail(console);
    if (log.trim() === "") causes.push({ file: null, line: null, message: tail ? `The build wrote no log. ${tail}` : "The build wrote no log." });
    else causes.push({ file: null, line: null, message: tail || NO_ERROR_IN_LOG });
  }
  return causes.map((cause) => ({ severity: "error", ...cause, hint: null }));
}
