// A chord as the desktop's global-shortcut service reads it: "Control+Shift+KeyK".
import { isNamedKey, parseChord, US_KEYS } from "./chord";

export function chordToAccelerator(text: string): string | null {
  const chord = parseChord(text);
  if (!chord) return null;
  let shift = chord.shift;
  let code: string | null = null;
  if (isNamedKey(chord.key)) code = chord.key;
  else if (/^[A-Z]$/.test(chord.key)) code = `Key${chord.key}`;
  else if (/^[0-9]$/.test(chord.key)) code = `Digit${chord.key}`;
  else {
    for (const [physical, [plain, shifted]] of US_KEYS) {
      if (plain === chord.key) code = physical;
      else if (shifted === chord.key) {
        code = physical;
        shift = true;
      }
      if (code) break;
    }
  }
  if (!code) return null;
  const parts: string[] = [];
  if (chord.mod || chord.ctrl) parts.push("Control");
  if (chord.alt) parts.push("Alt");
  if (shift) parts.push("Shift");
  parts.push(code);
  return parts.join("+");
}
