// The dictionary check itself, shared by the spell worker and in-process use: nspell with the
// technical and personal words, and a verdict cache per normalised word.
import nspell from "nspell";
import { technicalWords } from "./technical";

export interface SpellChecker {
  check(words: readonly string[]): string[];
  suggest(word: string): string[];
  add(word: string): void;
}

export const maxSuggestions = 6;

export function normalizeWord(word: string): string {
  return word.replace(/[’ʼ]/g, "'");
}

export function createChecker(aff: string, dic: string, personal: readonly string[]): SpellChecker {
  const speller = nspell(aff, dic);
  for (const word of technicalWords) speller.add(word);
  for (const word of personal) speller.add(normalizeWord(word));
  const verdicts = new Map<string, boolean>();

  const accepts = (word: string) => speller.correct(word) || speller.correct(word.toLowerCase());
  function correct(word: string): boolean {
    const key = normalizeWord(word);
    let verdict = verdicts.get(key);
    if (verdict === undefined) {
      verdict = accepts(key) || (key.endsWith("'s") && accepts(key.slice(0, -2)));
      verdicts.set(key, verdict);
    }
    return verdict;
  }

  return {
    check(words) {
      const wrong: string[] = [];
      for (const word of new Set(words)) if (!correct(word)) wrong.push(word);
      return wrong;
    },
    suggest(word) {
      return speller.suggest(normalizeWord(word)).slice(0, maxSuggestions);
    },
    add(word) {
      const key = normalizeWord(word);
      speller.add(key);
      verdicts.set(key, true);
    },
  };
}
