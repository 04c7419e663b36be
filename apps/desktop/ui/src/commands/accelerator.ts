// A chord as the desktop's global-shortcut service reads it: "Control+Shift+KeyK".
import { IS_MAC } from "../app/platform";
import { isNamedKey, parseChord, US_KEYS, type Chord } from "./chord";

// Where a chord lies on the current keyboard layout, when the keyboard layer knows.
export interface PhysicalKey {
  code: string;
  meta: boolean;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
}

export interface PhysicalKeyboard {
  physicalKey(chord: Chord): PhysicalKey | null;
}

export function keyToCode(key: string): string | null {
  if (/^[A-Za-z]$/.test(key)) return `Key${key.toUpperCase()}`;
  if (/^[0-9]$/.test(key)) return `Digit${key}`;
  if (isNamedKey(key)) return key;
  for (const [code, [plain]] of US_KEYS) {
    if (plain !== key) continue;
    return code.startsWith("Key") || code.startsWith("Digit") || code === "IntlBackslash" ? null : code;
  }
  return null;
}

export function chordToAccelerator(text: string, keyboard: PhysicalKeyboard | null = null, mac = IS_MAC): string | null {
  const chord = parseChord(text);
  if (!chord) return null;
  const physical = keyboard?.physicalKey(chord) ?? null;
  const code = physical ? physical.code : keyToCode(chord.key);
  if (!code) return null;
  const held = physical
    ? { command: physical.meta, control: physical.ctrl, alt: physical.alt, shift: physical.shift }
    : { command: chord.mod && mac, control: (chord.mod && !mac) || chord.ctrl, alt: chord.alt, shift: chord.shift };
  const parts: string[] = [];
  if (held.command) parts.push("Command");
  if (held.control) parts.push("Control");
  if (held.alt) parts.push("Alt");
  if (parts.length === 0) return null;
  if (held.shift) parts.push("Shift");
  return [...parts, code].join("+");
}
