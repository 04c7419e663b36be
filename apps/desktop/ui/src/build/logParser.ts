// Reads a TeX log into problems: errors, warnings and box notes with the project file and line
// they belong to. TeX names the file it is reading only by "(" when it opens it and ")" when it
// closes it, so the parser keeps the same stack of open files while it walks the lines.

import { resolveLogPath, type LogPathContext } from "./logPath";

export type ProblemSeverity = "error" | "warning" | "info";

export interface ProblemHint {
  text: string;
  replace?: { from: string; to: string };
}

export interface BuildProblem {
  severity: ProblemSeverity;
  file: string | null;
  line: number | null;
  message: string;
  /** The offending control sequence of an "Undefined control sequence" error, with backslash. */
  command?: string;
  hint: ProblemHint | null;
}

const FILE_LINE_ERROR =
  /^((?:[A-Za-z]:)?(?:[\\/]|\.{1,2}[\\/])?[^:]*\.(?:tex|ltx|sty|cls|bbl|aux|toc|lof|lot|clo|def|cfg|fd|bib|ind|gls|nls|vrb)):(\d+): (.*)$/;
const LINE_AND_MESSAGE = /^(\d+): (.*)$/;
const TEX_ERROR = /^! (.*)$/;
const CONTEXT_LINE = /^l\.(\d+) (.*)$/;
// Where an error's message ends and TeX's own lines begin: the context (`l.12 …`,
// `<argument> …`, `<*> …`), LaTeX's pointer to the manual and the help prompt.
const MESSAGE_END = /^(?:l\.\d+ |<[^>]*>|See the .*(?:documentation|manual)|Type {1,2}H <return>|Type X to quit)/;
const ERROR_OWNER = /^(?:Package|Class) (\S+) Error: /;
const CONTINUATION_LINES = 8;
const LAST_CONTROL_SEQUENCE = /(\\(?:[A-Za-z@]+\*?|.))\s*$/;
const WARNING = /^(LaTeX|LaTeX Font|Package (\S+)|Class (\S+)) Warning: (.*)$/;
const ON_INPUT_LINE = /\s*on input line (\d+)\.?$/;
const BOX =
  /^(Overfull|Underfull) \\[hv]box \(([^)]*)\)(?: in paragraph at lines (\d+)--\d+| in alignment at lines (\d+)--\d+| detected at line (\d+))?/;
const FILE_TOKEN = /^(?:\/|\.{1,2}\/)?[^\s()]*\.[A-Za-z0-9]+$/;
const BARE_NAME = /^[A-Za-z0-9_./-]+$/;
const CONTEXT_LOOKAHEAD = 12;

// Bookkeeping texts LaTeX prints at the end of every pass that still has work to do; the
// individual warnings before them are the useful part.
const QUIET_WARNINGS = [
  "There were undefined references",
  "There were undefined citations",
  "Label(s) may have changed",
  "Rerun to get",
];

/** Curly quotes for TeX's `x' quoting, single spaces, no white space at the ends. */
export function normalizeMessage(text: string): string {
  return text
    .replace(/`([^']*)'/g, "\u2018$1\u2019")
    .replace(/\s+/g, " ")
    .trim();
}

class FileStack {
  private readonly entries: (string | null)[] = [];

  constructor(
    private readonly context: LogPathContext,
    private readonly projectFiles: ReadonlySet<string>,
  ) {}

  current(): string | null {
    for (let i = this.entries.length - 1; i >= 0; i--) {
      const entry = this.entries[i];
      if (entry) return resolveLogPath(entry, this.context);
    }
    return null;
  }

  update(line: string): void {
    let i = 0;
    while (i < line.length) {
      const c = line[i];
      if (c === ")") {
        this.entries.pop();
        i++;
      } else if (c === "(") {
        let end = i + 1;
        while (end < line.length && !/[\s()]/.test(line[end]!)) end++;
        this.entries.push(this.entryFor(line.slice(i + 1, end)));
        i = end;
      } else {
        i++;
      }
    }
  }

  private entryFor(token: string): string | null {
    // A warm engine reads its body from a name without extension; its alias makes it a file.
    if (this.context.aliases.has(token)) return token;
    if (FILE_TOKEN.test(token)) return token;
    if (BARE_NAME.test(token)) {
      const withExtension = `${token}.tex`;
      const resolved = resolveLogPath(withExtension, this.context);
      if (resolved !== null && this.projectFiles.has(resolved)) return withExtension;
    }
    return null;
  }
}

interface ContextLine {
  line: number;
  text: string;
}

function findContextLine(lines: readonly string[], from: number): ContextLine | null {
  const end = Math.min(lines.length, from + 1 + CONTEXT_LOOKAHEAD);
  for (let i = from + 1; i < end; i++) {
    const match = CONTEXT_LINE.exec(lines[i]!);
    if (match) return { line: Number(match[1]), text: match[2]! };
  }
  return null;
}

/** TeX counts lines from 1; a 0 (an error before a file's first line) names no line. */
function sourceLine(written: number | undefined): number | null {
  return written === undefined || written === 0 ? null : written;
}

/**
 * An error's message with the lines it goes on over (`\MessageBreak`), up to the blank line or
 * the first of TeX's own lines; a package's or class's continuation prefix "(name)" dropped.
 */
function continuedMessage(first: string, lines: readonly string[], from: number): string {
  const owner = ERROR_OWNER.exec(first)?.[1];
  const prefix = owner === undefined ? null : `(${owner})`;
  const parts = [first];
  const end = Math.min(lines.length, from + 1 + CONTINUATION_LINES);
  for (let i = from + 1; i < end; i++) {
    const next = lines[i]!;
    if (next.trim() === "" || MESSAGE_END.test(next) || TEX_ERROR.test(next) || FILE_LINE_ERROR.test(next)) break;
    parts.push(prefix !== null && next.startsWith(prefix) ? next.slice(prefix.length) : next);
  }
  return parts.join(" ");
}

/** The file-line error form, also for alias names such as "/dev/stdin" that carry no extension. */
function matchFileLineError(
  line: string,
  aliases: ReadonlyMap<string, string>,
): { file: string; line: number; message: string } | null {
  const match = FILE_LINE_ERROR.exec(line);
  if (match) return { file: match[1]!, line: Number(match[2]), message: match[3]! };
  for (const name of aliases.keys()) {
    if (name === "" || !line.startsWith(`${name}:`)) continue;
    const rest = LINE_AND_MESSAGE.exec(line.slice(name.length + 1));
    if (rest) return { file: name, line: Number(rest[1]), message: rest[2]! };
  }
  return null;
}

function problemKey(problem: BuildProblem): string {
  return JSON.stringify([problem.severity, problem.file, problem.line, problem.message]);
}

// An excerpt is one line of the box's contents, wrapped when the log's lines are short.
const EXCERPT_LINES = 40;

export function parseBuildLog(
  log: string,
  context: LogPathContext,
  projectFiles: ReadonlySet<string>,
): BuildProblem[] {
  const lines = log.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
  const stack = new FileStack(context, projectFiles);
  const problems: BuildProblem[] = [];
  const seen = new Set<string>();
  let hasError = false;

  const add = (problem: BuildProblem): void => {
    const key = problemKey(problem);
    if (seen.has(key)) return;
    seen.add(key);
    problems.push(problem);
    if (problem.severity === "error") hasError = true;
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;

    const fileLine = matchFileLineError(line, context.aliases);
    if (fileLine) {
      if (fileLine.message.trimStart().startsWith("==>")) continue;
      // The stop after an error (a missing file) is no second problem, in either form.
      if (hasError && fileLine.message.startsWith("Emergency stop")) continue;
      let command: string | undefined;
      if (fileLine.message.startsWith("Undefined control sequence")) {
        const contextLine = findContextLine(lines, i);
        command = (contextLine && LAST_CONTROL_SEQUENCE.exec(contextLine.text)?.[1]) || undefined;
      }
      add({
        severity: "error",
        file: resolveLogPath(fileLine.file, context),
        line: sourceLine(fileLine.line),
        message: normalizeMessage(continuedMessage(fileLine.message, lines, i)),
        ...(command === undefined ? {} : { command }),
        hint: null,
      });
      continue;
    }

    const texError = TEX_ERROR.exec(line);
    if (texError) {
      const message = texError[1]!;
      if (hasError && (message.startsWith("Emergency stop") || message.startsWith(" ==> Fatal error"))) {
        continue;
      }
      add({
        severity: "error",
        file: stack.current(),
        line: sourceLine(findContextLine(lines, i)?.line),
        message: normalizeMessage(continuedMessage(message, lines, i)),
        hint: null,
      });
      continue;
    }

    const warning = WARNING.exec(line);
    if (warning) {
      const owner = warning[2] ?? warning[3];
      const parts = [warning[4]!];
      let last = i;
      if (owner !== undefined) {
        const prefix = `(${owner})`;
        while (last + 1 < lines.length && lines[last + 1]!.startsWith(prefix)) {
          last++;
          parts.push(lines[last]!.slice(prefix.length));
        }
      } else {
        while (last + 1 < lines.length && lines[last + 1]!.trim() !== "") {
          last++;
          parts.push(lines[last]!);
        }
      }
      const file = stack.current();
      let text = parts.join(" ").replace(/\s+/g, " ").trim();
      if (!QUIET_WARNINGS.some((quiet) => text.startsWith(quiet))) {
        let lineNumber: number | null = null;
        const onLine = ON_INPUT_LINE.exec(text);
        if (onLine) {
          lineNumber = sourceLine(Number(onLine[1]));
          text = text.slice(0, onLine.index) + ".";
        }
        add({
          severity: warning[1] === "LaTeX Font" ? "info" : "warning",
          file,
          line: lineNumber,
          message: normalizeMessage(text),
          hint: null,
        });
      }
      for (let j = i; j <= last; j++) stack.update(lines[j]!);
      i = last;
      continue;
    }

    const box = BOX.exec(line);
    if (box) {
      const at = box[3] ?? box[4] ?? box[5];
      add({
        severity: "info",
        file: stack.current(),
        line: sourceLine(at === undefined ? undefined : Number(at)),
        message: `${box[1]} ${line.includes("\\vbox") ? "vbox" : "hbox"} (${box[2]})`,
        hint: null,
      });
      stack.update(line);
      // The excerpt of the box's contents follows up to a blank line: typeset text, whose
      // parentheses open and close no file.
      if (at !== undefined) {
        let last = i;
        while (last + 1 < lines.length && last - i < EXCERPT_LINES && lines[last + 1]!.trim() !== "") last++;
        i = last;
      }
      continue;
    }

    stack.update(line);
  }
  return problems;
}
