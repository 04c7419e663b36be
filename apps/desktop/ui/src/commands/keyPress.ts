// Which chords a key press makes, on any keyboard layout. A press can make several candidate
// chords (the typed character, then the US key's character as a fallback); matching tries
// them in order.
import { chordText, isFunctionKey, NAMED_KEYS, US_KEYS } from "./chord";

export interface KeyPress {
  code: string;
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  getModifierState?: (name: string) => boolean;
}

export interface Candidate {
  chord: string;
  fallback: boolean;
}

const MODIFIER_CODES = new Set([
  "MetaLeft",
  "MetaRight",
  "OSLeft",
  "OSRight",
  "ControlLeft",
  "ControlRight",
  "ShiftLeft",
  "ShiftRight",
  "AltLeft",
  "AltRight",
  "CapsLock",
  "Fn",
  "FnLock",
]);

const LATIN_OR_COMMON = /^[\p{Script=Latin}\p{Script=Common}]$/u;

function singleCharacter(key: string): string | null {
  const chars = [...key];
  return chars.length === 1 ? (chars[0] as string) : null;
}

function isCased(char: string): boolean {
  return char.toUpperCase() !== char.toLowerCase();
}

// The chord's key for a typed character, or null for characters that make none.
function normalizeCharacter(char: string): string | null {
  if (char === " ") return "Space";
  const point = char.codePointAt(0) as number;
  if (point < 0x20 || (point >= 0x7f && point < 0xa0)) return null;
  if (point >= 63232 && point <= 63742) return null;
  return isCased(char) ? char.toUpperCase() : char;
}

function isAltGrCharacter(press: KeyPress): boolean {
  if (!(press.ctrlKey && press.altKey && press.getModifierState?.("AltGraph"))) return false;
  const char = singleCharacter(press.key);
  if (char === null) return false;
  const us = US_KEYS.get(press.code);
  if (!us) return true;
  return char.toLowerCase() !== us[0].toLowerCase() && char !== us[1];
}

function namedKeyOf(press: KeyPress): string | null {
  if (press.code) {
    if (press.code === "NumpadEnter") return "Enter";
    if (NAMED_KEYS.has(press.code) || isFunctionKey(press.code)) return press.code;
    return null;
  }
  if (press.key === " ") return "Space";
  if (NAMED_KEYS.has(press.key) || isFunctionKey(press.key)) return press.key;
  return null;
}

function compose(ctrl: boolean, alt: boolean, shift: boolean, key: string): string {
  return chordText({ mod: ctrl, ctrl: false, alt, shift, key });
}

function isPlainKey(key: string): boolean {
  return NAMED_KEYS.has(key) || isFunctionKey(key) || LATIN_OR_COMMON.test(key);
}

export function chordCandidates(press: KeyPress): Candidate[] {
  if (MODIFIER_CODES.has(press.code)) return [];
  if (!press.code && !press.key) return [];
  // Meta is no modifier of chords on this platform: a press holding it makes none.
  if (press.metaKey) return [];
  if (isAltGrCharacter(press)) return [];

  const named = namedKeyOf(press);
  if (named !== null) {
    if (!press.ctrlKey && !press.altKey && !isFunctionKey(named)) return [];
    return [{ chord: compose(press.ctrlKey, press.altKey, press.shiftKey, named), fallback: false }];
  }
  if (!press.ctrlKey) return [];

  const candidates: Candidate[] = [];
  const keys: string[] = [];
  const char = singleCharacter(press.key);
  if (char !== null) {
    const key = normalizeCharacter(char);
    if (key !== null) {
      candidates.push({ chord: compose(true, press.altKey, press.shiftKey && isCased(char), key), fallback: false });
      keys.push(key);
    }
  }
  const us = US_KEYS.get(press.code);
  if (us && !keys.some(isPlainKey)) {
    const typed = press.shiftKey ? us[1] : us[0];
    const sameLetter = us[0].toUpperCase() === us[1] && isCased(us[0]);
    const chord = compose(true, press.altKey, press.shiftKey && sameLetter, normalizeCharacter(typed) as string);
    if (!candidates.some((c) => c.chord === chord)) candidates.push({ chord, fallback: true });
  }
  return candidates;
}

// The chord to record for a press: the first plain candidate, else the first fallback.
export function bestChord(press: KeyPress): string | null {
  const candidates = chordCandidates(press);
  const keyOf = (chord: string) => (chord.endsWith("++") ? "+" : (chord.split("+").pop() as string));
  const plain = candidates.find((c) => !c.fallback && isPlainKey(keyOf(c.chord)));
  return (plain ?? candidates.find((c) => c.fallback) ?? candidates[0])?.chord ?? null;
}
