// The prompt's short form of the release notes: plain lines without headings, list markers,
// links and emphasis, at most three of them and how many more there are. Text, never HTML.

export interface NotesSummary {
  lines: string[];
  more: number;
}

const MAX_LINES = 3;

export function summarizeNotes(notes: string): NotesSummary {
  const lines: string[] = [];
  for (const raw of notes.split(/\r?\n/)) {
    const start = raw.trimStart();
    if (start.startsWith("#") || start.startsWith("---") || start.startsWith("===")) continue;
    const line = start
      // A list marker needs the blank after it, so "**bold**" and "1.5" stay whole.
      .replace(/^(?:[-*+]|\d+[.)])(?:[ \t]+|$)/, "")
      .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
      .replace(/\*\*|__|`/g, "")
      .replace(/(^|\s)[*_](\S(?:[^*_]*?\S)?)[*_](?=\s|$|[.,;:!?)])/g, "$1$2")
      .trim();
    if (line) lines.push(line);
  }
  return { lines: lines.slice(0, MAX_LINES), more: Math.max(0, lines.length - MAX_LINES) };
}
