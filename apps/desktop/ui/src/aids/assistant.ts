// What the cheat sheet's question mode calls: the on-device model client, provided by the
// feature that builds it. Without one, questions are never asked and keyword search runs.
export interface ModelStatus {
  available: boolean;
  reason: string;
}

export interface ModelAnswer {
  entryIds: string[];
  note: string;
  error?: string;
}

export interface CheatSheetAssistant {
  looksLikeQuestion(text: string): boolean;
  modelStatus(): Promise<ModelStatus>;
  prewarmModel(): void;
  cancelModel(): void;
  askCheatsheet(question: string, entries: readonly { id: string; title: string; summary: string }[]): Promise<ModelAnswer>;
  statusMessage(reason: string): string | null;
  failureMessage(error: string): string | null;
}

let provided: CheatSheetAssistant | null = null;

export function provideCheatSheetAssistant(assistant: CheatSheetAssistant): void {
  provided = assistant;
}

export function cheatSheetAssistant(): CheatSheetAssistant | null {
  return provided;
}

// A status call that fails counts as the platform having no model.
export async function safeStatus(assistant: CheatSheetAssistant | null): Promise<ModelStatus> {
  if (!assistant) return { available: false, reason: "platform" };
  try {
    return await assistant.modelStatus();
  } catch {
    return { available: false, reason: "platform" };
  }
}

export interface NotePart {
  text: string;
  id?: string;
}

// The note with suggested titles turned into links: longest title first, whole words, case
// ignored, optionally quoted; a one-word title links only when the case matches too.
export function linkNote(note: string, entries: readonly { id: string; title: string }[]): NotePart[] {
  const titles = [...entries].sort((a, b) => b.title.length - a.title.length);
  if (titles.length === 0) return note ? [{ text: note }] : [];
  const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const pattern = new RegExp(
    `(["“‘']?)\\b(${titles.map((entry) => escape(entry.title)).join("|")})\\b(["”’']?)`,
    "gi",
  );
  const parts: NotePart[] = [];
  let last = 0;
  for (const match of note.matchAll(pattern)) {
    const entry = titles.find((candidate) => candidate.title.toLowerCase() === match[2]!.toLowerCase())!;
    const linked = entry.title.includes(" ") || match[2] === entry.title;
    if (!linked) continue;
    if (match.index! > last) parts.push({ text: note.slice(last, match.index) });
    parts.push({ text: match[2]!, id: entry.id });
    last = match.index! + match[0].length;
  }
  if (last < note.length) parts.push({ text: note.slice(last) });
  return parts;
}
