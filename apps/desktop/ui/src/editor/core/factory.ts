// createEditor: the LaTeX editor of a project window. One main view shows the open file; one
// editor state is kept per file path, so switching files or modes keeps undo history.
import { bibliographyRegionField, type BibliographyRuntime } from "../header/references";
import { closeRevealedSource, pageHeaderExtension, showPreambleSource, type PageHeaderContext } from "../header/view";
import type { PageHeaderModel } from "../header/model";
import { renderMath } from "../render/math";
import { cellBinding, mathAtCellPosition, snippetCaretOffset, type CellBinding, type TableHost, type TablesRuntime } from "../tables/document";
import { blocksModeSet } from "../blocks/modeSet";
import type { BlocksContext } from "../blocks/render";
import type { BlockActionsHost } from "../blocks/actions";
import { insertSlashItem } from "../blocks/slash";
import { moveBlockByKeyboard } from "../blocks/gutter";
import type { IncludesRuntime } from "../blocks/includes";
import { includesRuntime, nestedExtras, type IncludesDeps, type IncludesOption } from "./includes";
import { slashItemById } from "../blocks/slashItems";
import type { BlocksHost } from "../blocks/host";
import type { PictureHost } from "../blocks/diagrams";
import { blocksInlineRendering } from "../blocks/inline";
import { isBibliographyEnvironment, visualMode, type VisualContext } from "../visual";
import { bibliographyMentionsField, blocksBibliographyScope } from "../blocks/bibliographyScope";
import { isMathBlockNode } from "../blocks/model";
import type { SyntaxNodeRef } from "@lezer/common";
import type { DocumentOutline } from "../document/scanner";
import type { RenderContext } from "../render/context";
import { closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import {
  history,
  historyKeymap,
  redo as redoCommand,
  toggleLineComment,
  undo as undoCommand,
} from "@codemirror/commands";
import { foldKeymap, language } from "@codemirror/language";
import { setDiagnostics as lintDiagnostics } from "@codemirror/lint";
import {
  Compartment,
  EditorSelection,
  EditorState,
  type ChangeSpec,
  type Extension,
  type StateEffect,
} from "@codemirror/state";
import { EditorView, drawSelection, keymap, type ViewUpdate } from "@codemirror/view";
import { documentCompletion, type CompletionRequest, type ServerItem } from "../completion";
import { focusDimmingExtension } from "../dimming";
import { bibFileView, isBibPath } from "../bibliography/view";
import {
  closeFind as closeFindPanel,
  findNext as findNextMatch,
  findPanel,
  findPrevious as findPreviousMatch,
  openFind as openFindPanel,
  type FindBarFactory,
} from "../find";
import type { Snippet } from "../snippets";
import { spellChecking, spellingReset, type SpellingService } from "../spelling";
import { latexSupport } from "../grammar/language";
import { figureInsertion, figurePackage, figurePackageChange, isSafeFigurePath } from "../document/figures";
import { formatPackage, inlineMathStyle, toggleFormat, toggleInlineMath, type ToggleResult } from "../document/format";
import { clickBelowText, dollarPairing, figureDrop, mirrorEnvironmentName, type FigureDropHost } from "../document/input";
import { sourceMarks } from "../marks";
import { mathAt, type MathRange } from "../queries/tree";
import { liveMath, refreshRendering, setLiveMath } from "../render/live";
import { reviewMarks } from "../render/review";
import { editorLook, sourceHeadingMarks } from "../theme";
import { applyAnchor, takeAnchor, type ScrollAnchor } from "./anchor";
import { initialCaretPosition } from "./caret";
import { mapDiagnostics } from "./diagnostics";
import { documentText } from "./documentText";
import { baseKeymap } from "./keymap";
import { isRenderedMode, startingMode } from "./modes";
import { revealEffects } from "./reveal";
import { insertionCaret, smallestChange } from "./text";
import { isTypingTransaction } from "./typing";
import type {
  EditorHandle,
  EditorMode,
  EditorOptions,
  EditorSelection as SelectionInfo,
  FigureInsertion,
  PathRef,
  ScreenRect,
} from "./types";

// The eight per-file slots, reconfigured on open, mode switches and root changes.
const slotNames = [
  "dimming",
  "blocks",
  "inline",
  "managed",
  "review",
  "header",
  "bibliography",
  "nested",
] as const;
type SlotName = (typeof slotNames)[number];

interface MountedInclude {
  view: EditorView;
  owner: EditorView;
  ref: PathRef;
}

const anchorHoldMs = 900;

const latexPath = /\.tex$/i;

export function createEditor(options: EditorOptions): EditorHandle {
  const slots = Object.fromEntries(slotNames.map((name) => [name, new Compartment()])) as Record<
    SlotName,
    Compartment
  >;
  // The LaTeX language of a file, which knows what the project's other files define.
  const languageSlot = new Compartment();
  // The source marks give plain LaTeX its headings and emphasis; Visual mode draws those itself
  // with its own look, and a mark nested inside would override it.
  const sourceMarksSlot = new Compartment();
  const sourceMarksFor = () => (mode === "visual" ? [] : sourceHeadingMarks);
  const languageOf = (ref: PathRef) => latexSupport(options.verbatim?.(ref.path) ?? null);
  const refs = new Map<string, PathRef>();
  const cache = new Map<string, EditorState>();
  // Nested views of included files, keyed by path; filled by the include widgets.
  const mounted = new Map<string, MountedInclude>();
  const loading = new Map<string, object>();
  const owners = new Map<EditorView, EditorView>();
  let focusedNested: EditorView | null = null;
  let currentRef: PathRef = { path: null };
  let root = options.root;
  let mode: EditorMode = startingMode(options.mode, options.inlineEnabled);
  let dimming = options.focus ?? false;
  let anchor: ScrollAnchor | null = null;
  // Page-header source choices per path; the page header reads and sets them.
  const headerSource = new Map<string, "chosen" | "revealed">();

  const refFor = (path: string): PathRef => {
    let ref = refs.get(path);
    if (!ref) {
      ref = { path };
      refs.set(path, ref);
    }
    return ref;
  };

  const claimedByBlocks = (state: EditorState, node: SyntaxNodeRef) =>
    (node.name === "DisplayMath" || node.name === "Environment") && isMathBlockNode(state, node.node);
  const inlineContext = () => (options.inline?.() ?? null) as RenderContext | null;
  function blocksContext(ref: PathRef): BlocksContext {
    return {
      path: () => ref.path,
      visual: () => mode === "visual",
      inline: inlineContext,
      host: () => (options.blocks ?? null) as BlocksHost | null,
      outline: () => (options.contents?.() ?? null) as DocumentOutline | null,
      tables: () => tablesRuntime(ref),
      ...(options.diagrams ? { diagrams: () => options.diagrams as PictureHost } : {}),
      actions: () => actionsHost(ref),
      includes: () => includesFor(ref),
      editMath: options.onEditMath
        ? (view, block, rect) => {
            const at = Math.min(block.bodyFrom >= 0 ? block.bodyFrom : block.from, view.state.doc.length);
            const math = mathAt(view.state, at);
            const start = math?.from ?? block.from;
            const anchor = { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
            options.onEditMath!({ range: math, selection: { from: start, to: start, text: "" }, anchor });
          }
        : null,
      openLayout: options.managed ? () => options.managed!.openLayout() : null,
      openInclude: options.onOpenInclude ? (path) => options.onOpenInclude!(path) : null,
      setDefinition: options.setDefinition ? (definition, body) => options.setDefinition!(definition, body) : null,
      bibliography: options.bibliography ? () => options.bibliography as BibliographyRuntime : null,
      headerShown: () =>
        isRenderedMode(mode) && !!options.header && !!options.preamble && ref.path !== null && (root == null || root === ref.path) && headerSource.get(ref.path) !== "chosen",
      titleFields: options.header
        ? (text) => {
            const info = (options.header as PageHeaderModel).read(text);
            return info ? [info.title, info.authors, info.date] : null;
          }
        : null,
    };
  }

  // Included files in place: the runtime per path, over the application's includes option.
  const includesOption = (options.includes ?? null) as IncludesOption | null;
  const includeDeps: IncludesDeps | null = includesOption && {
    option: includesOption,
    mode: () => mode,
    main: () => main,
    mainPath: () => currentRef.path,
    cache,
    mounted,
    loading,
    owners,
    refFor,
    pathOf: (view) => refOfView(view).path,
    nestedState: (ref, text) => {
      const cached = ref.path !== null ? cache.get(ref.path) : undefined;
      if (text === null && cached) return cached.update({ effects: reconfigureEffects(ref, true, cached) }).state;
      return freshState(ref, text ?? "", true);
    },
    placeCaret: (state) => {
      const position = isRenderedMode(mode) ? initialCaretPosition(state) : 0;
      return position > 0 ? state.update({ selection: EditorSelection.cursor(position) }).state : state;
    },
  };
  const includeRuntimes = new Map<PathRef, IncludesRuntime>();
  function includesFor(ref: PathRef): IncludesRuntime | null {
    if (!includeDeps) return null;
    let runtime = includeRuntimes.get(ref);
    if (!runtime) {
      runtime = includesRuntime(includeDeps, ref);
      includeRuntimes.set(ref, runtime);
    }
    return runtime;
  }

  // What the block menu, slash menu and gutter ask of the application.
  const actionsHosts = new Map<PathRef, BlockActionsHost>();
  function actionsHost(ref: PathRef): BlockActionsHost {
    let host = actionsHosts.get(ref);
    if (!host) {
      host = {
        mac: options.mac ?? true,
        isRoot: () => root == null || root === ref.path,
        rootPreamble: (packages, theorems, setup) => options.onRootPreamble?.(packages, theorems, setup),
        snippets: () => (options.snippets?.() ?? []) as readonly Snippet[],
        ...(options.chooseImage ? { chooseImage: (path: string | null) => options.chooseImage!(path) } : {}),
        ...(options.bibliography ? { manageBibliography: () => options.bibliography!.manage() } : {}),
        ...(options.managed ? { openLayout: () => options.managed!.openLayout() } : {}),
        ...(options.onOpenInclude ? { openInclude: (argument: string) => options.onOpenInclude!(argument) } : {}),
        includes: () =>
          includesOption && {
            resolve: (argument) => includesOption.resolve(argument, ref.path),
            inPlace: (key) => includesOption.inPlace(key),
            open: (path) => includesOption.open(path),
            merge: (path, line) => includesOption.merge(path, line),
            reveal: (path) => includesOption.reveal(path),
            setCard: (key, card) => includesOption.setCard(key, card),
          },
      };
      actionsHosts.set(ref, host);
    }
    return host;
  }

  // The page header needs its model from the application and the preamble option.
  const headerContexts = new Map<PathRef, PageHeaderContext>();
  function headerContext(ref: PathRef): PageHeaderContext | null {
    if (!options.header || !options.preamble) return null;
    let context = headerContexts.get(ref);
    if (!context) {
      context = {
        header: options.header as PageHeaderModel,
        path: () => ref.path,
        isRoot: (path) => root === undefined || root === path,
        source: headerSource,
        mac: options.mac ?? true,
      };
      headerContexts.set(ref, context);
    }
    return context;
  }

  // Grids need the table host from the application; without it tables stay LaTeX.
  const tablesRuntimes = new Map<PathRef, TablesRuntime>();
  function tablesRuntime(ref: PathRef): TablesRuntime | null {
    if (!options.tables) return null;
    let runtime = tablesRuntimes.get(ref);
    if (!runtime) {
      const macros = () => inlineContext()?.macros ?? {};
      runtime = {
        host: options.tables as TableHost,
        isRoot: () => root == null || root === ref.path,
        rootPreamble: (packages) => options.onRootPreamble?.(packages, [], null),
        renderMath: (latex) => renderMath(latex, false, macros(), JSON.stringify(macros())),
        macrosKey: () => JSON.stringify(macros()),
      };
      tablesRuntimes.set(ref, runtime);
    }
    return runtime;
  }

  // A table cell being edited takes the text commands instead of the editor.
  function boundCell(): CellBinding | null {
    return cellBinding.get(focusedView());
  }
  // Visual mode's prose layer; Blocks mode reads bibliographies with a scoped one of its own.
  const visualContext = (scope: VisualContext["scope"]): VisualContext => ({
    context: inlineContext,
    claim: claimedByBlocks,
    references: () => (options.references?.() ?? null) as ReturnType<NonNullable<VisualContext["references"]>>,
    edit: options.onEditMath
      ? (math, rect) => options.onEditMath!({ range: mathAt(main.state, math.from + 1), selection: { from: math.from, to: math.to, text: main.state.sliceDoc(math.from, math.to) }, ...(rect ? { anchor: { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom } } : {}) })
      : null,
    insertMath: options.onEditMath
      ? (_view, position) => {
          options.onEditMath!({ range: null, selection: { from: position, to: position, text: "" } });
          return true;
        }
      : null,
    scope,
  });
  const visualInline = visualMode(visualContext(null));
  const blocksInline = [
    blocksInlineRendering(inlineContext, true, null, (state, node) => claimedByBlocks(state, node) || isBibliographyEnvironment(state, node)),
    bibliographyMentionsField,
    visualMode(visualContext(blocksBibliographyScope)),
  ];

  // The rendered modes' layers (blocks, inline rendering, managed regions, review marks, page
  // header, bibliography file view, nested-view extras) fill their slots here per path as they
  // are built; until then every mode shows the source.
  function slotContents(ref: PathRef, nested: boolean): Record<SlotName, Extension> {
    const rendered = isRenderedMode(mode);
    const latex = ref.path !== null && latexPath.test(ref.path);
    return {
      dimming: dimming ? focusDimmingExtension() : [],
      blocks: latex ? blocksModeSet(blocksContext(ref), rendered) : [],
      inline: !latex ? [] : mode === "blocks" ? blocksInline : mode === "visual" ? visualInline : [],
      managed: rendered && latex && !nested && options.managed && options.bibliography ? bibliographyRegionField(options.bibliography) : [],
      review: rendered && latex ? reviewMarks : [],
      header: latex && !nested ? pageHeaderExtension(headerContext(ref), rendered) : [],
      bibliography: rendered && !nested && isBibPath(ref.path) ? bibFileView() : [],
      nested: nested && includeDeps ? nestedExtras(includeDeps) : [],
    };
  }

  function reconfigureEffects(ref: PathRef, nested: boolean, state?: EditorState): StateEffect<unknown>[] {
    const contents = slotContents(ref, nested);
    return [
      ...slotNames.map((name) => slots[name].reconfigure(contents[name])),
      sourceMarksSlot.reconfigure(sourceMarksFor()),
      ...languageEffects(ref, state),
    ];
  }

  // A new language only where the file's set changed, so that other files keep their trees.
  function languageEffects(ref: PathRef, state?: EditorState): StateEffect<unknown>[] {
    const support = languageOf(ref);
    return state && state.facet(language) === support.language ? [] : [languageSlot.reconfigure(support)];
  }

  function isNested(view: EditorView): boolean {
    return owners.has(view);
  }

  function viewFor(path: string): EditorView | null {
    if (currentRef.path === path) return main;
    return mounted.get(path)?.view ?? null;
  }

  function focusedView(): EditorView {
    if (focusedNested && focusedNested.dom.isConnected) {
      for (const entry of mounted.values()) if (entry.view === focusedNested) return focusedNested;
    }
    return main;
  }

  function refOfView(view: EditorView): PathRef {
    if (view === main) return currentRef;
    for (const entry of mounted.values()) if (entry.view === view) return entry.ref;
    return { path: null };
  }

  function allViews(): EditorView[] {
    return [main, ...[...mounted.values()].map((entry) => entry.view)];
  }

  function reconfigureAll(): void {
    for (const view of allViews()) {
      view.dispatch({ effects: reconfigureEffects(refOfView(view), isNested(view), view.state) });
    }
  }

  function dropAnchor(): void {
    if (anchor?.frame != null) cancelAnimationFrame(anchor.frame);
    anchor = null;
  }

  function holdAnchor(): void {
    if (!anchor) return;
    const held = anchor;
    if (performance.now() >= held.deadline || !held.view.dom.isConnected) {
      dropAnchor();
      return;
    }
    applyAnchor(main, held, false);
    held.frame = requestAnimationFrame(() => {
      if (anchor === held) holdAnchor();
    });
  }

  function listener(ref: PathRef): Extension {
    return EditorView.updateListener.of((update: ViewUpdate) => {
      const view = update.view;
      const gainedFocus = update.focusChanged && view.hasFocus;
      if (gainedFocus) focusedNested = view === main ? null : view;
      const path = ref.path;
      if (path === null) return;
      if (isNested(view)) cache.set(path, update.state);
      if (update.docChanged) options.onChange(path, update.state.field(documentText));
      if (options.onTyping && update.transactions.some(isTypingTransaction)) options.onTyping();
      if (anchor) {
        if (
          anchor.view === view &&
          (update.docChanged ||
            update.transactions.some(
              (tr) =>
                tr.selection &&
                (tr.isUserEvent("select") || tr.isUserEvent("input") || tr.isUserEvent("delete")),
            ))
        ) {
          dropAnchor();
        } else if (view === main && (update.geometryChanged || update.heightChanged)) {
          applyAnchor(main, anchor, true);
        }
      }
      const selectionMoved = update.transactions.some(
        (tr) => tr.selection !== undefined && !tr.isUserEvent("select.nested"),
      );
      if (
        ((update.docChanged || selectionMoved) && (view === main || view.hasFocus)) ||
        (gainedFocus && view !== main)
      ) {
        const head = update.state.selection.main.head;
        options.onCursor(path, update.state.doc.lineAt(head).number);
      }
    });
  }

  const domHandlers = EditorView.domEventHandlers({
    compositionend(event) {
      if (event.data && options.onTyping) options.onTyping();
      return false;
    },
    mousedown(event, view) {
      if (event.button !== 0 || !(event.ctrlKey || event.metaKey)) return false;
      const position = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (position === null) return false;
      event.preventDefault();
      definitionAt(view, position);
      return true;
    },
  });

  function completionRequest(ref: PathRef): CompletionRequest | null {
    const complete = options.complete;
    if (!complete || ref.path === null) return null;
    return (position, before) => complete(ref.path!, position, before) as Promise<ServerItem[]>;
  }

  function extensionsFor(ref: PathRef, contents: Record<SlotName, Extension>): Extension[] {
    return [
      history(),
      drawSelection(),
      documentCompletion(
        () => completionRequest(ref),
        () => (options.snippets?.() ?? []) as readonly Snippet[],
      ),
      keymap.of([
        ...closeBracketsKeymap,
        ...completionKeymap,
        ...foldKeymap,
        ...baseKeymap,
        ...historyKeymap,
      ]),
      domHandlers,
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({
        spellcheck: "false",
        autocapitalize: "off",
        "aria-label": "Document source",
      }),
      languageSlot.of(languageOf(ref)),
      mirrorEnvironmentName,
      options.find ? findPanel(options.find as FindBarFactory) : [],
      figureDrop(options.figures as FigureDropHost | undefined),
      closeBrackets(),
      dollarPairing(() => mode !== "visual"),
      clickBelowText,
      sourceMarks(),
      // Only a LaTeX file has prose; a .bib file's keys and field names are no words.
      spellChecking(() => (ref.path !== null && latexPath.test(ref.path) ? ((options.spelling?.() ?? null) as SpellingService | null) : null)),
      editorLook(),
      sourceMarksSlot.of(sourceMarksFor()),
      liveMath,
      slotNames.map((name) => slots[name].of(contents[name])),
      documentText,
      listener(ref),
    ];
  }

  // A state for the path, made with its slots filled for the current mode: filling them by a
  // reconfiguration afterwards would run every field through one more transaction.
  function freshState(ref: PathRef, text: string, nested: boolean): EditorState {
    return EditorState.create({ doc: text, extensions: extensionsFor(ref, slotContents(ref, nested)) });
  }

  const main = new EditorView({
    parent: options.parent,
    state: freshState(currentRef, "", false),
  });
  const cancelOnInput = () => dropAnchor();
  for (const type of ["wheel", "pointerdown", "touchstart"]) {
    main.scrollDOM.addEventListener(type, cancelOnInput, { passive: true });
  }

  function definitionAt(view: EditorView, position: number): void {
    const path = refOfView(view).path;
    if (!options.onGoToDefinition || path === null) return;
    const line = view.state.doc.lineAt(position);
    options.onGoToDefinition(path, { line: line.number - 1, character: position - line.from });
  }

  function cursorLine(state: EditorState): number {
    return state.doc.lineAt(state.selection.main.head).number;
  }

  function show(ref: PathRef, state: EditorState): void {
    main.setState(state);
    currentRef = ref;
  }

  const handle: EditorHandle = {
    open(path, text) {
      if (currentRef.path === path) return;
      if (currentRef.path !== null) cache.set(currentRef.path, main.state);
      focusedNested = null;
      const ref = refFor(path);
      headerSource.delete(path);
      const cached = cache.get(path);
      cache.delete(path);
      let state = cached
        ? cached.update({ effects: reconfigureEffects(ref, false, cached) }).state
        : freshState(ref, text, false);
      if (!cached && isRenderedMode(mode)) {
        const selection = state.selection;
        if (selection.ranges.length === 1 && selection.main.empty && selection.main.head === 0) {
          const position = initialCaretPosition(state);
          if (position > 0) state = state.update({ selection: EditorSelection.cursor(position) }).state;
        }
      }
      show(ref, state);
      options.onCursor(path, cursorLine(state));
    },

    applyText(path, text) {
      const view = viewFor(path);
      const state = view ? view.state : cache.get(path);
      if (!state) return false;
      const change = smallestChange(state.field(documentText), text);
      if (!change) return true;
      if (view) {
        view.dispatch({ changes: change, userEvent: "input.preset" });
      } else {
        cache.set(path, state.update({ changes: change, userEvent: "input.preset" }).state);
        options.onChange(path, text);
      }
      return true;
    },

    applyEdits(path, expected, changes: ChangeSpec) {
      const view = viewFor(path);
      if (view) {
        if (view.state.field(documentText) !== expected) return null;
        view.dispatch({ changes, userEvent: "input.replace.all" });
        return view.state.field(documentText);
      }
      const state = cache.get(path) ?? freshState(refFor(path), expected, false);
      if (state.field(documentText) !== expected) return null;
      const next = state.update({ changes, userEvent: "input.replace.all" }).state;
      cache.set(path, next);
      const text = next.field(documentText);
      options.onChange(path, text);
      return text;
    },

    replaceDocument(path, text) {
      cache.delete(path);
      const view = viewFor(path);
      if (!view) return;
      const ref = refOfView(view);
      view.setState(freshState(ref, text, isNested(view)));
    },

    rename(oldPath, newPath) {
      if (oldPath === newPath) return;
      const ref = refs.get(oldPath);
      if (ref) {
        ref.path = newPath;
        refs.delete(oldPath);
        refs.set(newPath, ref);
      }
      const include = mounted.get(oldPath);
      if (include) {
        mounted.delete(oldPath);
        mounted.set(newPath, include);
      }
      const cached = cache.get(oldPath);
      if (cached) {
        cache.delete(oldPath);
        cache.set(newPath, cached);
      }
      const source = headerSource.get(oldPath);
      if (source) {
        headerSource.delete(oldPath);
        headerSource.set(newPath, source);
      }
    },

    forget(path) {
      cache.delete(path);
    },

    setMode(next) {
      if (next === mode) return;
      const taken = takeAnchor(main, focusedView());
      mode = next;
      if (currentRef.path !== null) headerSource.delete(currentRef.path);
      reconfigureAll();
      dropAnchor();
      if (!taken) return;
      anchor = { ...taken, deadline: performance.now() + anchorHoldMs, frame: null };
      applyAnchor(main, anchor, false);
      if (next === "source") dropAnchor();
      else holdAnchor();
    },

    setInlineRendering(on) {
      if (on) handle.setMode(isRenderedMode(mode) ? mode : "blocks");
      else handle.setMode("source");
    },

    setRoot(path) {
      if (path === root) return;
      root = path;
      reconfigureAll();
    },

    setFocusMode(on) {
      if (on === dimming) return;
      dimming = on;
      for (const view of allViews()) {
        view.dispatch({ effects: slots.dimming.reconfigure(on ? focusDimmingExtension() : []) });
      }
    },

    refreshBlocks() {
      reconfigureAll();
    },

    refreshInline() {
      for (const view of allViews()) view.dispatch({ effects: refreshRendering.of(null) });
    },

    refreshLanguage() {
      for (const view of allViews()) {
        const effects = languageEffects(refOfView(view), view.state);
        if (effects.length > 0) view.dispatch({ effects });
      }
    },

    refreshSpelling() {
      const reset = spellingReset.of(null);
      for (const [path, state] of cache) cache.set(path, state.update({ effects: reset }).state);
      for (const view of allViews()) view.dispatch({ effects: reset });
    },

    setDiagnostics(list) {
      main.dispatch(lintDiagnostics(main.state, mapDiagnostics(main.state.doc, list)));
    },

    focus() {
      const cell = boundCell();
      if (cell) cell.focus();
      else focusedView().focus();
    },

    goToLine(line) {
      const doc = main.state.doc;
      const number = Math.min(Math.max(Math.trunc(line) || 1, 1), doc.lines);
      const position = doc.line(number).from;
      main.dispatch({
        selection: EditorSelection.cursor(position),
        effects: [
          ...revealEffects(main.state, position, position),
          EditorView.scrollIntoView(position, { y: "center" }),
        ],
      });
      main.focus();
    },

    selectRange(from, to) {
      const cell = boundCell();
      if (cell) {
        cell.select(from, to);
        return;
      }
      const length = main.state.doc.length;
      const anchorAt = Math.min(Math.max(from, 0), length);
      const head = Math.min(Math.max(to, 0), length);
      main.dispatch({
        selection: EditorSelection.single(anchorAt, head),
        effects: [
          ...revealEffects(main.state, Math.min(anchorAt, head), Math.max(anchorAt, head)),
          EditorView.scrollIntoView(anchorAt, { y: "center" }),
        ],
        userEvent: "select",
      });
      main.focus();
    },

    selection(): SelectionInfo {
      const inside = (range: MathRange | null, from: number, to: number) => range !== null && range.contentFrom <= from && to <= range.contentTo;
      const cell = boundCell();
      if (cell) {
        const selected = cell.selection();
        return { ...selected, cell: true, math: inside(mathAtCellPosition(cell.content(), selected.from), selected.from, selected.to) };
      }
      const view = focusedView();
      const { from, to } = view.state.selection.main;
      return { from, to, text: view.state.sliceDoc(from, to), math: inside(mathAt(view.state, from), from, to) };
    },

    activePath() {
      return refOfView(focusedView()).path;
    },

    cellActive() {
      return boundCell() !== null;
    },

    goToDefinition() {
      const view = focusedView();
      definitionAt(view, view.state.selection.main.head);
    },

    revealIncluded(path, line) {
      const view = mounted.get(path)?.view;
      if (!view || !view.dom.isConnected) return false;
      const doc = view.state.doc;
      const position = doc.line(Math.min(Math.max(Math.trunc(line) || 1, 1), doc.lines)).from;
      view.dispatch({ selection: EditorSelection.cursor(position), effects: EditorView.scrollIntoView(position, { y: "center" }), userEvent: "select" });
      view.focus();
      return true;
    },

    showPreambleSource() {
      const context = headerContext(currentRef);
      if (context && isRenderedMode(mode)) showPreambleSource(main, context);
    },

    insertText(text) {
      const cell = boundCell();
      if (cell) {
        const { from, to } = cell.selection();
        cell.replace(from, to, text, from + snippetCaretOffset(text));
        return;
      }
      const view = focusedView();
      const { from, to } = view.state.selection.main;
      view.dispatch({
        changes: { from, to, insert: text },
        selection: EditorSelection.cursor(from + insertionCaret(text)),
        userEvent: "input.symbol",
        scrollIntoView: true,
      });
      view.focus();
    },

    replaceRange(from, to, text) {
      const cell = boundCell();
      if (cell) {
        cell.replace(from, to, text);
        return;
      }
      const view = focusedView();
      view.dispatch({
        changes: { from, to, insert: text },
        selection: EditorSelection.cursor(from + text.length),
        userEvent: "input.math",
      });
      view.focus();
    },

    format(kind) {
      const cell = boundCell();
      if (cell) return attempt(() => toggleInCell(cell, (text, from, to) => toggleFormat(text, from, to, kind)));
      const view = focusedView();
      const text = view.state.field(documentText);
      const { from, to } = view.state.selection.main;
      return attempt(() => applyToggle(view, toggleFormat(text, from, to, kind), formatPackage(text, kind)));
    },

    inlineMath() {
      const cell = boundCell();
      if (cell) return attempt(() => toggleInCell(cell, (text, from, to) => toggleInlineMath(text, from, to, inlineMathStyle(text))));
      const view = focusedView();
      const text = view.state.field(documentText);
      const { from, to } = view.state.selection.main;
      return attempt(() => applyToggle(view, toggleInlineMath(text, from, to, inlineMathStyle(text)), null));
    },

    toggleComment() {
      if (boundCell()) return false;
      const view = focusedView();
      view.focus();
      return toggleLineComment(view);
    },

    undo() {
      undoCommand(focusedView());
    },

    redo() {
      redoCommand(focusedView());
    },

    moveBlock(direction) {
      return isRenderedMode(mode) && moveBlockByKeyboard(focusedView(), direction);
    },

    insertBlock(id) {
      const item = slashItemById(id);
      if (!item) return false;
      const view = focusedView();
      const head = view.state.selection.main.head;
      const done = attempt(() => {
        if (!insertSlashItem(view, item, head, head, { ...actionsHost(refOfView(view)), inserted: () => undefined })) throw new Error("The block could not be inserted.");
      });
      if (done) view.focus();
      return done;
    },

    insertFigure(position, file): FigureInsertion | null {
      // A path written raw into \includegraphics must not hold LaTeX's special characters.
      if (!isSafeFigurePath(file)) return null;
      const text = main.state.field(documentText);
      const pkg = figurePackage(file);
      let packageChange: { from: number; to: number; insert: string } | null = null;
      const done = attempt(() => {
        const placement = figureInsertion(text, position, file);
        packageChange = figurePackageChange(text, pkg);
        const shift = packageChange && packageChange.to <= placement.from ? packageChange.insert.length - (packageChange.to - packageChange.from) : 0;
        main.dispatch({
          changes: [...(packageChange ? [packageChange] : []), { from: placement.from, to: placement.to, insert: placement.insert }],
          selection: EditorSelection.single(placement.caption.from + shift, placement.caption.to + shift),
          userEvent: "input.drop",
          scrollIntoView: true,
        });
      });
      if (!done) return null;
      main.focus();
      return { packageAdded: packageChange !== null, package: pkg };
    },

    editMath() {
      if (!options.onEditMath) return;
      const cell = boundCell();
      if (cell) {
        const selection = cell.selection();
        options.onEditMath({ range: mathAtCellPosition(cell.content(), selection.from), selection: { ...selection, cell: true } });
        return;
      }
      const view = focusedView();
      const { from, to } = view.state.selection.main;
      options.onEditMath({
        range: mathAt(view.state, from),
        selection: { from, to, text: view.state.sliceDoc(from, to) },
      });
    },

    previewMath(range: MathRange | null, latex: string | null) {
      const view = focusedView();
      const current = view.state.field(liveMath);
      if (!range || latex === null) {
        if (current) view.dispatch({ effects: setLiveMath.of(null) });
        return;
      }
      if (current && current.from === range.from && current.to === range.to && current.latex === latex) return;
      view.dispatch({ effects: setLiveMath.of({ from: range.from, to: range.to, latex }) });
    },

    mathRect(range) {
      return mathRect(focusedView(), range);
    },

    openFind(replace) {
      if (options.find) openFindPanel(focusedView(), replace);
    },
    findNext() {
      if (options.find) findNextMatch(focusedView());
    },
    findPrevious() {
      if (options.find) findPreviousMatch(focusedView());
    },
    closeFind() {
      if (!options.find) return false;
      const closed = closeFindPanel(focusedView()) || closeFindPanel(main);
      const context = headerContext(currentRef);
      if (closed && context) closeRevealedSource(main, context);
      return closed;
    },

    destroy() {
      dropAnchor();
      for (const entry of mounted.values()) entry.view.destroy();
      mounted.clear();
      loading.clear();
      owners.clear();
      for (const type of ["wheel", "pointerdown", "touchstart"]) {
        main.scrollDOM.removeEventListener(type, cancelOnInput);
      }
      main.destroy();
    },
  };
  return handle;
}

// Runs an edit; operations never throw across the editor, they answer false.
function attempt(edit: () => void): boolean {
  try {
    edit();
    return true;
  } catch {
    return false;
  }
}

// A toggle's changes in one transaction; a package change wholly before them joins it and
// shifts the selection by its length.
function toggleInCell(cell: CellBinding, toggle: (text: string, from: number, to: number) => ToggleResult): void {
  const text = cell.content();
  const { from, to } = cell.selection();
  const result = toggle(text, from, to);
  let next = text;
  for (const change of [...result.changes].sort((a, b) => b.from - a.from)) next = next.slice(0, change.from) + change.insert + next.slice(change.to);
  cell.replace(0, text.length, next, result.anchor, result.head);
}

function applyToggle(view: EditorView, result: ToggleResult, packageChange: { from: number; to: number; insert: string } | null): void {
  const first = Math.min(...result.changes.map((change) => change.from));
  const joins = packageChange !== null && packageChange.to <= first;
  const shift = joins ? packageChange.insert.length - (packageChange.to - packageChange.from) : 0;
  view.dispatch({
    changes: [...(joins ? [packageChange] : []), ...result.changes],
    selection: EditorSelection.single(result.anchor + shift, result.head + shift),
    userEvent: "input.format",
    scrollIntoView: true,
  });
  view.focus();
}

// Screen rectangle of the rendered math of a range, else of the range's text.
function mathRect(view: EditorView, range: { from: number; to: number }): ScreenRect | null {
  const doc = view.state.doc;
  const from = Math.min(Math.max(range.from, 0), doc.length);
  const to = Math.min(Math.max(range.to, from), doc.length);
  const lineStart = doc.lineAt(from).from;
  let found: { element: Element; position: number } | null = null;
  for (const element of view.contentDOM.querySelectorAll(".cm-math, .cm-block-preview")) {
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    let position: number;
    try {
      position = view.posAtDOM(element);
    } catch {
      continue;
    }
    if (position < lineStart || position > to) continue;
    if (!found || position >= from) found = { element, position };
    if (position === from) break;
  }
  if (found) {
    const box = found.element.getBoundingClientRect();
    return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
  }
  const start = view.coordsAtPos(from);
  if (!start) return null;
  const end = view.coordsAtPos(to) ?? start;
  return {
    left: start.left,
    top: start.top,
    right: Math.max(start.right, end.right),
    bottom: Math.max(start.bottom, end.bottom),
  };
}
