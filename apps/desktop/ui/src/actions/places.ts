// Going to a line of a project file, and replacing across the project after asking.
import type { FrameController } from "../app/FrameController";
import type { ProjectSession } from "../session";
import { applyEdits, type TextEdit } from "../tree/references";

interface PlaceEditor {
  revealIncluded?(path: string, line: number): boolean;
  goToLine?(line: number): void;
  focus?(): void;
  applyText?(path: string, text: string): boolean;
}

const editorOf = (frame: FrameController) => frame.editor as PlaceEditor | null;

// Problems, outline entries, definitions, SyncTeX clicks and search hits all come here.
export async function goToPlace(frame: FrameController, session: ProjectSession, path: string, line: number): Promise<void> {
  if (!session.isEditable(path)) return;
  if (frame.state.research.shown) frame.set({ research: { ...frame.state.research, shown: false } });
  const root = session.root();
  if (session.activePath() === root && path !== root && editorOf(frame)?.revealIncluded?.(path, line)) return;
  try {
    await session.select(path);
  } catch {
    return;
  }
  if (frame.state.project !== session) return;
  editorOf(frame)?.goToLine?.(line);
  editorOf(frame)?.focus?.();
}

export interface ReplacePlan {
  path: string;
  // The text the search saw.
  base: string;
  edits: TextEdit[];
}

export async function replaceInProject(
  frame: FrameController,
  session: ProjectSession,
  plan: readonly ReplacePlan[],
  summary: string,
  searchAgain: (text: string) => TextEdit[],
): Promise<boolean> {
  let answer: string;
  try {
    answer = await frame.deps.messageBox(`${summary} You can undo the change in each file.`, {
      title: "Replace in project",
      kind: "warning",
      buttons: ["Replace", "Cancel"],
    });
  } catch {
    return false;
  }
  if (answer !== "Replace") return false;
  for (const file of plan) {
    if (frame.state.project !== session) return false;
    let text: string;
    try {
      text = await session.load(file.path);
    } catch {
      continue;
    }
    const edits = text === file.base ? file.edits : searchAgain(text);
    if (edits.length === 0) continue;
    const next = applyEdits(text, edits);
    if (!editorOf(frame)?.applyText?.(file.path, next)) session.setText(file.path, next);
  }
  return true;
}
