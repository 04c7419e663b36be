// Bindings: the user's override from the `shortcuts` setting, else the default chord; and
// the edits the shortcut editor makes to the overrides.
import { COMMANDS, RESERVED_CHORDS, commandEntry } from "./table";
import { IS_MAC } from "../app/platform";
import { chordCandidates, type KeyPress } from "./keyPress";

export type Shortcuts = Readonly<Record<string, string | null>>;

export function defaultChord(id: string, mac = IS_MAC): string | null {
  if (id === "equation" && mac) return "Mod+Ctrl+E";
  return commandEntry(id).chord;
}

export function bindingOf(id: string, shortcuts: Shortcuts, mac = IS_MAC): string | null {
  return Object.hasOwn(shortcuts, id) ? (shortcuts[id] ?? null) : defaultChord(id, mac);
}

// On this platform every binding is usable, so the effective chord is the binding.
export function chordFor(id: string, shortcuts: Shortcuts): string | null {
  return bindingOf(id, shortcuts);
}

export type Match = { kind: "command"; id: string; chord: string } | { kind: "reserved"; chord: string; label: string };

export function matchChord(chord: string, shortcuts: Shortcuts): Match | null {
  for (const entry of COMMANDS) {
    if (bindingOf(entry.id, shortcuts) === chord) return { kind: "command", id: entry.id, chord };
  }
  const reserved = RESERVED_CHORDS.get(chord);
  return reserved === undefined ? null : { kind: "reserved", chord, label: reserved };
}

// The command (or reserved chord) a key press makes: the first candidate that is bound wins.
export function matchCommand(press: KeyPress, shortcuts: Shortcuts): Match | null {
  for (const candidate of chordCandidates(press)) {
    const match = matchChord(candidate.chord, shortcuts);
    if (match) return match;
  }
  return null;
}

export type AssignOutcome =
  | { kind: "refused"; chord: string; label: string }
  | { kind: "assigned"; shortcuts: Record<string, string | null>; movedFrom: string[] };

export function assignChord(id: string, chord: string, shortcuts: Shortcuts): AssignOutcome {
  const reserved = RESERVED_CHORDS.get(chord);
  if (reserved !== undefined) return { kind: "refused", chord, label: reserved };
  const next: Record<string, string | null> = { ...shortcuts };
  const movedFrom: string[] = [];
  for (const entry of COMMANDS) {
    if (entry.id !== id && bindingOf(entry.id, shortcuts) === chord) {
      next[entry.id] = null;
      movedFrom.push(entry.id);
    }
  }
  if (chord === defaultChord(id)) delete next[id];
  else next[id] = chord;
  return { kind: "assigned", shortcuts: next, movedFrom };
}

export function removeChord(id: string, shortcuts: Shortcuts): Record<string, string | null> {
  return { ...shortcuts, [id]: null };
}

export function resetChord(id: string, shortcuts: Shortcuts): Record<string, string | null> {
  const next: Record<string, string | null> = { ...shortcuts };
  delete next[id];
  const restored = defaultChord(id);
  if (restored !== null) {
    for (const entry of COMMANDS) {
      if (entry.id !== id && bindingOf(entry.id, next) === restored) next[entry.id] = null;
    }
  }
  return next;
}
