// The text of one reference-list entry in a citation style, as runs of plain and italic text.
// Runs are text, never HTML: the views put them in the page as text.
import type { BibtexEntry } from "./bibtex";
import { authorList, fullNames } from "./names";

export interface ReferenceRun {
  text: string;
  italic?: true;
}

class Runs {
  readonly runs: ReferenceRun[] = [];

  add(text: string, italic = false): this {
    if (text === "") return this;
    const last = this.runs[this.runs.length - 1];
    if (last && !!last.italic === italic) last.text += text;
    else this.runs.push(italic ? { text, italic: true } : { text });
    return this;
  }

  when(condition: unknown, text: string, italic = false): this {
    return condition ? this.add(text, italic) : this;
  }
}

const standaloneTypes = new Set(["book", "phdthesis", "mastersthesis", "manual", "booklet", "proceedings"]);
const partTypes = new Set(["inproceedings", "incollection", "inbook", "conference"]);

const ends = (x: string) => /[.?!]$/.test(x);
const stop = (x: string) => (ends(x) ? "" : ".");
const quoted = (x: string, p: string) => `\u201C${x}${ends(x) ? "" : p}\u201D`;
const both = (a: string, b: string) => [a, b].filter((x) => x !== "").join(", ");

interface Parts {
  A: string;
  T: string;
  C: string;
  P: string;
  V: string;
  G: string;
  Y: string;
  Ys: string;
  standalone: boolean;
  part: boolean;
}

function partsOf(entry: BibtexEntry, styleId: string): Parts {
  const C = entry.container;
  return {
    A: authorList(entry.authors, styleId),
    T: entry.title,
    C,
    P: entry.publisher,
    V: entry.volume,
    G: entry.pages.includes("-") ? entry.pages.replace(/-+/g, "\u2013") : entry.pages,
    Y: entry.year,
    Ys: entry.year || "n.d.",
    standalone: standaloneTypes.has(entry.type) || C === "",
    part: partTypes.has(entry.type),
  };
}

type StyleWriter = (p: Parts, r: Runs) => void;

const styles: Record<string, StyleWriter> = {
  authoryear: ({ A, T, C, P, V, G, Ys, standalone, part }, r) => {
    r.when(A, `${A} (${Ys}). `).add(T, standalone).when(T, ". ");
    if (!standalone) r.when(part, "In: ").add(C, true).when(V, ` ${V}`).when(G, `, pp. ${G}`).add(". ");
    r.when(P, `${P}.`);
  },
  apa: ({ A, T, C, P, V, G, Ys, standalone, part }, r) => {
    r.when(A, `${A} (${Ys}). `).add(T, standalone).when(T, `${stop(T)} `);
    if (!standalone && part) r.add("In ").add(C, true).when(G, ` (pp. ${G})`).add(". ");
    if (!standalone && !part) r.add(C, true).when(V, ", ").add(V, true).when(G, `, ${G}`).add(". ");
    r.when(P, `${P}.`);
  },
  "chicago-authordate": ({ A, T, C, P, V, G, Ys, standalone, part }, r) => {
    r.when(A, `${A}${stop(A)} ${Ys}. `);
    if (standalone) r.add(T, true).when(T, `${stop(T)} `);
    else {
      r.add(`${quoted(T, ".")} `).when(part, "In ").add(C, true);
      if (part) r.add(G ? `, ${G}. ` : ". ");
      else r.when(V, ` ${V}`).when(G, `: ${G}`).add(". ");
    }
    r.when(P, `${P}.`);
  },
  harvard: ({ A, T, C, P, V, G, Ys, standalone, part }, r) => {
    r.when(A, `${A} (${Ys}) `);
    if (standalone) r.add(T, true).add(". ").when(P, `${P}.`);
    else r.add(`\u2018${T}\u2019, `).when(part, "in ").add(C, true).when(V, `, ${V}`).when(G, `, pp. ${G}`).add(".");
  },
  ieee: ({ A, T, C, P, V, G, Y, standalone, part }, r) => {
    r.when(A, `${A}, `);
    if (standalone) r.add(T, true).add(". ").add(both(P, Y)).add(".");
    else
      r.add(`${quoted(T, ",")} `)
        .when(part, "in ")
        .add(C, true)
        .when(V, `, vol. ${V}`)
        .when(part && Y, `, ${Y}`)
        .when(G, `, pp. ${G}`)
        .when(!part && Y, `, ${Y}`)
        .add(".");
  },
  vancouver: ({ A, T, C, P, V, G, Y, standalone, part }, r) => {
    r.when(A, `${A}. `).add(`${T}${stop(T)} `);
    if (standalone) r.when(P, `${P}; `).add(`${Y}.`);
    else if (part) r.add(`In: ${C}; ${Y}.`).when(G, ` p. ${G}.`);
    else r.add(`${C}. ${Y}`).when(V, `;${V}`).when(G, `:${G}`).add(".");
  },
  nature: ({ A, T, C, P, V, G, Y, standalone, part }, r) => {
    r.when(A, `${A} `);
    if (standalone) r.add(T, true).add(` (${both(P, Y)}).`);
    else r.add(`${T}${stop(T)} `).when(part, "in ").add(C, true).when(V, ` ${V}`).when(G, `, ${G}`).add(` (${Y}).`);
  },
  ams: ({ A, T, C, P, V, G, Y, standalone }, r) => {
    r.when(A, `${A}, `).add(T, true);
    if (standalone) r.add(`, ${both(P, Y)}.`);
    else r.add(`, ${C}`).when(V, ` ${V}`).when(Y, ` (${Y})`).when(G, `, ${G}`).add(".");
  },
  acm: ({ A, T, C, P, V, G, Y, standalone, part }, r) => {
    r.when(A, `${A}. `).when(Y, `${Y}. `).add(T, standalone).add(`${stop(T)} `);
    if (standalone) r.when(P, `${P}.`);
    else r.when(part, "In ").add(C, true).when(V, ` ${V}`).when(!part && Y, ` (${Y})`).when(G, `, ${G}`).add(".");
  },
  "chicago-notes": (p, r) => notesOrMla(p, r, false),
  mla: (p, r) => notesOrMla(p, r, true),
  alphabetic: ({ A, T, C, P, V, G, Y, standalone }, r) => {
    r.when(A, `${A}. `);
    if (standalone) r.add(T, true).add(`${stop(T)} `).add(both(P, Y)).add(".");
    else r.add(`${quoted(T, "")}. In: `).add(C, true).when(V, ` ${V}`).when(Y, ` (${Y})`).when(G, `, pp. ${G}`).add(".");
  },
};

function notesOrMla({ A, T, C, P, V, G, Y, standalone, part }: Parts, r: Runs, mla: boolean): void {
  r.when(A, `${A}${stop(A)} `);
  if (standalone) r.add(T, true).add(`${stop(T)} `).add(both(P, Y)).add(".");
  else if (mla) r.add(`${quoted(T, ".")} `).add(C, true).when(V, `, vol. ${V}`).when(Y, `, ${Y}`).when(G, `, pp. ${G}`).add(".");
  else r.add(`${quoted(T, ".")} `).when(part, "In ").add(C, true).when(V, ` ${V}`).when(Y, ` (${Y})`).when(G, `: ${G}`).add(".");
}

// The generic numbered form, also used when no style is given; it is not normalised.
function numeric(entry: BibtexEntry): ReferenceRun[] {
  const { T, C, P, V, G, Y, part } = partsOf(entry, "numeric");
  const A = fullNames(entry.authors);
  const r = new Runs();
  r.when(A, `${A}${stop(A)} `);
  if (T) r.add(`${T}${stop(T)}`, standaloneTypes.has(entry.type));
  const tail = new Runs();
  let pieces = 0;
  if (C) {
    tail.when(part, "In ").add(C, true).when(V, `, ${V}`);
    if (G) tail.add(V ? `:${G}` : `, pages ${G}`);
    pieces++;
  }
  if (P) {
    tail.add(C ? `. ${P}` : P);
    pieces++;
  }
  if (Y) {
    tail.add(pieces > 0 ? `, ${Y}` : Y);
    pieces++;
  }
  if (pieces > 0) {
    r.when(r.runs.length > 0, " ");
    for (const run of tail.runs) r.add(run.text, !!run.italic);
    r.add(".");
  }
  return r.runs;
}

// A blank other than one space, or several in a row.
const loneSpacesOnly = (text: string) => !/\s{2}|[^\S ]/.test(text);

// The runs are the caller's own, fresh from one entry, so they are changed in place.
function normalise(runs: ReferenceRun[]): ReferenceRun[] {
  const out = runs;
  for (const run of out) if (!loneSpacesOnly(run.text)) run.text = run.text.replace(/\s+/g, " ");
  if (out.length > 0) {
    out[0]!.text = out[0]!.text.trimStart();
    out[out.length - 1]!.text = out[out.length - 1]!.text.trimEnd();
  }
  return out.filter((run) => run.text !== "");
}

export function formatReference(entry: BibtexEntry, familyId = "numeric"): ReferenceRun[] {
  let runs: ReferenceRun[];
  if (familyId === "numeric") runs = numeric(entry);
  else {
    const writer = styles[familyId];
    if (writer) {
      const r = new Runs();
      writer(partsOf(entry, familyId), r);
      runs = normalise(r.runs);
    } else runs = [];
  }
  return runs.length > 0 ? runs : [{ text: entry.key }];
}

// The footnote form of an entry.
export function formatNoteReference(entry: BibtexEntry): ReferenceRun[] {
  const { T, C, P, V, Y, standalone } = partsOf(entry, "numeric");
  const names = fullNames(entry.authors);
  const r = new Runs().when(names, `${names}, `);
  if (standalone) r.add(T, true).add(` (${both(P, Y)}).`);
  else r.add(`${quoted(T, ",")} `).add(C, true).when(V, ` ${V}`).when(Y, ` (${Y})`).add(".");
  const runs = normalise(r.runs);
  return runs.length > 0 ? runs : [{ text: entry.key }];
}

export const referenceText = (runs: readonly ReferenceRun[]) => runs.map((run) => run.text).join("");
