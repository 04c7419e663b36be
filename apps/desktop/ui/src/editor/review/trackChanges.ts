// The text model of the review commands: finding the marks of the `changes` package in a
// file, resolving them when changes are accepted or rejected, and writing new marks.
export type TrackedKind = "added" | "deleted" | "replaced" | "comment" | "highlight";

export interface TrackedChange {
  kind: TrackedKind;
  from: number;
  to: number;
  author: string | null;
  comment: string | null;
  inserted: string;
  removed: string;
}

// The part of one line before its first unescaped "%".
export function stripTexComment(line: string): string {
  for (let i = 0; i < line.length; i++) {
    if (line[i] === "\\") i++;
    else if (line[i] === "%") return line.slice(0, i);
  }
  return line;
}

interface Group {
  body: string;
  end: number;
}

function readGroup(text: string, at: number): Group | null {
  const open = text[at];
  if (open !== "{" && open !== "[") return null;
  const close = open === "{" ? "}" : "]";
  let depth = 0;
  for (let i = at; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === open) depth++;
    else if (c === close && --depth === 0) return { body: text.slice(at + 1, i), end: i + 1 };
  }
  return null;
}

function readOptions(body: string): Map<string, string> {
  const options = new Map<string, string>();
  for (const piece of body.split(",")) {
    const eq = piece.indexOf("=");
    const name = (eq < 0 ? piece : piece.slice(0, eq)).trim();
    if (!name) continue;
    let value = eq < 0 ? "" : piece.slice(eq + 1).trim();
    if (value.length >= 2 && value.startsWith("{") && value.endsWith("}")) value = value.slice(1, -1);
    options.set(name, value);
  }
  return options;
}

// Comments blanked with spaces, so offsets into the copy are offsets into the text.
function blankComments(text: string): string {
  return text
    .split("\n")
    .map((line) => stripTexComment(line).padEnd(line.length, " "))
    .join("\n");
}

export function parseTrackedChanges(text: string): TrackedChange[] {
  const copy = blankComments(text);
  const pattern = /\\(added|deleted|replaced|comment|highlight)(?![A-Za-z])/g;
  const changes: TrackedChange[] = [];
  for (let match = pattern.exec(copy); match; match = pattern.exec(copy)) {
    const kind = match[1] as TrackedKind;
    let at = match.index + match[0].length;
    let options = new Map<string, string>();
    if (copy[at] === "[") {
      const list = readGroup(copy, at);
      if (list) {
        options = readOptions(text.slice(at + 1, list.end - 1));
        at = list.end;
      }
    }
    const first = readGroup(copy, at);
    if (!first) continue;
    let end = first.end;
    let second: Group | null = null;
    if (kind === "replaced") {
      second = readGroup(copy, first.end);
      if (!second) continue;
      end = second.end;
    }
    const firstText = text.slice(at + 1, first.end - 1);
    const secondText = second ? text.slice(first.end + 1, second.end - 1) : "";
    changes.push({
      kind,
      from: match.index,
      to: end,
      author: options.get("id") ?? null,
      comment: kind === "comment" ? firstText : (options.get("comment") ?? null),
      inserted: kind === "added" || kind === "replaced" || kind === "highlight" ? firstText : "",
      removed: kind === "deleted" ? firstText : kind === "replaced" ? secondText : "",
    });
    pattern.lastIndex = end;
  }
  return changes;
}

function replacement(change: TrackedChange, accept: boolean): string {
  switch (change.kind) {
    case "added":
      return accept ? change.inserted : "";
    case "deleted":
      return accept ? "" : change.removed;
    case "replaced":
      return accept ? change.inserted : change.removed;
    case "highlight":
      return change.inserted;
    case "comment":
      return "";
  }
}

export function resolveTrackedChanges(text: string, changes: readonly TrackedChange[], accept: boolean): string {
  let result = text;
  const ordered = [...changes].sort((a, b) => b.from - a.from);
  for (const change of ordered) {
    let before = result.slice(0, change.from);
    let after = result.slice(change.to);
    const value = replacement(change, accept);
    if (value === "" && before.endsWith(" ") && /^[ .,;:!?)]/.test(after)) {
      if (after.startsWith(" ")) after = after.slice(1);
      else before = before.slice(0, -1);
    }
    result = before + value + after;
  }
  return result;
}

// Accept or reject every mark, including marks that stood inside other marks' groups, which
// only come to light once the outer mark is resolved.
export function resolveAllTrackedChanges(text: string, accept: boolean): string {
  let result = text;
  for (let changes = parseTrackedChanges(result); changes.length > 0; changes = parseTrackedChanges(result)) {
    const next = resolveTrackedChanges(result, changes, accept);
    if (next === result) break;
    result = next;
  }
  return result;
}

export function writeTrackedChange(kind: Exclude<TrackedKind, "highlight">, text: string, id: string | null, extra = ""): string {
  const option = id ? `[id=${id}]` : "";
  switch (kind) {
    case "added":
      return `\\added${option}{${text}}`;
    case "deleted":
      return `\\deleted${option}{${text}}`;
    case "replaced":
      return `\\replaced${option}{${extra}}{${text}}`;
    case "comment":
      return `${text}\\comment${option}{${extra}}`;
  }
}
