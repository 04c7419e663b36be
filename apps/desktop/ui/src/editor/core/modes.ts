// The editing modes as the mode switch lists them, cycling Source, Blocks, Visual.
import type { EditorMode } from "./types";

export interface ModeEntry {
  id: EditorMode;
  label: string;
  description: string;
}

export const editorModes: readonly ModeEntry[] = [
  { id: "source", label: "Source", description: "Plain LaTeX, exactly as it is saved." },
  {
    id: "blocks",
    label: "Blocks",
    description: "Equations, lists and figures as blocks, with math and citations rendered inline.",
  },
  {
    id: "visual",
    label: "Visual",
    description: "Hides the remaining markup in your prose, like a word processor.",
  },
];

// The modes whose rendering layers exist so far; the mode switch offers only these.
export const availableEditorModes: readonly EditorMode[] = ["source", "blocks", "visual"];

export function isRenderedMode(mode: EditorMode): boolean {
  return mode !== "source";
}

export function startingMode(mode: EditorMode | undefined, inlineEnabled = true): EditorMode {
  return mode ?? (inlineEnabled ? "blocks" : "source");
}
