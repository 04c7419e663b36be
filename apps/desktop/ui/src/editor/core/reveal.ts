// Effects that make a target range visible: unfolding what covers it, and whatever other
// features register (such as showing hidden preamble source).
import { foldedRanges, unfoldEffect } from "@codemirror/language";
import { Facet, type EditorState, type StateEffect } from "@codemirror/state";

export type RevealProvider = (state: EditorState, from: number, to: number) => StateEffect<unknown>[];

export const revealProviders = Facet.define<RevealProvider>();

export function revealEffects(state: EditorState, from: number, to: number): StateEffect<unknown>[] {
  const effects: StateEffect<unknown>[] = [];
  foldedRanges(state).between(from, to, (foldFrom, foldTo) => {
    if (foldFrom <= to && foldTo >= from) effects.push(unfoldEffect.of({ from: foldFrom, to: foldTo }));
  });
  for (const provider of state.facet(revealProviders)) effects.push(...provider(state, from, to));
  return effects;
}
