// Puts the writing aids into the frame: the symbols palette, the cheat sheet and the equation
// editor in their dialog slots, and the frame actions for review marks and strikethrough.
import type { FrameController } from "../app/FrameController";
import { provideFrameAction } from "../app/FrameController";
import { lazyView } from "../app/lazyView";
import { provideView } from "../app/views";
import { openSessionOf } from "../actions/projectActions";
import type { MathRange } from "../editor/queries/tree";
import type { ProjectSession } from "../session";
import { hint } from "../widgets/notice";
import { provideCheatSheetAssistant } from "./assistant";
import type { Rect } from "./equationPlacement";
import type { AidContext, AidEditor } from "./frameActions";
import { modelAssistant } from "./modelClient";

// The window asks the native model commands; where they say "no model" the cheat sheet stays with keywords.
provideCheatSheetAssistant(modelAssistant);

// What the editor slot's handle offers beyond the frame's own editor handle.
interface EditorCalls extends Partial<AidEditor> {
  format?(kind: "sout"): boolean;
  mathRect?(range: { from: number; to: number }): Rect | null;
  previewMath?(range: MathRange | null, latex: string | null): void;
}

export function editorOf(frame: FrameController): EditorCalls | null {
  return frame.editor as EditorCalls | null;
}

export function aidContext(frame: FrameController, session: ProjectSession): AidContext {
  const calls = editorOf(frame);
  const active = session.activePath();
  const root = session.root();
  return {
    active,
    root,
    activeText: () => (active ? (session.buffers.get(active)?.current ?? "") : ""),
    rootText: async () => (root === null ? null : (session.buffers.get(root)?.current ?? (await session.load(root).catch(() => null)))),
    setRootText: (text) => {
      if (root !== null && !calls?.applyText?.(root, text)) session.setText(root, text);
    },
    info: (message, title) => void frame.deps.messageBox(message, { title, kind: "info", buttons: ["OK"] }).catch(() => undefined),
    hint: (message) => frame.set({ notice: hint(message) }),
    editor: {
      selection: () => calls?.selection?.() ?? null,
      insertText: (text) => calls?.insertText?.(text),
      replaceRange: (from, to, text) => calls?.replaceRange?.(from, to, text),
      selectRange: (from, to) => calls?.selectRange?.(from, to),
      applyText: (path, text) => calls?.applyText?.(path, text) ?? false,
      focus: () => frame.editor?.focus?.(),
    },
  };
}

function withSession(run: (frame: FrameController, session: ProjectSession) => void | Promise<void>) {
  return (frame: FrameController) => {
    const session = openSessionOf(frame);
    if (session && session.activePath() !== null) void run(frame, session);
  };
}

// The review and strikethrough actions read the document's tree: the editor's language comes
// with them, on first use.
const actions = () => import("./frameActions");

export function mountAids(): void {
  provideView("symbols", lazyView("the symbols", () => import("./slots").then((slots) => slots.SymbolsSlot), "dialog"));
  provideView("cheatsheet", lazyView("the cheat sheet", () => import("./slots").then((slots) => slots.CheatSheetSlot), "dialog"));
  provideView("equation", lazyView("the equation editor", () => import("./slots").then((slots) => slots.EquationSlot), "dialog"));
  provideFrameAction("review-added", withSession(async (frame, session) => (await actions()).markSelection(aidContext(frame, session), "added")));
  provideFrameAction("review-deleted", withSession(async (frame, session) => (await actions()).markSelection(aidContext(frame, session), "deleted")));
  provideFrameAction("review-comment", withSession(async (frame, session) => (await actions()).addReviewComment(aidContext(frame, session))));
  provideFrameAction("review-accept", withSession(async (frame, session) => (await actions()).resolveAll(aidContext(frame, session), true)));
  provideFrameAction("review-reject", withSession(async (frame, session) => (await actions()).resolveAll(aidContext(frame, session), false)));
  provideFrameAction(
    "strikethrough",
    withSession(async (frame, session) => {
      const struck = editorOf(frame)?.format?.("sout") ?? false;
      (await actions()).afterStrikethrough(aidContext(frame, session), struck);
    }),
  );
}

mountAids();
