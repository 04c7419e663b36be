// Builds a block's rows with plain DOM calls rather than through React, which took more than
// twice as long to make the same elements: a block drawn while scrolling pays for every row.
// Texts go in as text nodes only, never as markup.
import type { DiffRow } from "./rows";

export const gapText = (count: number) => `${count} unchanged ${count === 1 ? "line" : "lines"}`;

const SIGN = { context: "", added: "+", removed: "\u2212" } as const;
const PREFIX = { context: "", added: "Added: ", removed: "Removed: " } as const;

function span(className: string, text: string): HTMLSpanElement {
  const element = document.createElement("span");
  element.className = className;
  if (text) element.textContent = text;
  return element;
}

// Rows whose spaces are kept take about half again as long to lay out as rows whose spaces
// collapse. A text with single spaces between words and none at its ends is laid out the same
// either way, unless a word mark holds a space: at the end of a wrapped line that space would be
// drawn marked where kept and dropped where collapsed.
const SINGLE_SPACED = /^(?:[^\t\n\f\r ]+(?: [^\t\n\f\r ]+)*)?$/;

function collapses(row: DiffRow & { kind: "context" | "added" | "removed" }): boolean {
  if (!SINGLE_SPACED.test(row.text)) return false;
  return !row.segments || row.segments.every((segment) => !segment.changed || !segment.text.includes(" "));
}

export function drawRow(row: DiffRow): HTMLDivElement {
  const element = document.createElement("div");
  if (row.kind === "gap") {
    element.className = "diff-gap";
    element.textContent = gapText(row.count);
    return element;
  }
  element.className = `line ${row.kind}`;
  const sign = span("diff-sign", SIGN[row.kind]);
  sign.setAttribute("aria-hidden", "true");
  const code = span(collapses(row) ? "diff-code plain" : "diff-code", "");
  const prefix = PREFIX[row.kind];
  if (prefix) code.append(span("diff-hidden", prefix));
  if (row.segments) {
    for (const segment of row.segments) {
      if (!segment.changed) code.append(segment.text);
      else {
        const mark = document.createElement("mark");
        mark.textContent = segment.text;
        code.append(mark);
      }
    }
  } else if (row.text) code.append(row.text);
  element.append(span("diff-number", row.old === null ? "" : String(row.old)), span("diff-number", row.new === null ? "" : String(row.new)), sign, code);
  return element;
}

// Replaces what `box` holds with the rows, added to the document in one step.
export function drawRows(box: HTMLElement, rows: DiffRow[]): void {
  const fragment = document.createDocumentFragment();
  for (const row of rows) fragment.append(drawRow(row));
  box.replaceChildren(fragment);
}
