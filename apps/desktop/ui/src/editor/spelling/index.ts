// Spell checking of the prose in a LaTeX buffer, through a worker per project and language.
import type { Extension } from "@codemirror/state";
import type { SpellingService } from "./service";
import { spellCache } from "./state";
import { spellTheme } from "./theme";
import { spellKeymap, spellMenuField, spellPlugin } from "./view";

export function spellChecking(service: () => SpellingService | null): Extension {
  const menu = spellMenuField(service);
  return [spellCache, spellPlugin(service), menu, spellKeymap(menu), spellTheme];
}

export { spellingReset, spellResultsArrived, spellWordAccepted, spellMenuEffect, spellCache, type SpellMenu } from "./state";
export { proseWords, protectedRegions, type ProseWord } from "./words";
export { spellLanguageOf, type SpellLanguage } from "./language";
export { createChecker, normalizeWord, type SpellChecker } from "./checker";
export { createSpellWorkerClient, type SpellWorkerClient, type WorkerLike } from "./client";
export { readPersonalWords, addPersonalWord, personalKey } from "./personal";
export { ProjectSpelling, type SpellingService, type SpellingInputs } from "./service";
export { spellWorkerHandler } from "./handler";
export { technicalWords } from "./technical";
