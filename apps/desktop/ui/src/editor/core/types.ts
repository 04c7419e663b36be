// The editor's public types: modes, the options of createEditor and the handle it returns.
import type { ChangeSpec } from "@codemirror/state";
import type { MathRange } from "../queries/tree";

export type EditorMode = "source" | "blocks" | "visual";

// One record per file path, so that a rename reaches every extension holding it.
export interface PathRef {
  path: string | null;
}

export interface CompletionItem {
  label: string;
  kind: string;
  insert: string;
  detail?: string;
  filter?: string;
  sort?: string;
  range?: unknown;
}

export interface DefinitionPosition {
  line: number;
  character: number;
}

export interface ScreenRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface EditorSelection {
  from: number;
  to: number;
  text: string;
  cell?: boolean;
  // The selection lies inside the content of math.
  math?: boolean;
}

export interface MathEditRequest {
  range: MathRange | null;
  selection: EditorSelection;
  anchor?: ScreenRect;
}

export type DiagnosticSeverity = "error" | "warning" | "info";

export interface EditorDiagnostic {
  line: number;
  focus?: string;
  replace?: { from: string; to: string };
  severity: DiagnosticSeverity;
  message: string;
  hint?: string;
}

export interface FigureInsertion {
  packageAdded: boolean;
  package: string;
}

// Options whose features live in other areas of the editor are passed through as given.
import type { ProjectVerbatim } from "../grammar";

export interface EditorOptions {
  parent: HTMLElement;
  focus?: boolean;
  onChange: (path: string, text: string) => void;
  onTyping?: () => void;
  onCursor: (path: string, line: number) => void;
  complete?: (path: string, position: DefinitionPosition, lineBefore: string) => Promise<CompletionItem[]>;
  onGoToDefinition?: (path: string, position: DefinitionPosition) => void;
  spelling?: () => unknown;
  // What the other files of the project define that a file's parse must know from its start.
  verbatim?: (path: string | null) => ProjectVerbatim | null;
  inline?: () => unknown;
  inlineEnabled?: boolean;
  mode?: EditorMode;
  references?: () => unknown;
  onEditMath?: (request: MathEditRequest) => void;
  managed?: { presetName: (id: string) => string | null; openLayout: () => void };
  preamble?: Record<string, unknown>;
  header?: unknown;
  root?: string | null;
  snippets?: () => unknown[];
  find?: unknown;
  figures?: { drop: (files: unknown, position: number) => void };
  blocks?: unknown;
  onRootPreamble?: (additions: unknown, options: unknown, extra: unknown) => void;
  contents?: () => unknown;
  onOpenInclude?: (path: string) => void;
  tables?: unknown;
  diagrams?: unknown;
  bibliography?: { list: () => unknown; manage: () => void };
  includes?: unknown;
  setDefinition?: (definition: unknown, body: string) => boolean;
  mac?: boolean;
  // Picks a picture for "Replace image..."; answers a project path or null.
  chooseImage?: (path: string | null) => Promise<string | null>;
}

export type FormatKind = "textbf" | "emph" | "underline" | "texttt" | "sout";

export interface EditorHandle {
  open(path: string, text: string): void;
  applyText(path: string, text: string): boolean;
  applyEdits(path: string, expected: string, changes: ChangeSpec): string | null;
  replaceDocument(path: string, text: string): void;
  rename(oldPath: string, newPath: string): void;
  forget(path: string): void;

  setMode(mode: EditorMode): void;
  setInlineRendering(on: boolean): void;
  setRoot(path: string | null): void;
  setFocusMode(on: boolean): void;
  refreshBlocks(): void;
  refreshInline(): void;
  // The project's verbatim definitions changed: files whose set changed are parsed again.
  refreshLanguage(): void;
  refreshSpelling(): void;
  setDiagnostics(list: readonly EditorDiagnostic[]): void;

  focus(): void;
  goToLine(line: number): void;
  selectRange(from: number, to: number): void;
  selection(): EditorSelection;
  activePath(): string | null;
  cellActive(): boolean;
  goToDefinition(): void;
  revealIncluded(path: string, line: number): boolean;
  showPreambleSource(): void;

  insertText(text: string): void;
  replaceRange(from: number, to: number, text: string): void;
  format(kind: FormatKind): boolean;
  inlineMath(): boolean;
  toggleComment(): boolean;
  undo(): void;
  redo(): void;
  moveBlock(direction: "up" | "down"): boolean;
  insertBlock(id: string): boolean;
  insertFigure(position: number, file: string): FigureInsertion | null;

  editMath(): void;
  previewMath(range: MathRange | null, latex: string | null): void;
  mathRect(range: { from: number; to: number }): ScreenRect | null;

  openFind(replace: boolean): void;
  findNext(): void;
  findPrevious(): void;
  closeFind(): boolean;

  destroy(): void;
}
