// The spell checker's state: the verdict cache that lives with each editor state, its effects
// and the suggestion menu.
import { StateEffect, StateField } from "@codemirror/state";

export interface SpellMenu {
  from: number;
  to: number;
  word: string;
  suggestions: string[];
}

// Clears the cache; sent when the spelling service changes.
export const spellingReset = StateEffect.define<null>();
// Answers came in; the underlines are redrawn.
export const spellResultsArrived = StateEffect.define<null>();
// The user added the word to the dictionary.
export const spellWordAccepted = StateEffect.define<string>();
export const spellMenuEffect = StateEffect.define<SpellMenu | null>();

// Word text to misspelled (true) or correct (false). The map is filled in place by the checking
// cycle; a reset replaces it.
export const spellCache = StateField.define<Map<string, boolean>>({
  create: () => new Map(),
  update(cache, tr) {
    let next = cache;
    for (const effect of tr.effects) {
      if (effect.is(spellingReset)) next = new Map();
      else if (effect.is(spellWordAccepted)) next.set(effect.value, false);
    }
    return next;
  },
});
