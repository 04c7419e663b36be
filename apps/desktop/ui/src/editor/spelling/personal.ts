// The user's own dictionary words, kept sorted in local storage.
export const personalKey = "spell-personal";

export function readPersonalWords(): string[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(personalKey) ?? "[]");
    return Array.isArray(parsed) && parsed.every((word) => typeof word === "string") ? parsed : [];
  } catch {
    return [];
  }
}

export function addPersonalWord(word: string): void {
  const words = new Set(readPersonalWords());
  words.add(word);
  try {
    window.localStorage.setItem(personalKey, JSON.stringify([...words].sort()));
  } catch {
    // The word stays accepted for the worker's life.
  }
}
