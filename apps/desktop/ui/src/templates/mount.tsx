// Provides the presets dialog for the frame's "newProject" and "layout" slots, the
// save-as-template dialog for "saveTemplate", the layout's name for the sidebar and palette,
// and the guide project.
import { lazyView } from "../app/lazyView";
import { useEffect, useState } from "react";
import { openSessionOf, provideGuideProject } from "../actions/projectActions";
import { provideSidebarParts } from "../actions/sidebarParts";
import { pickOne, workspaceCommands, type StarterFile, type Toolchain } from "../bridge";
import { provideView, type SlotProps } from "../app/views";
import type { FrameController } from "../app/FrameController";
import { layoutOf, readPreset } from "../layout";
import { guideFiles, guideFingerprint, guideStatus, guideTextFiles, GUIDE_NAME } from "./guide/guide";
import type { CreateContext } from "./PresetsDialog";

// The dialogs load when they first open.
const SaveTemplateDialog = lazyView("the template dialog", () => import("./SaveTemplateDialog").then((module) => module.SaveTemplateDialog), "dialog");
const PresetsDialog = lazyView("the templates", () => import("./PresetsDialog").then((module) => module.PresetsDialog), "dialog");

interface TextApplier {
  applyText?(path: string, text: string): boolean;
}

function useBiber(frame: FrameController, known: boolean | null): boolean {
  const [biber, setBiber] = useState(known ?? true);
  useEffect(() => {
    if (known !== null) return;
    let alive = true;
    frame.deps
      .invoke<Toolchain>("toolchain")
      .then((toolchain) => alive && setBiber(toolchain.texLive !== null && toolchain.biber))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [frame, known]);
  return biber;
}

function NewProjectSlot({ frame }: SlotProps) {
  const [location, setLocation] = useState<string | null>(null);
  const biber = useBiber(frame, null);
  useEffect(() => {
    let alive = true;
    frame.deps
      .invoke<string | null>("documents_dir")
      .then((answer) => alive && setLocation(answer ?? ""))
      .catch(() => alive && setLocation(""));
    return () => {
      alive = false;
    };
  }, [frame]);
  if (location === null) return null;
  const create: CreateContext = {
    location,
    templates: workspaceCommands.templates,
    pickLocation: () => pickOne({ title: "Choose where to create the project", directory: true }),
    pickFolder: (title) => pickOne({ title, directory: true }),
    onCreate: async (parent: string, name: string, files: StarterFile[]) => {
      const folder = await frame.deps.invoke<string>("create_project", { parent, name, files });
      await frame.openProjectFlow(folder);
    },
    onCreated: (path) => frame.openProjectFlow(path),
  };
  return <PresetsDialog mode="create" create={create} biber={biber} onClose={() => frame.closeDialog("newProject")} />;
}

function LayoutSlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  const root = session?.root() ?? null;
  const [source, setSource] = useState<string | null>(null);
  useEffect(() => {
    if (!session || root === null) return;
    let alive = true;
    session
      .load(root)
      .then((text) => alive && setSource(text))
      .catch((error: unknown) => {
        frame.closeDialog("layout");
        frame.notify(`Couldn't read ${root}: ${error instanceof Error ? error.message : String(error)}`);
      });
    return () => {
      alive = false;
    };
  }, [frame, session, root]);
  if (!session || root === null || source === null) return null;
  const close = () => {
    frame.closeDialog("layout");
    frame.editor?.focus?.();
  };
  // Through the open editor, so the change can be undone there; else into the file's buffer.
  const apply = (text: string) => {
    if (!(frame.editor as TextApplier | null)?.applyText?.(root, text)) session.setText(root, text);
  };
  return <PresetsDialog mode="apply" source={source} bibFiles={session.bibFiles} biber={session.biberAvailable} onApply={apply} onClose={close} />;
}

function SaveTemplateSlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  if (!session) return null;
  const close = () => {
    frame.closeDialog("saveTemplate");
    frame.editor?.focus?.();
  };
  return (
    <SaveTemplateDialog
      projectName={session.name}
      onSave={(name, description) => workspaceCommands.templates.saveProject(session.dir, name, description)}
      onClose={close}
    />
  );
}

export function layoutName(rootText: string): string | null {
  const preset = readPreset(rootText);
  return preset ? layoutOf(preset.id)!.name : null;
}

export function mountTemplateViews(): void {
  provideView("newProject", NewProjectSlot);
  provideView("layout", LayoutSlot);
  provideView("saveTemplate", SaveTemplateSlot);
  provideSidebarParts({ layoutName });
  provideGuideProject({
    name: GUIDE_NAME,
    get files() {
      return guideFiles();
    },
    get fingerprint() {
      return guideFingerprint(guideTextFiles());
    },
    check: (read, fingerprint) => guideStatus(fingerprint, read),
  });
}

mountTemplateViews();
