// Puts the writing aids into the frame: the symbols palette, the cheat sheet and the equation
// editor in their dialog slots, and the frame actions for review marks and strikethrough.
import { useSyncExternalStore } from "react";
import type { FrameController } from "../app/FrameController";
import { provideFrameAction } from "../app/FrameController";
import { IS_MAC } from "../app/platform";
import { provideView, type SlotProps } from "../app/views";
import { openSessionOf } from "../actions/projectActions";
import { documentPreamble } from "../editor/document/preamble";
import type { MathRange } from "../editor/queries/tree";
import type { ProjectSession } from "../session";
import { hint } from "../widgets/notice";
import { cheatSheetAssistant, provideCheatSheetAssistant } from "./assistant";
import { CheatSheetView } from "./CheatSheetView";
import { EquationEditor } from "./EquationEditor";
import type { Rect } from "./equationPlacement";
import {
  addReviewComment,
  afterStrikethrough,
  applyEquation,
  insertCheatEntry,
  insertSymbol,
  markSelection,
  resolveAll,
  type AidContext,
  type AidEditor,
} from "./frameActions";
import { aidRequests } from "./requests";
import { SymbolsPalette } from "./SymbolsPalette";
import { modelAssistant } from "./modelClient";

// The window asks the native model commands; where they say "no model" the cheat sheet stays with keywords.
provideCheatSheetAssistant(modelAssistant);

// What the editor slot's handle offers beyond the frame's own editor handle.
interface EditorCalls extends Partial<AidEditor> {
  format?(kind: "sout"): boolean;
  mathRect?(range: { from: number; to: number }): Rect | null;
  previewMath?(range: MathRange | null, latex: string | null): void;
}

function editorOf(frame: FrameController): EditorCalls | null {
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

function loadedPackagesOf(session: ProjectSession): ReadonlySet<string> {
  const root = session.root();
  const text = root === null ? null : (session.buffers.get(root)?.current ?? null);
  const preamble = text === null ? null : documentPreamble(text);
  return new Set(preamble?.packages.map((entry) => entry.name) ?? []);
}

function useSession(frame: FrameController): ProjectSession | null {
  useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  return session;
}

function close(frame: FrameController, flag: "symbols" | "cheatsheet" | "equation"): void {
  frame.closeDialog(flag);
  frame.editor?.focus?.();
}

function SymbolsSlot({ frame }: SlotProps) {
  const session = useSession(frame);
  if (!session) return null;
  return (
    <SymbolsPalette
      loadedPackages={loadedPackagesOf(session)}
      onInsert={(symbol) => {
        frame.closeDialog("symbols");
        void insertSymbol(aidContext(frame, session), symbol);
      }}
      onClose={() => close(frame, "symbols")}
    />
  );
}

function CheatSheetSlot({ frame }: SlotProps) {
  const session = useSession(frame);
  const initial = aidRequests.cheatSheetStart;
  return (
    <CheatSheetView
      initial={initial}
      loadedPackages={session ? loadedPackagesOf(session) : new Set()}
      canInsert={session !== null && session.activePath() !== null}
      mac={IS_MAC}
      assistant={cheatSheetAssistant()}
      onInsert={(entry) => {
        aidRequests.cheatSheetStart = null;
        frame.closeDialog("cheatsheet");
        if (session) void insertCheatEntry(aidContext(frame, session), entry);
      }}
      onClose={() => {
        aidRequests.cheatSheetStart = null;
        close(frame, "cheatsheet");
      }}
    />
  );
}

function EquationSlot({ frame }: SlotProps) {
  const session = useSession(frame);
  const request = aidRequests.equation;
  if (!session || !request) return null;
  const calls = editorOf(frame);
  const range = request.range;
  const finish = () => {
    aidRequests.equation = null;
    close(frame, "equation");
  };
  // Math in a table cell is placed by the cell's text, not the document's: it has no
  // rectangle or live view of its own in the page.
  const inDocument = range !== null && !request.selection.cell;
  const anchor = request.anchor ?? (inDocument ? (calls?.mathRect?.(range) ?? null) : null);
  return (
    <EquationEditor
      latex={range ? range.latex : request.selection.text}
      display={range ? range.display : false}
      canChooseDisplay={range === null && !request.selection.cell}
      editing={range !== null}
      anchor={anchor}
      macros={session.inlineContext.macros ?? {}}
      mac={IS_MAC}
      locate={inDocument && calls?.mathRect ? () => calls.mathRect!(range) : undefined}
      onPreview={inDocument && calls?.previewMath ? (latex) => calls.previewMath!(latex === null ? null : range, latex) : undefined}
      onApply={(latex, display) => applyEquation(aidContext(frame, session), request, latex, display)}
      onClose={finish}
    />
  );
}

function withSession(run: (frame: FrameController, session: ProjectSession) => void | Promise<void>) {
  return (frame: FrameController) => {
    const session = openSessionOf(frame);
    if (session && session.activePath() !== null) void run(frame, session);
  };
}

export function mountAids(): void {
  provideView("symbols", SymbolsSlot);
  provideView("cheatsheet", CheatSheetSlot);
  provideView("equation", EquationSlot);
  provideFrameAction("review-added", withSession((frame, session) => markSelection(aidContext(frame, session), "added")));
  provideFrameAction("review-deleted", withSession((frame, session) => markSelection(aidContext(frame, session), "deleted")));
  provideFrameAction("review-comment", withSession((frame, session) => addReviewComment(aidContext(frame, session))));
  provideFrameAction("review-accept", withSession((frame, session) => resolveAll(aidContext(frame, session), true)));
  provideFrameAction("review-reject", withSession((frame, session) => resolveAll(aidContext(frame, session), false)));
  provideFrameAction(
    "strikethrough",
    withSession((frame, session) => afterStrikethrough(aidContext(frame, session), editorOf(frame)?.format?.("sout") ?? false)),
  );
}

mountAids();
