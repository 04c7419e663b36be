// The writing aids' dialogs: the symbols palette, the cheat sheet and the equation editor.
// Loaded the first time one opens (the cheat sheet's data, KaTeX and MathLive come with them).
import { useSyncExternalStore } from "react";
import type { FrameController } from "../app/FrameController";
import { IS_MAC } from "../app/platform";
import type { SlotProps } from "../app/views";
import { openSessionOf } from "../actions/projectActions";
import { documentPreamble } from "../editor/document/preamble";
import type { ProjectSession } from "../session";
import { cheatSheetAssistant } from "./assistant";
import { CheatSheetView } from "./CheatSheetView";
import { EquationEditor } from "./EquationEditor";
import { applyEquation, insertCheatEntry, insertSymbol } from "./frameActions";
import { aidContext, editorOf } from "./mount";
import { aidRequests } from "./requests";
import { SymbolsPalette } from "./SymbolsPalette";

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

export function SymbolsSlot({ frame }: SlotProps) {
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

export function CheatSheetSlot({ frame }: SlotProps) {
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

export function EquationSlot({ frame }: SlotProps) {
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
