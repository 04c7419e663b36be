// Why a writing aid opens: the entry the cheat sheet starts at, the formula the equation
// editor edits. Set by the opener just before the dialog opens, read by its slot.
import type { FrameController } from "../app/FrameController";
import type { MathRange } from "../editor/queries/tree";
import type { Rect } from "./equationPlacement";
import type { AidSelection } from "./frameActions";

export interface MathRequest {
  range: MathRange | null;
  selection: AidSelection;
  anchor?: Rect;
}

export const aidRequests: { cheatSheetStart: string | null; equation: MathRequest | null } = { cheatSheetStart: null, equation: null };

export function openCheatSheetAt(frame: FrameController, id: string | null): void {
  aidRequests.cheatSheetStart = id;
  frame.closeDialog("cheatsheet");
  frame.openDialog("cheatsheet");
}

export function openEquationEditor(frame: FrameController, request: MathRequest): void {
  aidRequests.equation = request;
  frame.openDialog("equation");
}
