// Readers of a build's `.aux` files: the labels `\ref` prints, the `.aux` files an `\include`
// adds, and the citation labels a BibTeX style writes. Pure functions; bad input reads as
// nothing.

/** The label one citation key prints. */
export interface CitationMark {
  number: string;
  year: string | null;
  authors: string | null;
}

// Brace-group patterns: a run of non-brace text with groups up to one or two levels deep.
const ONE_LEVEL = String.raw`(?:[^{}]|\{[^{}]*\})*`;
const TWO_LEVELS = String.raw`(?:[^{}]|\{${ONE_LEVEL}\})*`;

const NEWLABEL = new RegExp(String.raw`\\newlabel\{([^{}]*)\}\{\{(${ONE_LEVEL})\}`, "g");
const AUX_INPUT = /\\@input\{([^}]*)\}/g;
const BIBCITE = new RegExp(String.raw`\\bibcite\{([^{}]*)\}\{(${TWO_LEVELS})\}`, "g");
const NATBIB_VALUE = new RegExp(String.raw`^\{([^{}]*)\}\{([^{}]*)\}\{\{(${ONE_LEVEL})\}\}`);

const withoutBraces = (text: string) => text.replace(/[{}]/g, "");

export function readAuxLabels(aux: string): Map<string, string> {
  const labels = new Map<string, string>();
  for (const [, name, value] of aux.matchAll(NEWLABEL)) {
    // cleveref's shadow labels and KOMA-Script's indent notes are not references.
    if (name!.endsWith("@cref") || name!.startsWith("tocindent")) continue;
    labels.set(name!, withoutBraces(value!).trim());
  }
  return labels;
}

export function readAuxInputs(aux: string): string[] {
  return [...aux.matchAll(AUX_INPUT)].map((match) => match[1]!);
}

export function readAuxCitations(aux: string): Map<string, CitationMark> {
  const marks = new Map<string, CitationMark>();
  for (const [, key, value] of aux.matchAll(BIBCITE)) {
    const natbib = NATBIB_VALUE.exec(value!);
    if (natbib) {
      const authors = withoutBraces(natbib[3]!);
      marks.set(key!, { number: natbib[1]!, year: natbib[2] || null, authors: authors || null });
    } else {
      marks.set(key!, { number: withoutBraces(value!), year: null, authors: null });
    }
  }
  return marks;
}
