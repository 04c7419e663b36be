// The open project's spelling service: which language to check, the worker client for it and
// the personal word list. The project store owns one and refreshes it when the root file, the
// settings or the build change.
import { createSpellWorkerClient, type SpellWorkerClient, type WorkerLike } from "./client";
import { spellLanguageOf, type SpellLanguage } from "./language";
import { addPersonalWord, readPersonalWords } from "./personal";

export interface SpellingService {
  check(words: readonly string[]): Promise<Set<string>>;
  suggest(word: string): Promise<string[]>;
  add(word: string): void;
}

export interface SpellingInputs {
  spellcheck(): boolean;
  spellLanguage(): "auto" | SpellLanguage;
  // The root file's current text, or null without a root.
  rootText(): string | null;
}

export class ProjectSpelling {
  private client: SpellWorkerClient | null = null;
  service: SpellingService | null = null;

  constructor(
    private readonly inputs: SpellingInputs,
    private readonly start?: () => WorkerLike,
  ) {}

  get language(): SpellLanguage | null {
    return this.client?.language ?? null;
  }

  private wanted(): SpellLanguage | null {
    if (!this.inputs.spellcheck()) return null;
    const text = this.inputs.rootText();
    if (text === null) return null;
    const setting = this.inputs.spellLanguage();
    return setting === "auto" ? spellLanguageOf(text) : setting;
  }

  // True when the service changed, so the editor re-checks.
  refresh(): boolean {
    const language = this.wanted();
    if (language === this.language) return false;
    this.client?.dispose();
    this.client = null;
    this.service = null;
    if (language === null) return true;
    let client: SpellWorkerClient;
    try {
      client = createSpellWorkerClient(language, readPersonalWords(), this.start);
    } catch {
      // Without a worker there is no checking, as with a dictionary that fails to load.
      return true;
    }
    this.client = client;
    this.service = {
      check: (words) => client.check(words),
      suggest: (word) => client.suggest(word),
      add(word) {
        client.add(word);
        addPersonalWord(word);
      },
    };
    return true;
  }

  dispose(): void {
    this.client?.dispose();
    this.client = null;
    this.service = null;
  }
}
