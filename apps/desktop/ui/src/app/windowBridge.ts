// Events between the main window and the research window. The sender is the window's label.
import { currentWindow, emit, emitTo, invoke } from "../bridge";

export const WINDOW_EVENTS = {
  changed: "research://changed",
  cite: "research://cite",
  cited: "research://cited",
  returned: "research://returned",
  capture: "research://capture",
  settings: "vask://settings",
} as const;

export interface ResearchChanged {
  project: string;
  origin: string;
  what: string;
}

// A window ignores its own changes and those of other projects.
export function concernsWindow(change: ResearchChanged, label: string, project: string): boolean {
  return change.origin !== label && change.project === project;
}

// A research store's `onChange`: tells every window that this space changed, so the others
// reload it. A failed emit changes nothing here.
export function announceResearchChange(project: string): (what: "cards" | "layout") => void {
  return (what) => {
    const change: ResearchChanged = { project, origin: currentWindow.label, what };
    emit(WINDOW_EVENTS.changed, change).catch(() => undefined);
  };
}

export function popOutResearch(project: string, title: string, space: "project" | "library"): Promise<void> {
  return invoke("research_pop_out", { project, title, space });
}

export function closeResearchWindow(): Promise<void> {
  return invoke("research_close_window");
}

export function focusMainWindow(): Promise<void> {
  return invoke("research_focus_main");
}

// From the research window: bring the main window forward, then open Settings there.
export async function openSettingsInMain(section: string): Promise<void> {
  await focusMainWindow();
  await emitTo("main", WINDOW_EVENTS.settings, { section });
}
