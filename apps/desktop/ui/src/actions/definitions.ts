// The frame's side of macro definitions shown in the editor: opening one at its file and line,
// and writing an edited body into its file.
import type { FrameController } from "../app/FrameController";
import type { MacroDefinition } from "../editor/definitions/scan";
import type { ProjectSession } from "../session";
import { goToPlace } from "./places";

interface DefinitionEditor {
  applyText?(path: string, text: string): boolean;
}

export function openDefinition(frame: FrameController, session: ProjectSession, definition: Pick<MacroDefinition, "path" | "line">): Promise<void> {
  return goToPlace(frame, session, definition.path, definition.line);
}

// Through the open editor when it holds the file, so the change can be undone there; else
// into the file's buffer.
export async function editDefinition(
  frame: FrameController,
  session: ProjectSession,
  definition: Pick<MacroDefinition, "name" | "path">,
  body: string,
): Promise<void> {
  const text = await session.definitionEdit(definition, body);
  if (text === null || frame.state.project !== session) return;
  if (!(frame.editor as DefinitionEditor | null)?.applyText?.(definition.path, text)) session.setText(definition.path, text);
}

// Installs both on the session's inline context; the returned function takes them back.
export function installDefinitionActions(frame: FrameController, session: ProjectSession): () => void {
  const open = (definition: MacroDefinition) => void openDefinition(frame, session, definition);
  const edit = (definition: MacroDefinition, body: string) => void editDefinition(frame, session, definition, body).catch(() => undefined);
  session.setDefinitionOpener(open);
  session.setDefinitionEditor(edit);
  return () => {
    session.setDefinitionOpener(null);
    session.setDefinitionEditor(null);
  };
}
