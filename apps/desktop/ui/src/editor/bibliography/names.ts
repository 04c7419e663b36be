// Person names of BibTeX author lists, and the forms the citation styles print them in.
import { bibtexPlainText, isBracedWhole, isNameParticle, splitOutsideBraces } from "./bibtex";

export interface PersonName {
  given: string;
  family: string;
}

// The same names come back in every reference of an author and on every redraw.
const parsedNames = new Map<string, PersonName>();
const parsedNamesLimit = 5000;

export function parsePersonName(name: string): PersonName {
  let parsed = parsedNames.get(name);
  if (parsed === undefined) {
    if (parsedNames.size >= parsedNamesLimit) parsedNames.clear();
    parsed = readPersonName(name);
    parsedNames.set(name, parsed);
  }
  return { ...parsed };
}

function readPersonName(name: string): PersonName {
  const trimmed = name.trim();
  if (isBracedWhole(trimmed)) return { given: "", family: bibtexPlainText(trimmed) };
  const pieces = splitOutsideBraces(trimmed, /,/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
  if (pieces.length >= 2) return { given: bibtexPlainText(pieces[pieces.length - 1]!), family: bibtexPlainText(pieces[0]!) };
  const words = splitOutsideBraces(trimmed, /\s/).filter((word) => word !== "");
  let start = words.length - 1;
  while (start > 1 && isNameParticle(words[start - 1]!)) start--;
  start = Math.max(start, 0);
  return { given: bibtexPlainText(words.slice(0, start).join(" ")), family: bibtexPlainText(words.slice(start).join(" ")) };
}

function initials(given: string, dotted: boolean, joiner: string): string {
  return given
    .split(/\s+/)
    .filter((name) => name !== "")
    .map((name) =>
      name
        .split("-")
        .filter((part) => part !== "")
        .map((part) => part[0]!.toUpperCase() + (dotted ? "." : ""))
        .join("-"),
    )
    .join(joiner);
}

type NameForm = (name: PersonName) => string;

const full: NameForm = (n) => (n.given ? `${n.given} ${n.family}` : n.family);
const inverted: NameForm = (n) => (n.given ? `${n.family}, ${n.given}` : n.family);
const invertedInitials =
  (joiner: string): NameForm =>
  (n) =>
    n.given ? `${n.family}, ${initials(n.given, true, joiner)}` : n.family;
const initialsFirst: NameForm = (n) => (n.given ? `${initials(n.given, true, " ")} ${n.family}` : n.family);
const compact: NameForm = (n) => (n.given ? `${n.family} ${initials(n.given, false, "")}` : n.family);

export function joinNames(names: readonly string[], pair: string, last: string): string {
  if (names.length <= 1) return names[0] ?? "";
  if (names.length === 2) return names[0] + pair + names[1];
  return names.slice(0, -1).join(", ") + last + names[names.length - 1];
}

interface ListStyle {
  first: NameForm;
  rest: NameForm;
  pair: string;
  last: string;
}

const listStyles: Record<string, ListStyle> = {
  apa: { first: invertedInitials(" "), rest: invertedInitials(" "), pair: ", & ", last: ", & " },
  harvard: { first: invertedInitials(""), rest: invertedInitials(""), pair: " and ", last: " and " },
  nature: { first: invertedInitials(" "), rest: invertedInitials(" "), pair: " & ", last: " & " },
  ieee: { first: initialsFirst, rest: initialsFirst, pair: " and ", last: ", and " },
  vancouver: { first: compact, rest: compact, pair: ", ", last: ", " },
  authoryear: { first: inverted, rest: full, pair: " and ", last: ", and " },
  "chicago-authordate": { first: inverted, rest: full, pair: ", and ", last: ", and " },
  "chicago-notes": { first: inverted, rest: full, pair: ", and ", last: ", and " },
  mla: { first: inverted, rest: full, pair: ", and ", last: ", and " },
};
const fullList: ListStyle = { first: full, rest: full, pair: " and ", last: ", and " };

// A reference list writes each author's works with the same list again.
const writtenLists = new Map<string, Map<string, string>>();
const writtenListsLimit = 5000;

// The author list of a reference in the given style.
export function authorList(authors: readonly string[], styleId: string): string {
  let lists = writtenLists.get(styleId);
  if (lists === undefined) writtenLists.set(styleId, (lists = new Map()));
  const id = authors.length === 1 ? authors[0]! : authors.join("\u0000");
  let list = lists.get(id);
  if (list === undefined) {
    if (lists.size >= writtenListsLimit) lists.clear();
    list = writeAuthorList(authors, styleId);
    lists.set(id, list);
  }
  return list;
}

function writeAuthorList(authors: readonly string[], styleId: string): string {
  const names = authors.map(parsePersonName);
  if (styleId === "mla" && names.length >= 3) return `${inverted(names[0]!)}, et al`;
  const style = listStyles[styleId] ?? fullList;
  return joinNames(
    names.map((name, i) => (i === 0 ? style.first(name) : style.rest(name))),
    style.pair,
    style.last,
  );
}

export function fullNames(authors: readonly string[]): string {
  return authorList(authors, "numeric");
}
