// Slots for the views of other features. A feature provides its view when it loads; until
// then its slot renders nothing, and a dialog without a view doesn't open.
import type { ComponentType } from "react";
import type { FrameController } from "./FrameController";

export interface SlotProps {
  frame: FrameController;
}

export type SlotName =
  | "benchmark"
  | "welcome"
  | "menu"
  | "sidebar"
  | "editor"
  | "preview"
  | "missingFileBanner"
  | "saveFailedBanner"
  | "documentPanel"
  | "bibliographyPanel"
  | "searchPanel"
  | "syncPanel"
  | "researchBoard"
  | "updatePrompt"
  | "palette"
  | "layout"
  | "newProject"
  | "equation"
  | "cheatsheet"
  | "symbols"
  | "saveTemplate"
  | "submission"
  | "zoteroCite"
  | "capture"
  | "export"
  | "import"
  | "fileHistory"
  | "fileViewer"
  | "conflictDialog"
  | "texInstall"
  | "pandocInstall";

const views = new Map<SlotName, ComponentType<SlotProps>>();
const listeners = new Set<() => void>();

export function provideView(name: SlotName, view: ComponentType<SlotProps>): void {
  views.set(name, view);
  for (const listener of [...listeners]) listener();
}

export function viewFor(name: SlotName): ComponentType<SlotProps> | undefined {
  return views.get(name);
}

export function hasView(name: SlotName): boolean {
  return views.has(name);
}

export function subscribeViews(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface ResearchEntry {
  project: string;
  title: string;
  space: "project" | "library";
}

let researchWindow: ComponentType<{ entry: ResearchEntry }> | null = null;

export function provideResearchWindow(view: ComponentType<{ entry: ResearchEntry }>): void {
  researchWindow = view;
}

export function researchWindowView(): ComponentType<{ entry: ResearchEntry }> | null {
  return researchWindow;
}
