// Puts the in-window menu and the command palette into the frame.
import { useMemo, useSyncExternalStore } from "react";
import { openUrl } from "../bridge";
import type { FrameController } from "../app/FrameController";
import { IS_MAC, PLATFORM } from "../app/platform";
import { clearRecent } from "../app/recent";
import { provideView, type SlotProps } from "../app/views";
import { goToPlace } from "../actions/places";
import { openSessionOf } from "../actions/projectActions";
import { sidebarParts } from "../actions/sidebarParts";
import { closeMissing, switchTarget } from "../changes/mount";
import { chordFor } from "../commands/bindings";
import { isCommandId } from "../commands/table";
import { paletteSections } from "../search/documentOutline";
import { documentModelOf } from "../search/documentModel";
import { planInline, sectionAt } from "../search/sections";
import type { Theme } from "../settings/schema";
import { useSettings } from "../settings/store";
import { resolvedTheme } from "../settings/theme";
import { isPreviewable } from "../tree/paths";
import { MenuButton } from "./MenuButton";
import { buildMenuModel, type MenuNode, type SyncTerms } from "./model";
import { Palette } from "./Palette";
import { paletteItems, type PaletteItem } from "./palette";
import { anySpaceLinked } from "../zotero/syncStore";

// The TeX Users Group's site, opened by Help.
export const TEX_USERS_GROUP_URL = "https://tug.org/";

let syncTerms: (frame: FrameController) => SyncTerms | null = () => null;
let extraItems: (frame: FrameController) => PaletteItem[] = () => [];
let syncProvider: (frame: FrameController) => string | null = () => null;

// The version-control feature adds its palette items (save, pull, push, branches).
export function providePaletteItems(items: (frame: FrameController) => PaletteItem[]): void {
  extraItems = items;
}

// The version-control feature names its provider, the detail of the palette's "sync" entry.
export function providePaletteSyncProvider(name: (frame: FrameController) => string | null): void {
  syncProvider = name;
}

// The version-control feature names its own terms for the Sync menu.
export function provideMenuSyncTerms(terms: (frame: FrameController) => SyncTerms | null): void {
  syncTerms = terms;
}

export function menuModelOf(frame: FrameController): MenuNode[] {
  const state = frame.state;
  const settings = frame.settings.current;
  const layout = frame.layout();
  return buildMenuModel({
    chord: (id) => (isCommandId(id) ? chordFor(id, settings.shortcuts) : null),
    isEnabled: (id) => frame.isEnabled(id),
    dialogOpen: frame.modalOpen(),
    checked: {
      sidebar: layout.docked || layout.sidebarFloating,
      document: state.sidePanel === "document",
      bibliography: state.sidePanel === "bibliography",
      sync: state.sidePanel === "sync",
      preview: state.previewShown,
      focus: settings.dimParagraphs,
      spellcheck: settings.spellcheck,
      reopenLastProject: settings.reopenLastProject,
    },
    theme: settings.theme,
    editorMode: settings.editorMode,
    recent: state.recent,
    sync: syncTerms(frame),
    updaterEnabled: state.updaterEnabled,
    windows: PLATFORM === "windows",
  });
}

export function chooseMenuItem(frame: FrameController, id: string): void {
  frame.fade.restore();
  if (id.startsWith("recent:")) void frame.openProjectFlow(id.slice("recent:".length));
  else if (id.startsWith("theme:")) frame.settings.update("theme", id.slice("theme:".length) as Theme);
  else if (id === "clear-recent") frame.set({ recent: clearRecent() });
  else if (id === "reopen-last") frame.settings.update("reopenLastProject", !frame.settings.current.reopenLastProject);
  else if (id === "quit") void frame.quitFlow();
  else if (id === "help") void openUrl(TEX_USERS_GROUP_URL).catch(() => undefined);
  else frame.menuSelect(id);
}

function MenuSlot({ frame }: SlotProps) {
  useSyncExternalStore(frame.subscribe, () => frame.state);
  useSettings(frame.settings);
  const session = openSessionOf(frame);
  useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  return <MenuButton nodes={menuModelOf(frame)} mac={IS_MAC} onSelect={(id) => chooseMenuItem(frame, id)} />;
}

export function paletteItemsOf(frame: FrameController): PaletteItem[] {
  const session = openSessionOf(frame);
  if (!session) return [];
  const state = frame.state;
  const settings = frame.settings.current;
  const active = session.activePath();
  const activeText = active === null ? null : (session.buffers.get(active)?.current ?? null);
  const line = session.cursor && session.cursor.path === active ? session.cursor.line : 1;
  const root = session.root();
  const rootText = root === null ? null : (session.buffers.get(root)?.current ?? null);
  const items = paletteItems(
    {
      missing: session.missing,
      canClose: (path) => session.activePath() !== path || switchTarget(session, path) !== null,
      active,
      dirty: session.dirtyPaths().length,
      problems: session.build.problems.length > 0,
      pdf: session.hasPdf(),
      researchSpace: false,
      researchLabel: "Show research",
      zoteroLinked: anySpaceLinked(),
      documentShown: state.sidePanel === "document",
      bibliographyShown: state.sidePanel === "bibliography",
      syncShown: state.sidePanel === "sync",
      syncProvider: syncProvider(frame),
      updaterEnabled: state.updaterEnabled,
      editorMode: settings.editorMode,
      dimParagraphs: settings.dimParagraphs,
      previewShown: state.previewShown,
      spellcheck: settings.spellcheck,
      darkTheme: resolvedTheme(settings.theme) === "dark",
      layoutName: rootText === null ? null : (sidebarParts().layoutName?.(rootText) ?? null),
      sectionAtCursor: activeText === null ? null : (sectionAt(activeText, line)?.heading.label ?? null),
      includeAtCursor: activeText === null ? null : (planInline(activeText, line, session.root() ?? "")?.path ?? null),
      sections: paletteSections(documentModelOf(session).outline),
      files: session.info.files,
      root: session.root(),
      recent: state.recent,
      openFolder: session.dir,
      chord: (id) => (isCommandId(id) ? chordFor(id, settings.shortcuts) : null),
    },
    {
      run: (id) => void frame.runCommand(id),
      keep: (path) => session.keepMissing(path),
      close: (path) => void closeMissing(frame, session, path).catch(() => undefined),
      showProblems: () => {
        frame.setPreviewShown(true);
        frame.setProblemsOpen(true);
      },
      goTo: (path, at) => void goToPlace(frame, session, path, at),
      openFile: (path) => {
        if (session.isEditable(path)) void session.select(path).then(() => frame.editor?.focus?.(), () => undefined);
        else if (isPreviewable(path)) frame.set({ fileViewer: path });
      },
      openProject: (path) => void frame.openProjectFlow(path),
    },
    extraItems(frame),
  );
  // A command that can't run now would do nothing when chosen.
  return items.filter((item) => !isCommandId(item.id) || frame.isEnabled(item.id));
}

function PaletteSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  const version = useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const items = useMemo(() => paletteItemsOf(frame), [frame, state, version]);
  return <Palette items={items} mac={IS_MAC} onClose={() => frame.closeDialog("palette")} />;
}

export function mountMenuViews(): void {
  provideView("menu", MenuSlot);
  provideView("palette", PaletteSlot);
}

mountMenuViews();
