// Reads the citation labels of a biblatex `.bbl` file: the alphabetic label with its extra
// letter, or the entry's position for numeric styles.

import type { CitationMark } from "./aux";

const REFCONTEXT = /\\abx@aux@refcontext\{([^{}]*)\}/;
const DATALIST = /\\datalist\[entry\]\{([^{}]*)\}/g;
const ENTRY = /\\entry\{([^{}]*)\}/g;
const EXTRA_ALPHA = /\\field\{extraalpha\}\{(\d+)\}/;

/** The balanced group after the first `\field{name}{`, without its outer braces. */
function field(entry: string, name: string): string | null {
  const opening = `\\field{${name}}{`;
  const start = entry.indexOf(opening);
  if (start < 0) return null;
  let depth = 1;
  for (let i = start + opening.length; i < entry.length; i++) {
    if (entry[i] === "{") depth++;
    else if (entry[i] === "}" && --depth === 0) return entry.slice(start + opening.length, i);
  }
  return null;
}

function chosenDataList(bbl: string, context: string | null): string | null {
  const lists: { name: string; body: string }[] = [];
  for (const match of bbl.matchAll(DATALIST)) {
    const start = match.index + match[0].length;
    const end = bbl.indexOf("\\enddatalist", start);
    lists.push({ name: match[1]!, body: bbl.slice(start, end < 0 ? bbl.length : end) });
  }
  return (lists.find((list) => list.name === context) ?? lists[0])?.body ?? null;
}

export function readBiblatexMarks(bbl: string, aux = ""): Map<string, CitationMark> {
  const marks = new Map<string, CitationMark>();
  const list = chosenDataList(bbl, REFCONTEXT.exec(aux)?.[1] ?? null);
  if (list === null) return marks;

  let position = 0;
  for (const match of list.matchAll(ENTRY)) {
    position++;
    const start = match.index + match[0].length;
    const end = list.indexOf("\\endentry", start);
    const entry = list.slice(start, end < 0 ? list.length : end);

    const alpha = field(entry, "labelalpha");
    let number = String(position);
    if (alpha !== null) {
      const extra = Number(EXTRA_ALPHA.exec(entry)?.[1] ?? 0);
      number = alpha.replace(/\\[A-Za-z]+\s*/g, "").replace(/[{}]/g, "");
      if (extra > 0) number += String.fromCharCode(96 + extra);
    }
    marks.set(match[1]!, { number, year: field(entry, "labelyear") ?? field(entry, "year"), authors: null });
  }
  return marks;
}
