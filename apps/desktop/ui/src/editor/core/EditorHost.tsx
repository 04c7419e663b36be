// EditorHost: the component through which the project view shows and edits LaTeX files. It
// creates the editor once and turns later property changes into editor operations.
import { createBlocksHost } from "../blocks/host";
import { tableHost } from "../tables/TableEditor";
import { createPageHeaderModel } from "../header/model";
import type { DefinitionsMap } from "../definitions/scan";
import { forgetThumbnailUrl } from "../blocks/widgets";
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, type Ref } from "react";
import type { ChangeSpec } from "@codemirror/state";
import { createFindBar } from "../find";
import { snippets } from "../snippets";
import { createEditor } from "./factory";
import { createDiagramRuntime } from "../../pictures/mount";
import type {
  CompletionItem,
  DefinitionPosition,
  EditorDiagnostic,
  EditorHandle,
  EditorMode,
  EditorSelection,
  FigureInsertion,
  FormatKind,
  MathEditRequest,
  ScreenRect,
} from "./types";
import type { MathRange } from "../queries/tree";
import type { ProjectVerbatim } from "../grammar";

export interface FindKeys {
  next?: string;
  previous?: string;
  replace?: string;
}

export interface EditorHostProps {
  path: string | null;
  text: string;
  root?: string | null;
  project?: string;
  mode: EditorMode;
  focus: boolean;
  diagnostics: readonly EditorDiagnostic[];
  spelling?: unknown;
  // What the other project files define for each file's parse; a new object when it changed.
  verbatim?: { for(path: string | null): ProjectVerbatim | null };
  inline?: unknown;
  references?: unknown;
  contents?: unknown;
  referenceList?: unknown;
  includes?: unknown;
  findKeys?: () => FindKeys;
  rootText?: () => string | null;
  // The project file an \input or \include of the root's preamble names, with its text.
  preambleFile?: (argument: string) => { path: string; text: string } | null;
  onOpenPlace?: (path: string, line: number) => void;
  bibFiles?: () => string[];
  onChange: (path: string, text: string) => void;
  onTyping?: () => void;
  onCursor: (path: string, line: number) => void;
  complete?: (path: string, position: DefinitionPosition, textBefore: string) => Promise<CompletionItem[]>;
  onGoToDefinition?: (path: string, position: DefinitionPosition) => void;
  onEditMath?: (request: MathEditRequest) => void;
  presetName?: (id: string) => string | null;
  onOpenLayout?: () => void;
  onEditDefinition?: (definition: unknown, body: string) => void;
  onManageBibliography?: () => void;
  onMoveReferences?: (entries: unknown) => unknown;
  onDiagramChange?: () => void;
  onChooseImage?: (...args: unknown[]) => unknown;
  onRootPreamble?: (packages: unknown, theorems: unknown, setup: unknown) => void;
  onOpenFile?: (path: string) => void;
  onDropFigures?: (files: unknown, position: number) => void;
  ref?: Ref<EditorHostHandle>;
}

// Operations the parent may call; before the editor exists they do nothing and answer false
// or nothing.
export interface EditorHostHandle {
  showPreambleSource(): void;
  goToLine(line: number): void;
  applyText(path: string, text: string): boolean;
  editMath(): void;
  previewMath(range: MathRange | null, latex: string | null): void;
  mathRect(range: { from: number; to: number }): ScreenRect | null;
  goToDefinition(): void;
  replaceRange(from: number, to: number, text: string): void;
  insertText(text: string): void;
  insertBlock(id: string): boolean;
  selection(): EditorSelection | null;
  openFind(replace: boolean): void;
  findNext(): void;
  findPrevious(): void;
  selectRange(from: number, to: number): void;
  applyEdits(path: string, expected: string, changes: ChangeSpec): string | null;
  renamePath(oldPath: string, newPath: string): void;
  forgetPath(path: string): void;
  insertFigure(position: number, file: string): FigureInsertion | null;
  cellActive(): boolean;
  format(kind: FormatKind): boolean;
  inlineMath(): boolean;
  moveBlock(direction: "up" | "down"): boolean;
  focusEditor(): void;
  refreshBlocks(): void;
  refreshInline(): void;
  activePath(): string | null;
  revealIncluded(path: string, line: number): boolean;
  toggleComment(): boolean;
  undo(): void;
  redo(): void;
}

// Resolves an include argument against the root file's folder.
export function includePath(argument: string, root: string | null | undefined): string {
  let name = argument.trim().replace(/^\.\//, "");
  if (!/\.[^/.]+$/.test(name)) name += ".tex";
  const slash = root ? root.lastIndexOf("/") : -1;
  return slash >= 0 ? `${root!.slice(0, slash + 1)}${name}` : name;
}

export function EditorHost(props: EditorHostProps) {
  const element = useRef<HTMLDivElement>(null);
  const editor = useRef<EditorHandle | null>(null);
  // The latest properties, read by the callbacks the editor was created with.
  const latest = useRef(props);
  latest.current = props;

  useLayoutEffect(() => {
    const parent = element.current;
    if (!parent) return;
    const p = latest.current;
    const mac = typeof navigator !== "undefined" && navigator.userAgent.includes("Macintosh");
    const handle = createEditor({
      parent,
      focus: p.focus,
      onChange: (path, text) => latest.current.onChange(path, text),
      onTyping: () => latest.current.onTyping?.(),
      onCursor: (path, line) => latest.current.onCursor(path, line),
      complete: (path, position, textBefore) =>
        latest.current.complete?.(path, position, textBefore) ?? Promise.resolve([]),
      onGoToDefinition: (path, position) => latest.current.onGoToDefinition?.(path, position),
      spelling: () => latest.current.spelling ?? null,
      verbatim: (path) => latest.current.verbatim?.for(path) ?? null,
      inline: () => latest.current.inline ?? null,
      mode: p.mode,
      references: () => latest.current.references ?? null,
      // Only an application with an equation editor gets `$$` and formula clicks handed over.
      onEditMath: p.onEditMath ? (request) => latest.current.onEditMath?.(request) : undefined,
      managed: {
        presetName: (id) => latest.current.presetName?.(id) ?? null,
        openLayout: () => latest.current.onOpenLayout?.(),
      },
      preamble: {},
      header: createPageHeaderModel({
        path: () => latest.current.path,
        definitions: () => (latest.current.inline as { definitions?: DefinitionsMap } | null)?.definitions ?? null,
        bibFiles: () => latest.current.bibFiles?.() ?? [],
        openDocument: () => latest.current.onOpenLayout?.(),
        openDefinition: (definition) => latest.current.onOpenFile?.(definition.path),
        editDefinition: (definition, body) => latest.current.onEditDefinition?.(definition, body),
        included: (argument) => latest.current.preambleFile?.(argument) ?? null,
        openFile: (path, line) => latest.current.onOpenPlace?.(path, line),
      }),
      setDefinition: (definition, body) => {
        const edit = latest.current.onEditDefinition;
        if (!edit) return false;
        edit(definition, body);
        return true;
      },
      bibliography: {
        list: () => latest.current.referenceList ?? null,
        manage: () => latest.current.onManageBibliography?.(),
      },
      ...(p.includes ? { includes: p.includes } : {}),
      ...(p.onChooseImage ? { chooseImage: async () => ((await latest.current.onChooseImage?.()) ?? null) as string | null } : {}),
      mac,
      snippets: () => snippets as unknown[],
      find: createFindBar(() => {
        const keys = latest.current.findKeys?.() ?? {};
        return { next: keys.next ?? null, previous: keys.previous ?? null, replace: keys.replace ?? null };
      }, mac),
      root: p.root,
      figures: { drop: (files, position) => latest.current.onDropFigures?.(files, position) },
      onRootPreamble: (packages, theorems, setup) =>
        latest.current.onRootPreamble?.(packages, theorems, setup),
      contents: () => latest.current.contents ?? null,
      tables: tableHost,
      blocks: createBlocksHost(
        () => latest.current.project ?? "",
        () => latest.current.root ?? null,
        p.onMoveReferences ? (entries: unknown) => latest.current.onMoveReferences?.(entries) ?? null : undefined,
        undefined,
        forgetThumbnailUrl,
      ),
      diagrams: createDiagramRuntime({
        project: () => latest.current.project ?? null,
        root: () => latest.current.root ?? null,
        rootText: () => latest.current.rootText?.() ?? null,
        changed: () => latest.current.onDiagramChange?.(),
      }, mac),
      onOpenInclude: (argument) =>
        latest.current.onOpenFile?.(includePath(argument, latest.current.root)),
    });
    editor.current = handle;
    if (p.path !== null) handle.open(p.path, p.text);
    return () => {
      editor.current = null;
      handle.destroy();
    };
  }, []);

  // Property changes after creation become editor operations. Changing only the text of the
  // same path does not reopen: the editor reports its own edits through onChange.
  const { path, root, focus, mode, inline, contents, referenceList, spelling, diagnostics, verbatim } = props;
  const first = useRef(true);
  useEffect(() => {
    if (first.current) return;
    if (path !== null) editor.current?.open(path, latest.current.text);
  }, [path]);
  useEffect(() => {
    if (!first.current) editor.current?.setRoot(root ?? null);
  }, [root]);
  useEffect(() => {
    if (!first.current) editor.current?.setFocusMode(focus);
  }, [focus]);
  useEffect(() => {
    if (!first.current) editor.current?.setMode(mode);
  }, [mode]);
  useEffect(() => {
    if (!first.current) editor.current?.refreshInline();
  }, [inline, contents, referenceList]);
  useEffect(() => {
    if (!first.current) editor.current?.refreshSpelling();
  }, [spelling]);
  useEffect(() => {
    if (!first.current) editor.current?.refreshLanguage();
  }, [verbatim]);
  useEffect(() => {
    editor.current?.setDiagnostics(diagnostics);
  }, [diagnostics]);
  useEffect(() => {
    first.current = false;
  }, []);

  useImperativeHandle(
    props.ref,
    (): EditorHostHandle => {
      const e = () => editor.current;
      return {
        showPreambleSource: () => e()?.showPreambleSource(),
        goToLine: (line) => e()?.goToLine(line),
        applyText: (p, text) => e()?.applyText(p, text) ?? false,
        editMath: () => e()?.editMath(),
        previewMath: (range, latex) => e()?.previewMath(range, latex),
        mathRect: (range) => e()?.mathRect(range) ?? null,
        goToDefinition: () => e()?.goToDefinition(),
        replaceRange: (from, to, text) => e()?.replaceRange(from, to, text),
        insertText: (text) => e()?.insertText(text),
        insertBlock: (id) => e()?.insertBlock(id) ?? false,
        selection: () => e()?.selection() ?? null,
        openFind: (replace) => e()?.openFind(replace),
        findNext: () => e()?.findNext(),
        findPrevious: () => e()?.findPrevious(),
        selectRange: (from, to) => e()?.selectRange(from, to),
        applyEdits: (p, expected, changes) => e()?.applyEdits(p, expected, changes) ?? null,
        renamePath: (oldPath, newPath) => e()?.rename(oldPath, newPath),
        forgetPath: (p) => e()?.forget(p),
        insertFigure: (position, file) => e()?.insertFigure(position, file) ?? null,
        cellActive: () => e()?.cellActive() ?? false,
        format: (kind) => e()?.format(kind) ?? false,
        inlineMath: () => e()?.inlineMath() ?? false,
        moveBlock: (direction) => e()?.moveBlock(direction) ?? false,
        focusEditor: () => e()?.focus(),
        refreshBlocks: () => e()?.refreshBlocks(),
        refreshInline: () => e()?.refreshInline(),
        activePath: () => e()?.activePath() ?? null,
        revealIncluded: (p, line) => e()?.revealIncluded(p, line) ?? false,
        toggleComment: () => e()?.toggleComment() ?? false,
        undo: () => e()?.undo(),
        redo: () => e()?.redo(),
      };
    },
    [],
  );

  return <div ref={element} className="editor-host" style={{ height: "100%", minHeight: 0 }} />;
}
