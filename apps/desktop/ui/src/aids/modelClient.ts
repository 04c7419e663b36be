// The cheat sheet's client of the on-device model commands. Every failure reads as "no model"
// or a failed answer, so the cheat sheet falls back to keyword matches.
import { invoke } from "../bridge";
import type { CheatSheetAssistant, ModelAnswer, ModelStatus } from "./assistant";

export const QUESTION_START = ["how", "what", "why", "where", "which", "when", "can", "could", "should", "is", "are", "do", "does", "my", "i", "is there", "make", "get"];

export function looksLikeQuestion(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed.startsWith("\\")) return false;
  const words = trimmed.split(/\s+/u).filter(Boolean);
  if (words.length >= 4) return true;
  if (words.length < 3) return false;
  if (trimmed.endsWith("?")) return true;
  const lower = words.join(" ").toLowerCase();
  return QUESTION_START.some((start) => lower === start || lower.startsWith(`${start} `));
}

export async function modelStatus(): Promise<ModelStatus> {
  try {
    return await invoke<ModelStatus>("cheatsheet_model_status");
  } catch {
    return { available: false, reason: "platform" };
  }
}

export function prewarmModel(): void {
  invoke("cheatsheet_model_prewarm").catch(() => undefined);
}

export function cancelModel(): void {
  invoke("cheatsheet_model_cancel").catch(() => undefined);
}

export async function askCheatsheet(question: string, entries: readonly { id: string; title: string; summary: string }[]): Promise<ModelAnswer> {
  try {
    const candidates = entries.map(({ id, title, summary }) => ({ id, title, summary }));
    return await invoke<ModelAnswer>("cheatsheet_ask", { question, candidates });
  } catch {
    return { entryIds: [], note: "", error: "failed" };
  }
}

const STATUS_MESSAGES: Record<string, string> = {
  system: "Answers to questions need macOS 26 or later. Showing keyword matches.",
  disabled: "Turn on Apple Intelligence in System Settings to get answers to questions. Showing keyword matches.",
  downloading: "Apple Intelligence is still downloading its model. Showing keyword matches for now.",
  device: "This Mac doesn't support Apple Intelligence. Showing keyword matches.",
  language: "Apple Intelligence doesn't support your system language yet. Showing keyword matches.",
  unknown: "Apple Intelligence isn't available right now. Showing keyword matches.",
};

export function statusMessage(reason: string): string | null {
  return Object.hasOwn(STATUS_MESSAGES, reason) ? STATUS_MESSAGES[reason]! : null;
}

export function failureMessage(error: string): string | null {
  if (error === "cancelled") return null;
  if (error === "timeout") return "The on-device model took too long. Showing keyword matches.";
  return "The on-device model couldn't answer. Showing keyword matches.";
}

export const modelAssistant: CheatSheetAssistant = { looksLikeQuestion, modelStatus, prewarmModel, cancelModel, askCheatsheet, statusMessage, failureMessage };
