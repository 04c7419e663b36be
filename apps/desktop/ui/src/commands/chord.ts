// The chord model: "Mod+Ctrl+Alt+Shift+Key" texts, their display, and the US key table that
// serves non-Latin layouts and old stored chords.

export interface Chord {
  mod: boolean;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  key: string;
}

export const NAMED_KEYS: ReadonlySet<string> = new Set([
  "Enter",
  "Tab",
  "Space",
  "Backspace",
  "Delete",
  "Escape",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);

export function isFunctionKey(key: string): boolean {
  const match = /^F(\d{1,2})$/.exec(key);
  return match !== null && Number(match[1]) >= 1 && Number(match[1]) <= 24;
}

export function isNamedKey(key: string): boolean {
  return NAMED_KEYS.has(key) || isFunctionKey(key);
}

// Physical key → [character alone, character with Shift] on the US layout.
export const US_KEYS: ReadonlyMap<string, readonly [string, string]> = new Map<string, readonly [string, string]>([
  ...[..."abcdefghijklmnopqrstuvwxyz"].map((c) => [`Key${c.toUpperCase()}`, [c, c.toUpperCase()]] as const),
  ...[..."0123456789"].map((d, i) => [`Digit${d}`, [d, ")!@#$%^&*("[i] as string]] as const),
  ["Backquote", ["`", "~"]],
  ["Backslash", ["\\", "|"]],
  ["BracketLeft", ["[", "{"]],
  ["BracketRight", ["]", "}"]],
  ["Comma", [",", "<"]],
  ["Equal", ["=", "+"]],
  ["IntlBackslash", ["§", "±"]],
  ["Minus", ["-", "_"]],
  ["Period", [".", ">"]],
  ["Quote", ["'", '"']],
  ["Semicolon", [";", ":"]],
  ["Slash", ["/", "?"]],
]);

const MODIFIERS = ["Mod", "Ctrl", "Alt", "Shift"] as const;

export function chordText(chord: Chord): string {
  const parts: string[] = [];
  if (chord.mod) parts.push("Mod");
  if (chord.ctrl) parts.push("Ctrl");
  if (chord.alt) parts.push("Alt");
  if (chord.shift) parts.push("Shift");
  parts.push(chord.key);
  return parts.join("+");
}

// Null for a text that is no chord: unknown or repeated modifiers, modifiers out of order,
// or a key that is neither named nor one character.
export function parseChord(text: string): Chord | null {
  if (typeof text !== "string" || text.length === 0) return null;
  const parts = text.split("+");
  let key: string;
  // "Mod++" has "+" as its key.
  if (text.endsWith("++") || text === "+") {
    parts.splice(parts.length - 2, 2);
    key = "+";
  } else {
    key = parts.pop() as string;
  }
  const chord: Chord = { mod: false, ctrl: false, alt: false, shift: false, key };
  let order = -1;
  for (const part of parts) {
    const index = MODIFIERS.indexOf(part as (typeof MODIFIERS)[number]);
    if (index <= order) return null;
    order = index;
    chord[part.toLowerCase() as "mod" | "ctrl" | "alt" | "shift"] = true;
  }
  if (!isNamedKey(key) && !US_KEYS.has(key) && [...key].length !== 1) return null;
  return chord;
}

const KEY_LABELS: Record<string, string> = {
  Enter: "Enter",
  Escape: "Esc",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  PageUp: "Page Up",
  PageDown: "Page Down",
};

const MAC_KEY_LABELS: Record<string, string> = {
  Enter: "↩",
  Escape: "⎋",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
  Backspace: "⌫",
  Delete: "⌦",
  Tab: "⇥",
  PageUp: "⇞",
  PageDown: "⇟",
};

// The display text of a chord; an unparsable text is shown as it is.
export function chordLabel(text: string, mac = false): string {
  const chord = parseChord(text);
  if (!chord) return text;
  if (mac) {
    const mods = `${chord.ctrl ? "⌃" : ""}${chord.alt ? "⌥" : ""}${chord.shift ? "⇧" : ""}${chord.mod ? "⌘" : ""}`;
    return mods + (MAC_KEY_LABELS[chord.key] ?? chord.key);
  }
  const parts: string[] = [];
  if (chord.mod || chord.ctrl) parts.push("Ctrl");
  if (chord.alt) parts.push("Alt");
  if (chord.shift) parts.push("Shift");
  parts.push(KEY_LABELS[chord.key] ?? chord.key);
  return parts.join("+");
}

// Stored chords may name a physical key ("Mod+Shift+Digit1"); they are rewritten to the
// character the key types on the US layout ("Mod+!"). Letters keep Shift.
export function normalizeStoredChord(text: string): string {
  const chord = parseChord(text);
  if (!chord) return text;
  const us = US_KEYS.get(chord.key);
  if (!us) return text;
  if (chord.key.startsWith("Key")) return chordText({ ...chord, key: us[1] });
  return chordText({ ...chord, key: chord.shift ? us[1] : us[0], shift: false });
}
