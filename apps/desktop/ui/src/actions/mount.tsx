// Puts the project session, the welcome screen, the sidebar with its file tree, and the
// frame's file and project actions into the application frame.
import { useEffect, useSyncExternalStore } from "react";
import { pickOne, workspaceCommands } from "../bridge";
import { chordFor } from "../commands/bindings";
import { chordLabel } from "../commands/chord";
import type { FrameController } from "../app/FrameController";
import { provideFrameAction } from "../app/FrameController";
import { IS_MAC } from "../app/platform";
import { provideSessionOpener } from "../app/session";
import { hasView, provideView, type SlotProps } from "../app/views";
import { ProjectSession } from "../session";
import { Sidebar, type BuildRow } from "../tree/Sidebar";
import type { TreeActions } from "../tree/FileTree";
import { WelcomeScreen } from "../welcome/WelcomeScreen";
import { lazyView } from "../app/lazyView";
import { fileCommands } from "./files";
import { conversionClient } from "../convert/ConversionClient";
import { includedText, planInline, planMoveSection } from "../search/sections";
import { extractSection, inlineFile, provideOutlinePlanners } from "./outlineActions";
import { sidebarParts } from "./sidebarParts";
import { atCursor, fileActionsFor } from "./workspace";
import { cleanBuild, dropDocument, hasGuide, importDocument, openGuide, openSessionOf, saveProject } from "./projectActions";

function chord(frame: FrameController, id: string): string | null {
  const value = chordFor(id, frame.settings.current.shortcuts);
  return value ? chordLabel(value, IS_MAC) : null;
}

function dragWindow(frame: FrameController): void {
  void frame.deps.invoke("plugin:window|start_dragging").catch(() => {});
}

function WelcomeSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  // An open project without an active file still follows its folder.
  useEffect(() => {
    if (session) fileActionsFor(frame, session);
  }, [frame, session]);
  return (
    <WelcomeScreen
      recent={state.recent}
      busy={state.opening}
      openingTarget={state.openingTarget}
      error={state.welcomeError}
      keys={{ newProject: chord(frame, "new-project"), openFolder: chord(frame, "open-folder") }}
      onOpen={(path) => void frame.openProjectFlow(path)}
      onCreate={() => frame.runCommand("new-project")}
      onForget={(path) => frame.set({ recent: frame.deps.recent.forget(path) })}
      onImport={(file) => void dropDocument(frame, file, conversionClient)}
      onGuide={hasGuide() ? () => void openGuide(frame) : undefined}
      onDragWindow={() => dragWindow(frame)}
    />
  );
}

export function buildRowOf(session: ProjectSession): BuildRow {
  const build = session.build;
  if (session.texMissing) return { kind: "missing" };
  if (build.building) return { kind: build.updatingReferences ? "references" : "building" };
  const errors = build.problems.filter((problem) => problem.severity === "error").length;
  if (errors > 0) return { kind: "errors", count: errors };
  if (build.lastBuild?.status === "success") {
    return { kind: "ok", seconds: build.lastBuild.durationMs / 1000, tectonic: build.lastBuild.backend === "tectonic" };
  }
  return { kind: "idle" };
}

function SidebarSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  const subscribe = session ? session.subscribe : frame.subscribe;
  useSyncExternalStore(subscribe, () => session?.version ?? 0);
  if (!session) return null;
  const actions = fileActionsFor(frame, session);
  const root = session.root();
  const treeActions: TreeActions = {
    project: session.dir,
    mac: IS_MAC,
    revision: actions.revision,
    request: state.treeRequest,
    onRequestHandled: () => frame.set({ treeRequest: null }),
    tree: () => actions.tree(),
    create: (path, folder) => actions.create(path, folder),
    rename: (from, to) => actions.rename(from, to),
    move: (from, to) => actions.move(from, to),
    remove: (path) => actions.remove(path),
    reveal: (path) => void actions.reveal(path),
    preview: (path) => actions.preview(path),
    importFiles: (folder, files, folders) => actions.importFiles(folder, files, folders),
    copy: (text) => void actions.copy(text),
    rootCandidate: (path) => actions.rootCandidate(path),
    setRoot: (path) => actions.setRoot(path),
  };
  const layout = frame.layout();
  const parts = sidebarParts();
  const Outline = parts.outline;
  const Research = parts.research;
  const rootText = root !== null ? (session.buffers.get(root)?.current ?? "") : "";
  return (
    <Sidebar
      docked={layout.docked}
      switcher={{
        title: parts.title?.(session) || session.name,
        current: session.dir,
        recent: state.recent,
        keys: { newProject: chord(frame, "new-project"), openFolder: chord(frame, "open-folder"), closeProject: chord(frame, "close-project") },
        onOpenRecent: (path) => void frame.openProjectFlow(path),
        onForget: (path) => frame.set({ recent: frame.deps.recent.forget(path) }),
        onNewProject: () => frame.runCommand("new-project"),
        onOpenFolder: () => void frame.openProjectFlow(),
        onCloseProject: () => void frame.closeProject(),
      }}
      paletteChord={chord(frame, "palette")}
      onPalette={() => frame.runCommand("palette")}
      research={Research ? <Research frame={frame} session={session} /> : null}
      outline={Outline ? <Outline frame={frame} session={session} /> : null}
      tree={{
        files: session.info.files
          .filter((file) => file.kind !== "image")
          .map((file) => ({ path: file.path, dirty: session.isDirty(file.path), root: file.path === root })),
        active: session.activePath(),
        onOpenFile: (path) => {
          session.select(path).then(
            () => frame.editor?.focus?.(),
            () => undefined,
          );
        },
        status: parts.status?.(session) ?? null,
        actions: treeActions,
      }}
      words={parts.words?.(session) ?? null}
      sync={parts.sync?.(frame, session) ?? null}
      layout={root === null ? null : (parts.layoutName?.(rootText) ?? "Not set")}
      build={buildRowOf(session)}
      onShowProblems={() => frame.setProblemsOpen(true)}
      onDragWindow={() => dragWindow(frame)}
    />
  );
}

const pickDocument = (options: { title: string; filters: { name: string; extensions: string[] }[] }) => pickOne(options);

// The editor, with the language, the pickers and the checkers it brings, loads with the first
// project, not with the welcome screen.
const EditorSlot = lazyView("the editor", () => import("./EditorSlot").then((module) => module.EditorSlot));

export function mountProjectViews(): void {
  provideSessionOpener((dir, settings) => ProjectSession.open(workspaceCommands, dir, { settings, window }));
  provideView("welcome", WelcomeSlot);
  provideView("sidebar", SidebarSlot);
  // The editor's own feature may bring a fuller view; until then this one edits and saves.
  if (!hasView("editor")) provideView("editor", EditorSlot);
  provideFrameAction("save", (frame) => void saveProject(frame));
  provideFrameAction("build", (frame) => openSessionOf(frame)?.buildNow());
  provideFrameAction("clean-build", (frame) => void cleanBuild(frame, fileCommands));
  provideFrameAction("guide", (frame) => void openGuide(frame));
  provideOutlinePlanners({
    planMoveSection,
    planInline: (text, line, root) => planInline(text, line, root ?? ""),
    includedText,
  });
  provideFrameAction("extract-section", (frame) => {
    const session = openSessionOf(frame);
    if (session) atCursor(frame, session, extractSection);
  });
  provideFrameAction("inline-file", (frame) => {
    const session = openSessionOf(frame);
    if (session) atCursor(frame, session, inlineFile);
  });
  provideFrameAction("import-docx", (frame) => void importDocument(frame, "docx", pickDocument));
  provideFrameAction("import-markdown", (frame) => void importDocument(frame, "markdown", pickDocument));
}

mountProjectViews();
