// Which root the page mounts: the research window's, when the shell announced one, else the
// main window's frame.
import type { ResearchEntry } from "./views";

declare global {
  interface Window {
    __VASK_RESEARCH__?: unknown;
  }
}

export function researchEntry(value: unknown): ResearchEntry | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.project !== "string") return null;
  return {
    project: record.project,
    title: typeof record.title === "string" ? record.title : "Research",
    space: record.space === "library" ? "library" : "project",
  };
}
