// How well a palette query matches a text: every query character in order, more for runs
// of characters and for word starts, a little less for long texts, more for a prefix.

export interface Score {
  score: number;
  // Positions of the matched characters in the text.
  matches: number[];
}

const WORD_BREAKS = new Set([" ", "\t", "/", ".", "_", "-", ":"]);
const isBlank = (ch: string) => /\s/.test(ch);

function startsWord(text: string, index: number): boolean {
  if (index === 0) return true;
  const before = text[index - 1] as string;
  if (WORD_BREAKS.has(before) || isBlank(before)) return true;
  const ch = text[index] as string;
  return ch !== ch.toLowerCase() && ch === ch.toUpperCase() && before !== before.toUpperCase() && before === before.toLowerCase();
}

export function paletteScore(query: string, text: string): Score | null {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return { score: 0, matches: [] };
  const lower = text.toLowerCase();
  let score = 0;
  let from = 0;
  let previous = -2;
  const matches: number[] = [];
  for (const ch of wanted) {
    if (isBlank(ch)) continue;
    const index = lower.indexOf(ch, from);
    if (index < 0) return null;
    score += 1;
    if (index === previous + 1) score += 4;
    if (startsWord(text, index)) score += 3;
    matches.push(index);
    previous = index;
    from = index + 1;
  }
  score -= 0.01 * text.length;
  if (lower.startsWith(wanted)) score += 6;
  return { score, matches };
}

// An item's score is its label's; keywords stand in, a little lower and unhighlighted, when
// the label doesn't match or they match better.
export function itemScore(query: string, label: string, keywords?: string): Score | null {
  const byLabel = paletteScore(query, label);
  if (!keywords) return byLabel;
  const byKeywords = paletteScore(query, keywords);
  if (byKeywords && (!byLabel || byKeywords.score - 2 > byLabel.score)) return { score: byKeywords.score - 2, matches: [] };
  return byLabel;
}
