// Messages between the page and the spell worker.
import type { SpellLanguage } from "./language";

export type ToWorker =
  | { type: "init"; language: SpellLanguage; personal: string[] }
  | { type: "check"; id: number; words: string[] }
  | { type: "suggest"; id: number; word: string }
  | { type: "add"; word: string };

export type FromWorker =
  | { type: "ready" }
  | { type: "failed"; message: string }
  | { type: "result"; id: number; words: string[] };
