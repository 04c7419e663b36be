// The frame's actions on whole projects: saving, cleaning, the guide, and importing a document
// as a new project.
import { failureText, type StarterFile } from "../bridge";
import type { FrameController } from "../app/FrameController";
import { sameFolder } from "../app/recent";
import { ProjectSession } from "../session";
import type { SettingsStore } from "../settings/store";
import { documentKind, type DocumentKind } from "../welcome/location";
import type { FileCommands } from "./files";
import type { ConversionClient } from "../convert/ConversionClient";

export function openSessionOf(frame: FrameController): ProjectSession | null {
  const project = frame.state.project;
  return project instanceof ProjectSession ? project : null;
}

// A project's .bib files as dialogs and panels read and write them: through the open buffer when
// there is one, so unsaved edits are seen and kept; a file written anew joins the project's list.
export function bibFileAccess(session: ProjectSession) {
  const read = (path: string) => {
    const buffer = session.buffers.get(path);
    return buffer ? Promise.resolve(buffer.current) : session.workspace.readText(session.dir, path);
  };
  const write = async (path: string, text: string) => {
    if (session.buffers.has(path)) {
      session.edit(path, text);
      return;
    }
    await session.workspace.writeText(session.dir, path, text);
    if (!session.info.files.some((file) => file.path === path)) session.setFiles([...session.info.files, { path, kind: "bib" }]);
  };
  return { read, write };
}

function errorBox(frame: FrameController, message: string, title: string): Promise<unknown> {
  return frame.deps.messageBox(message, { title, kind: "error", buttons: ["OK"] }).catch(() => frame.notify(message));
}

export async function saveProject(frame: FrameController): Promise<void> {
  const session = openSessionOf(frame);
  if (!session) return;
  await session.save();
  const error = session.saveError();
  if (error && session.dirtyPaths().length > 0) await errorBox(frame, `Couldn't save: ${error.message}`, "Save failed");
}

export async function cleanBuild(frame: FrameController, files: FileCommands): Promise<void> {
  const session = openSessionOf(frame);
  if (!session) return;
  try {
    await files.cleanBuild(session.dir);
  } catch (error) {
    await errorBox(frame, `Couldn't clean the build files: ${failureText(error)}`, "Clean failed");
    return;
  }
  if (openSessionOf(frame) === session) session.buildNow();
}

// An export must not miss unsaved text.
export async function prepareExport(session: ProjectSession): Promise<void> {
  await session.save();
  if (session.dirtyPaths().length > 0) {
    throw new Error("Vask couldn't save your changes, so the export would miss them. Save, then try again.");
  }
}

// ----- importing a document

export interface ImportRequest {
  source: string;
  kind: DocumentKind;
  location: string;
}

const PICKERS: Record<DocumentKind, { title: string; filter: string; extensions: string[] }> = {
  docx: { title: "Import Word document", filter: "Word document", extensions: ["docx"] },
  markdown: { title: "Import Markdown", filter: "Markdown", extensions: ["md", "markdown", "txt"] },
};

let importing = false;

async function location(frame: FrameController): Promise<string> {
  try {
    return (await frame.deps.invoke<string | null>("documents_dir")) ?? "";
  } catch {
    return "";
  }
}

export interface DocumentPicker {
  (options: { title: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
}

export async function importDocument(frame: FrameController, kind: DocumentKind, pick: DocumentPicker): Promise<void> {
  if (frame.state.opening || frame.state.importRequest !== null || importing) return;
  importing = true;
  try {
    const picker = PICKERS[kind];
    const source = await pick({ title: picker.title, filters: [{ name: picker.filter, extensions: picker.extensions }] });
    if (!source) return;
    const request: ImportRequest = { source, kind, location: await location(frame) };
    frame.set({ welcomeError: null, importRequest: request });
  } catch (error) {
    frame.notify(failureText(error));
  } finally {
    importing = false;
  }
}

// A document dropped on the welcome screen: staged first, then the import dialog opens on it.
export async function dropDocument(frame: FrameController, file: File, client: Pick<ConversionClient, "stage">): Promise<void> {
  if (frame.state.opening || frame.state.importRequest !== null || importing) return;
  const kind = documentKind(file.name);
  if (!kind) {
    frame.set({ welcomeError: `${file.name} isn't a Word document or a Markdown file. Vask imports .docx and .md files.` });
    return;
  }
  importing = true;
  try {
    let staged: string;
    try {
      staged = await client.stage(file.name, new Uint8Array(await file.arrayBuffer()));
    } catch (error) {
      frame.set({ welcomeError: `Couldn't read ${file.name}: ${failureText(error)}` });
      return;
    }
    frame.set({ welcomeError: null, importRequest: { source: staged, kind, location: await location(frame) } satisfies ImportRequest });
  } finally {
    importing = false;
  }
}

// ----- the guide

export type GuideCheck = "missing" | "changed" | "unchanged";

// The guide's starter files and the check of a stored copy, from the templates.
export interface GuideProject {
  name: string;
  files: StarterFile[];
  fingerprint: string;
  check(read: (path: string) => Promise<string>, fingerprint: string): Promise<GuideCheck>;
}

let guideProject: GuideProject | null = null;
let preparingGuide = false;

export function provideGuideProject(guide: GuideProject): void {
  guideProject = guide;
}

export function hasGuide(): boolean {
  return guideProject !== null;
}

export async function openGuide(frame: FrameController): Promise<void> {
  const guide = guideProject;
  if (!guide || frame.state.opening || preparingGuide) return;
  preparingGuide = true;
  try {
    const stored = frame.settings.current.guide;
    if (stored && sameFolder(stored.dir, frame.state.project?.dir)) {
      frame.closeFloating();
      frame.editor?.focus?.();
      frame.hint("The Vask Guide is already open.");
      return;
    }
    let fresh = true;
    if (stored) {
      const state = await guide.check((path) => frame.deps.invoke<string>("read_text", { project: stored.dir, path }), stored.fingerprint);
      if (state === "unchanged") fresh = false;
      else if (state === "changed") {
        const answer = await frame.deps.messageBox("You've changed your copy of the guide. Open it as it is, or create a fresh copy next to it.", {
          title: "Open Vask Guide",
          kind: "info",
          buttons: ["Open Your Copy", "Create a Fresh Copy", "Cancel"],
        });
        if (answer === "Cancel") return;
        fresh = answer === "Create a Fresh Copy";
        if (!fresh && answer !== "Open Your Copy") return;
      }
    }
    if (!fresh && stored) {
      preparingGuide = false;
      await frame.openProjectFlow(stored.dir);
      return;
    }
    const folder = await createGuide(frame, guide);
    if (folder === null) return;
    preparingGuide = false;
    await frame.openProjectFlow(folder);
  } catch (error) {
    const message = `Couldn't create the guide: ${failureText(error)}`;
    if (frame.state.project) frame.notify(message);
    else frame.set({ welcomeError: message });
  } finally {
    preparingGuide = false;
  }
}

async function createGuide(frame: FrameController, guide: GuideProject): Promise<string | null> {
  return createGuideFolder(frame.deps.invoke, frame.settings, guide);
}

// Creates a fresh copy of the guide in the documents folder and remembers it; null when the
// system has no documents folder.
export async function createGuideFolder(
  invokeCommand: <T>(name: string, args?: unknown) => Promise<T>,
  settings: SettingsStore,
  guide: GuideProject | null = guideProject,
): Promise<string | null> {
  if (!guide) throw new Error("The guide isn't built into this version.");
  const parent = await invokeCommand<string | null>("documents_dir");
  if (!parent) return null;
  const folder = await invokeCommand<string>("create_project", { parent, name: guide.name, files: guide.files, unique: true });
  settings.update("guide", { dir: folder, fingerprint: guide.fingerprint });
  return folder;
}
