// The find options' Alt chords, which follow the physical key on any keyboard layout, and the
// match-count label.

// Physical key code to the characters it gives, the unshifted one first.
export interface KeyboardLayout {
  keys: Record<string, string | readonly string[]>;
}

export type FindOption = "caseSensitive" | "wholeWord" | "regexp";

const usLetters: Record<string, string> = Object.fromEntries(
  [..."abcdefghijklmnopqrstuvwxyz"].map((letter) => [`Key${letter.toUpperCase()}`, letter]),
);

function firstCharacter(layout: KeyboardLayout | null, code: string): string {
  const entry = layout?.keys[code];
  if (entry === undefined) return "";
  return (typeof entry === "string" ? entry : entry[0]) ?? "";
}

const asciiLetter = /^[A-Za-z]$/;

export function letterForKey(code: string, layout: KeyboardLayout | null): string | null {
  const first = firstCharacter(layout, code);
  if (asciiLetter.test(first)) return first.toLowerCase();
  if (layout && asciiLetter.test(firstCharacter(layout, "KeyA")) && first !== "") return null;
  return usLetters[code] ?? null;
}

const chordOptions: Record<string, FindOption> = { c: "caseSensitive", w: "wholeWord", r: "regexp" };

export function findOptionChord(
  event: Pick<KeyboardEvent, "altKey" | "shiftKey" | "metaKey" | "ctrlKey" | "code">,
  layout: KeyboardLayout | null,
): FindOption | null {
  if (!event.altKey || event.shiftKey || event.metaKey || event.ctrlKey) return null;
  const letter = letterForKey(event.code, layout);
  return letter === null ? null : (chordOptions[letter] ?? null);
}

const grouping = new Intl.NumberFormat("en-US");

export function formatCount(n: number): string {
  return grouping.format(n);
}

export function matchCountLabel(
  total: number,
  current: number | null,
  capped: boolean,
  invalid: boolean,
  hasQuery: boolean,
): string {
  if (!hasQuery) return "";
  if (invalid) return "Invalid pattern";
  if (total === 0) return "No matches";
  const count = formatCount(total) + (capped ? "+" : "");
  if (current === null) return `${count} ${total === 1 && !capped ? "match" : "matches"}`;
  return `${formatCount(current)} of ${count}`;
}
