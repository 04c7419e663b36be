// The project's file tree: every file and folder on disk, with keyboard navigation, a name
// field for new and renamed items, context menus and drag and drop. It only asks: the
// frame's file actions do the work and the tree shows their answer.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import { ContextMenu, type ContextMenuEntry } from "../widgets/ContextMenu";
import { Dropdown } from "../widgets/Dropdown";
import { REVEAL_LABEL } from "../app/platform";
import {
  allPaths,
  buildModel,
  buildRows,
  findNode,
  folderChanges,
  keyOutcome,
  moveExpanded,
  readExpanded,
  ROW_HEIGHT,
  rowTitle,
  storeExpanded,
  typeAheadMatch,
  visibleWindow,
  type ChangeKind,
  type NameDraft,
  type Row,
  type TreeKey,
} from "./model";
import { validateName } from "./names";
import { ancestorsOf, fileKind, graphicsCommand, inputCommand, isIncludableFigure, isInside, isPreviewable, lastComponent, parentFolder, rootFolder } from "./paths";
import type { TreeEntry } from "../actions/files";
import { NameField } from "./NameField";
import { TreeRow } from "./TreeRow";
import "./tree.css";

export interface TreeFile {
  path: string;
  dirty: boolean;
  root: boolean;
}

export interface TreeActions {
  project: string;
  mac: boolean;
  revision: number;
  request: { kind: "file" | "folder"; token: number } | null;
  onRequestHandled(): void;
  tree(): Promise<TreeEntry[]>;
  create(path: string, folder: boolean): Promise<string | null>;
  rename(from: string, to: string): Promise<string | null>;
  move(from: string, to: string): Promise<string | null>;
  remove(path: string): Promise<boolean>;
  reveal(path: string): void;
  preview(path: string): void;
  importFiles(folder: string, files: File[], folders: string[]): Promise<string[]>;
  copy(text: string): void;
  rootCandidate(path: string): boolean;
  setRoot(path: string): void;
}

export interface FileTreeProps {
  files: readonly TreeFile[];
  active: string | null;
  onOpenFile(path: string): void;
  status: ReadonlyMap<string, ChangeKind> | null;
  actions: TreeActions | null;
}

const DRAG_TYPE = "application/x-vask-path";
const TYPE_AHEAD_RESET = 700;
const EXPAND_HOVER = 600;
const EDGE_SCROLL = 32;
const NO_STATUS: ReadonlyMap<string, ChangeKind> = new Map();

interface MenuState {
  path: string;
  x: number;
  y: number;
}

function scrollingAncestor(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

export function FileTree({ files, active, onOpenFile, status, actions }: FileTreeProps) {
  const project = actions?.project ?? null;
  const changes = status ?? NO_STATUS;
  const folders = useMemo(() => folderChanges(changes), [changes]);
  const [entries, setEntries] = useState<TreeEntry[] | null>(null);
  const [expanded, setExpandedState] = useState<Set<string>>(() => (project ? readExpanded(project) : new Set()));
  // The set as last changed: answers that arrive after a wait build on it, not on a render's copy.
  const expandedRef = useRef(expanded);
  const setExpanded = (next: Set<string>) => {
    expandedRef.current = next;
    setExpandedState(next);
  };
  const [focused, setFocused] = useState<string | null>(null);
  const [draft, setDraftState] = useState<NameDraft | null>(null);
  // The draft as last set, for answers that arrive after a wait.
  const draftRef = useRef<NameDraft | null>(null);
  const setDraft = (next: NameDraft | null) => {
    draftRef.current = next;
    setDraftState(next);
  };
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [drag, setDrag] = useState<{ source: string | null; folder: string | null } | null>(null);
  const [windowRows, setWindowRows] = useState({ start: 0, end: 60 });
  const list = useRef<HTMLDivElement>(null);
  const sequence = useRef(0);
  const typed = useRef({ text: "", timer: 0 as ReturnType<typeof setTimeout> | 0 });
  const hover = useRef<{ folder: string; timer: ReturnType<typeof setTimeout> } | null>(null);
  const lastChoice = useRef<string | null>(null);
  const pendingFocus = useRef<string | null>(null);

  const root = files.find((file) => file.root)?.path ?? null;
  const listed = useMemo(() => new Map(files.map((file) => [file.path, file])), [files]);
  const model = useMemo(() => (entries ? buildModel(entries, root) : null), [entries, root]);
  const rows = useMemo(() => (model ? buildRows(model, expanded, draft) : []), [model, expanded, draft]);
  const paths = useMemo(() => (model ? allPaths(model) : []), [model]);

  // The actions object may be new at every render; loads follow the project, not its identity.
  const actionsRef = useRef(actions);
  actionsRef.current = actions;
  const load = useCallback(async () => {
    const current = actionsRef.current;
    if (!current) return;
    const mine = ++sequence.current;
    try {
      const answer = await current.tree();
      if (mine === sequence.current) setEntries(answer);
    } catch {
      // A failed load leaves the previous tree.
    }
  }, [project]);

  // A new project starts from nothing, with its stored expanded folders.
  useEffect(() => {
    sequence.current += 1;
    setEntries(null);
    setFocused(null);
    setDraft(null);
    setMenu(null);
    setExpanded(project ? readExpanded(project) : new Set());
  }, [project]);

  useEffect(() => {
    void load();
  }, [load, actions?.revision]);

  useEffect(() => {
    const onFocus = () => void load();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [load]);

  const changeExpanded = (next: Set<string>) => {
    setExpanded(next);
    if (project) storeExpanded(project, next);
  };

  const expandTo = (path: string, self = false) => {
    const current = expandedRef.current;
    const wanted = [...ancestorsOf(path), ...(self && path ? [path] : [])];
    if (wanted.every((folder) => current.has(folder))) return;
    changeExpanded(new Set([...current, ...wanted]));
  };

  useEffect(() => {
    if (active) expandTo(active);
  }, [active]);

  // A new-file or new-folder command opens the name field in the active file's folder.
  useEffect(() => {
    if (!actions?.request) return;
    const parent = active ? parentFolder(active) : "";
    openDraft(actions.request.kind, parent);
    actions.onRequestHandled();
  }, [actions?.request?.token]);

  const itemRows = rows.filter((row): row is Extract<Row, { type: "item" }> => row.type === "item");
  const hasRow = (path: string | null) => path !== null && itemRows.some((row) => row.node.path === path);
  const focusTarget = hasRow(focused) ? focused : hasRow(active) ? active : (itemRows[0]?.node.path ?? null);

  const rowIndex = (path: string) => rows.findIndex((row) => row.type === "item" && row.node.path === path);

  const focusRow = (path: string | null) => {
    if (path === null) return;
    setFocused(path);
    pendingFocus.current = path;
  };

  // Moves the DOM focus once the focused row is drawn.
  useLayoutEffect(() => {
    const path = pendingFocus.current;
    if (path === null) return;
    const index = rowIndex(path);
    if (index < 0) return;
    const container = scrollingAncestor(list.current);
    if (container) {
      const padding = parseFloat(getComputedStyle(container).scrollPaddingTop) || 0;
      const top = index * ROW_HEIGHT + (list.current?.offsetTop ?? 0);
      if (top - ROW_HEIGHT - padding < container.scrollTop) container.scrollTop = Math.max(0, top - ROW_HEIGHT - padding);
      else if (top + 2 * ROW_HEIGHT > container.scrollTop + container.clientHeight) container.scrollTop = top + 2 * ROW_HEIGHT - container.clientHeight;
    }
    const element = [...(list.current?.querySelectorAll<HTMLElement>("[data-path]") ?? [])].find((row) => row.dataset.path === path);
    if (element) {
      element.focus();
      pendingFocus.current = null;
    }
  });

  // The rows worth drawing: those near the visible part of the scrolling container.
  useEffect(() => {
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const element = list.current;
        if (!element) return;
        const container = scrollingAncestor(element);
        const top = element.getBoundingClientRect().top - (container ? container.getBoundingClientRect().top : 0);
        const height = container ? container.clientHeight : window.innerHeight;
        setWindowRows(visibleWindow(top, height));
      });
    };
    measure();
    const container = scrollingAncestor(list.current);
    const target: HTMLElement | Window = container ?? window;
    target.addEventListener("scroll", measure);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (observer && list.current) observer.observe(list.current);
    if (observer && container) observer.observe(container);
    return () => {
      cancelAnimationFrame(frame);
      target.removeEventListener("scroll", measure);
      observer?.disconnect();
    };
  }, [rows.length]);

  // ----- actions

  const activate = (path: string) => {
    if (!actions) return;
    if (listed.has(path)) onOpenFile(path);
    else if (isPreviewable(path)) actions.preview(path);
    else actions.reveal(path);
  };

  const toggle = (path: string) => {
    const next = new Set(expandedRef.current);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    changeExpanded(next);
  };

  function openDraft(kind: "file" | "folder", parent: string) {
    setMenu(null);
    if (parent) expandTo(parent, true);
    setDraft({ kind, parent, value: "", error: null, busy: false });
  }

  const startRename = (path: string) => {
    setMenu(null);
    setDraft({ kind: "rename", path, value: lastComponent(path), error: null, busy: false });
  };

  const cancelDraft = () => {
    const current = draft;
    setDraft(null);
    if (!current) return;
    focusRow(current.kind === "rename" ? current.path : hasRow(current.parent) ? current.parent : focusTarget);
  };

  const commitDraft = async () => {
    const current = draft;
    if (!current || current.busy || !actions) return;
    const value = current.value.trim().replace(/\/+$/, "");
    if (current.kind === "rename" && value === lastComponent(current.path)) {
      cancelDraft();
      return;
    }
    const folder = current.kind === "rename" ? parentFolder(current.path) : current.parent;
    const full = folder ? `${folder}/${value}` : value;
    const error = validateName(full, paths, current.kind === "rename" ? current.path : null);
    if (error) {
      setDraft({ ...current, error });
      return;
    }
    const busy = { ...current, busy: true };
    setDraft(busy);
    const answer = current.kind === "rename" ? await actions.rename(current.path, full) : await actions.create(full, current.kind === "folder");
    if (draftRef.current !== busy) return;
    if (answer !== null) {
      setDraft({ ...busy, busy: false, error: answer });
      return;
    }
    setDraft(null);
    if (current.kind === "rename") {
      changeExpanded(moveExpanded(expandedRef.current, current.path, full));
      await load();
      focusRow(full);
    } else {
      await load();
      expandTo(full);
      if (current.kind === "folder" || !listed.has(full)) focusRow(full);
      else setFocused(full);
    }
  };

  const trash = async (path: string) => {
    if (!actions) return;
    const order = itemRows.map((row) => row.node.path);
    const at = order.indexOf(path);
    const outside = (entry: string) => !isInside(entry, path);
    const next = order.slice(at + 1).find(outside) ?? order.slice(0, Math.max(0, at)).reverse().find(outside) ?? null;
    if (await actions.remove(path)) {
      await load();
      focusRow(next);
    } else focusRow(path);
  };

  // ----- menus

  const menuEntries = (path: string): ContextMenuEntry[] => {
    const trashKeys = actions?.mac ? "⌘⌫" : "Ctrl+Del";
    const reveal = actions?.mac ? "Reveal in Finder" : REVEAL_LABEL;
    if (path === "") {
      return [
        { id: "new-file", label: "New file..." },
        { id: "new-folder", label: "New folder..." },
      ];
    }
    const node = model ? findNode(model, path) : null;
    if (node?.folder) {
      return [
        { id: "new-file", label: "New file..." },
        { id: "new-folder", label: "New folder..." },
        { id: "rename", label: "Rename...", keys: "F2", separated: true },
        { id: "reveal", label: reveal },
        { id: "copy-path", label: "Copy path", separated: true },
        { id: "trash", label: "Move to Trash", keys: trashKeys, separated: true },
      ];
    }
    const open = listed.has(path) ? "Open" : isPreviewable(path) ? "Quick Look" : reveal;
    const entries: ContextMenuEntry[] = [
      { id: "open", label: open },
      { id: "new-file", label: "New file...", separated: true },
      { id: "new-folder", label: "New folder..." },
      { id: "rename", label: "Rename...", keys: "F2" },
      { id: "reveal", label: reveal },
      { id: "copy-path", label: "Copy path" },
    ];
    if (fileKind(path) === "tex") entries.push({ id: "copy-input", label: "Copy as \\input" });
    if (isIncludableFigure(path)) {
      entries.push({ id: "copy-graphics", label: path.toLowerCase().endsWith(".svg") ? "Copy as \\includesvg" : "Copy as \\includegraphics" });
    }
    if (fileKind(path) === "tex" && path !== root && actions?.rootCandidate(path)) {
      entries.push({ id: "root", label: "Set as root file", separated: true });
    }
    entries.push({ id: "trash", label: "Move to Trash", keys: trashKeys });
    return entries;
  };

  const choose = (path: string, id: string) => {
    if (!actions) return;
    lastChoice.current = id;
    const node = model ? findNode(model, path) : null;
    const folderOfItem = path === "" ? "" : node?.folder ? path : parentFolder(path);
    switch (id) {
      case "open":
        activate(path);
        break;
      case "new-file":
      case "new-folder":
        openDraft(id === "new-file" ? "file" : "folder", folderOfItem);
        break;
      case "rename":
        startRename(path);
        break;
      case "reveal":
        actions.reveal(path);
        break;
      case "copy-path":
        actions.copy(path);
        break;
      case "copy-input":
        actions.copy(inputCommand(path, rootFolder(root)));
        break;
      case "copy-graphics":
        actions.copy(graphicsCommand(path, rootFolder(root), paths.filter((entry) => parentFolder(entry) === parentFolder(path))));
        break;
      case "root":
        actions.setRoot(path);
        break;
      case "trash":
        void trash(path);
        break;
    }
  };

  const closeMenu = (byKeyboard: boolean) => {
    const current = menu;
    setMenu(null);
    const choice = lastChoice.current;
    lastChoice.current = null;
    if (!current) return;
    if (byKeyboard || (choice !== null && !["open", "new-file", "new-folder", "rename", "trash"].includes(choice))) {
      focusRow(hasRow(current.path) ? current.path : focusTarget);
    }
  };

  const openMenuAt = (path: string, x: number, y: number) => {
    lastChoice.current = null;
    if (path) setFocused(path);
    setMenu({ path, x, y });
  };

  // ----- keys

  const onRowKey = (event: KeyboardEvent, row: Extract<Row, { type: "item" }>) => {
    if (!actions) return;
    const path = row.node.path;
    const mod = actions.mac ? event.metaKey : event.ctrlKey;
    const plain = !mod && !event.altKey;
    const arrow: Record<string, TreeKey> = { ArrowDown: "Down", ArrowUp: "Up", Home: "Home", End: "End", ArrowRight: "Right", ArrowLeft: "Left" };
    let handled = true;
    if (event.key === "F2") startRename(path);
    else if (mod && (event.key === "Backspace" || event.key === "Delete")) void trash(path);
    else if (event.key === "ContextMenu" || (event.shiftKey && event.key === "F10")) {
      const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
      openMenuAt(path, box.left + 24, box.bottom + 2);
    } else if (event.key === "Enter" && plain) {
      if (row.node.folder) toggle(path);
      else activate(path);
    } else if (event.key === " " && plain && typed.current.text === "") {
      if (row.node.folder) toggle(path);
      else if (isPreviewable(path)) actions.preview(path);
      else activate(path);
    } else if (arrow[event.key] && plain && !event.shiftKey) {
      const outcome = keyOutcome(rows, path, arrow[event.key]!);
      if (outcome && "focus" in outcome) focusRow(outcome.focus);
      else if (outcome && "expand" in outcome) changeExpanded(new Set([...expandedRef.current, outcome.expand]));
      else if (outcome && "collapse" in outcome) {
        const next = new Set(expandedRef.current);
        next.delete(outcome.collapse);
        changeExpanded(next);
      }
    } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const state = typed.current;
      if (state.timer) clearTimeout(state.timer);
      state.text += event.key;
      state.timer = setTimeout(() => {
        state.text = "";
        state.timer = 0;
      }, TYPE_AHEAD_RESET);
      const match = typeAheadMatch(rows, path, state.text);
      if (match) focusRow(match);
    } else handled = false;
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  // ----- drag and drop

  const targetFolder = (event: DragEvent): string => {
    const element = (event.target as HTMLElement).closest<HTMLElement>("[data-row]");
    if (!element) return "";
    const { path, folder, parent } = element.dataset;
    if (element.dataset.row === "item" && folder === "true" && path) return path;
    if (element.dataset.row === "item" && path) return parentFolder(path);
    return parent ?? "";
  };

  const allowed = (source: string | null, folder: string): boolean => {
    if (folder !== "" && !(model && findNode(model, folder)?.folder)) return false;
    if (source === null) return true;
    if (isInside(folder, source) && folder !== "") return false;
    return parentFolder(source) !== folder;
  };

  const onDragOver = (event: DragEvent) => {
    if (!actions) return;
    const outside = [...event.dataTransfer.types].includes("Files");
    const source = drag?.source ?? null;
    if (!outside && source === null) return;
    const folder = targetFolder(event);
    const ok = outside || allowed(source, folder);
    if (ok) {
      event.preventDefault();
      event.dataTransfer.dropEffect = outside ? "copy" : "move";
    } else event.dataTransfer.dropEffect = "none";
    if (drag?.folder !== (ok ? folder : null)) setDrag({ source, folder: ok ? folder : null });
    if (ok && folder && !expanded.has(folder)) {
      if (hover.current?.folder !== folder) {
        if (hover.current) clearTimeout(hover.current.timer);
        hover.current = { folder, timer: setTimeout(() => changeExpanded(new Set([...expandedRef.current, folder])), EXPAND_HOVER) };
      }
    } else if (hover.current) {
      clearTimeout(hover.current.timer);
      hover.current = null;
    }
    const container = scrollingAncestor(list.current);
    if (container) {
      const box = container.getBoundingClientRect();
      if (event.clientY - box.top < EDGE_SCROLL) container.scrollTop -= 10;
      else if (box.bottom - event.clientY < EDGE_SCROLL) container.scrollTop += 10;
    }
  };

  const endDrag = () => {
    if (hover.current) clearTimeout(hover.current.timer);
    hover.current = null;
    setDrag(null);
  };

  const onDrop = async (event: DragEvent) => {
    if (!actions) return;
    event.preventDefault();
    const folder = targetFolder(event);
    const source = drag?.source ?? null;
    endDrag();
    if (event.dataTransfer.files.length > 0 && source === null) {
      const dropped: File[] = [];
      const folders: string[] = [];
      const items = event.dataTransfer.items ? [...event.dataTransfer.items] : [];
      [...event.dataTransfer.files].forEach((file, index) => {
        const entry = items[index]?.webkitGetAsEntry?.();
        if (entry?.isDirectory) folders.push(file.name);
        else dropped.push(file);
      });
      const imported = await actions.importFiles(folder, dropped, folders);
      await load();
      if (folder) expandTo(folder, true);
      if (imported[0]) focusRow(imported[0]);
      return;
    }
    if (source === null || !allowed(source, folder)) return;
    const to = folder ? `${folder}/${lastComponent(source)}` : lastComponent(source);
    const moved = await actions.move(source, to);
    if (moved === null) return;
    changeExpanded(moveExpanded(expandedRef.current, source, moved));
    await load();
    expandTo(moved);
    focusRow(moved);
  };

  // ----- drawing

  const blockOf = (index: number): string | undefined => {
    const folder = drag?.folder;
    if (folder === null || folder === undefined || folder === "") return undefined;
    const inside = (row: Row | undefined) =>
      row !== undefined && (row.type === "item" ? isInside(row.node.path, folder) : isInside(row.parent, folder));
    if (!inside(rows[index])) return undefined;
    const before = inside(rows[index - 1]);
    const after = inside(rows[index + 1]);
    return before && after ? "middle" : before ? "last" : after ? "first" : "single";
  };

  const drawn = rows
    .map((row, index) => ({ row, index }))
    .filter(({ row, index }) => {
      if (index >= windowRows.start && index < windowRows.end) return true;
      if (row.type === "draft") return true;
      if (row.type !== "item") return false;
      const path = row.node.path;
      return path === focusTarget || path === menu?.path || (draft?.kind === "rename" && draft.path === path);
    });

  const draftField = (current: NameDraft, depth: number, top: number | null, key: string) => {
    const folder = current.kind === "rename" ? parentFolder(current.path) : current.parent;
    const label =
      current.kind === "rename"
        ? `Rename ${current.path}`
        : `${current.kind === "file" ? "New file" : "New folder"} in ${folder || "the project"}`;
    return (
      <NameField
        key={key}
        draft={current}
        depth={depth}
        top={top}
        label={label}
        placeholder={current.kind === "folder" ? "Folder name" : current.kind === "file" ? "File name, like notes.tex" : ""}
        onChange={(value) => setDraft({ ...current, value, error: null })}
        onCommit={() => void commitDraft()}
        onCancel={cancelDraft}
        onBlur={() => {
          if (current.busy) return;
          const unchanged = current.kind === "rename" ? current.value === lastComponent(current.path) : current.value.trim() === "";
          if (unchanged || current.error) cancelDraft();
          else void commitDraft();
        }}
      />
    );
  };

  const loaded = entries !== null;
  return (
    <section className={drag?.folder === "" ? "file-tree drop-top" : "file-tree"} aria-label="Files" data-file-tree="">
      <div className="tree-heading">
        <h2>Files</h2>
        {actions ? (
          <Dropdown
            className="tree-add"
            title="New file or folder"
            label="Add to project"
            trigger={<span aria-hidden="true">+</span>}
            entries={[
              { id: "new-file", label: "New file..." },
              { id: "new-folder", label: "New folder..." },
            ]}
            onSelect={(id) => openDraft(id === "new-file" ? "file" : "folder", "")}
          />
        ) : null}
      </div>
      <div
        className="tree-area"
        onContextMenu={(event: MouseEvent) => {
          if ((event.target as HTMLElement).closest("[data-row]") || !actions) return;
          event.preventDefault();
          openMenuAt("", event.clientX, event.clientY);
        }}
        onDragOver={onDragOver}
        onDragLeave={(event) => {
          if (!(event.currentTarget as HTMLElement).contains(event.relatedTarget as Node | null)) endDrag();
        }}
        onDrop={(event) => void onDrop(event)}
      >
        <div
          ref={list}
          role="tree"
          aria-label="Project files"
          aria-busy={!loaded || undefined}
          className="tree-list"
          style={{ height: rows.length * ROW_HEIGHT }}
        >
          {drawn.map(({ row, index }) => {
            const top = index * ROW_HEIGHT;
            if (row.type === "draft") return draft ? draftField(draft, row.depth, top, `draft:${row.parent}`) : null;
            if (row.type === "empty") {
              return (
                <div key={`empty:${row.parent}`} className="tree-row empty" aria-hidden="true" data-row="empty" data-parent={row.parent} data-block={blockOf(index)} style={{ top, paddingLeft: 4 + 14 * row.depth + 18 }}>
                  Empty
                </div>
              );
            }
            const { node } = row;
            if (draft?.kind === "rename" && draft.path === node.path) return draftField(draft, row.depth, top, `rename:${node.path}`);
            return (
              <TreeRow
                key={node.path}
                row={row}
                top={top}
                file={listed.get(node.path)}
                active={node.path === active}
                tabbable={node.path === focusTarget}
                change={changes.get(node.path)}
                folderChange={node.folder ? (folders.get(node.path) ?? null) : null}
                title={rowTitle(node, changes, folders)}
                block={blockOf(index)}
                draggable={draft === null}
                onClick={() => {
                  setFocused(node.path);
                  if (node.folder) toggle(node.path);
                  else activate(node.path);
                }}
                onContextMenu={(event) => {
                  event.preventDefault();
                  openMenuAt(node.path, event.clientX, event.clientY);
                }}
                onKeyDown={(event) => onRowKey(event, row)}
                onDragStart={(event) => {
                  event.dataTransfer.setData(DRAG_TYPE, node.path);
                  event.dataTransfer.setData("text/plain", node.path);
                  event.dataTransfer.effectAllowed = "move";
                  setMenu(null);
                  setDrag({ source: node.path, folder: null });
                }}
                onDragEnd={endDrag}
              />
            );
          })}
        </div>
        {loaded && itemRows.length === 0 && !draft ? <p className="tree-none">No files yet.</p> : null}
      </div>
      {menu ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label={menu.path ? `Actions for ${menu.path}` : "Project files"}
          entries={menuEntries(menu.path)}
          onSelect={(id) => choose(menu.path, id)}
          onClose={closeMenu}
        />
      ) : null}
    </section>
  );
}
