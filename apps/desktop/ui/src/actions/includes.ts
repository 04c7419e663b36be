// The frame's side of included files in the editor: where an include argument points, whether
// it shows in place or as a card, loading it into a session buffer, merging and revealing it;
// and the picture chooser behind "Replace image...".
import { invoke } from "../bridge";
import { pickOne } from "../bridge/dialog";
import type { IncludesOption } from "../editor/core/includes";
import { isBlockText, setBlockText } from "../editor/blocks/host";
import type { ProjectSession } from "../session";
import type { FrameController } from "../app/FrameController";
import { inlineFile } from "./outlineActions";
import { outlineHostFor } from "./workspace";

function rootFolder(session: ProjectSession): string {
  const root = session.root();
  return root && root.includes("/") ? root.slice(0, root.lastIndexOf("/") + 1) : "";
}

export function resolveInclude(session: Pick<ProjectSession, "root" | "fileKind">, argument: string): string | null {
  let name = argument.trim();
  while (name.startsWith("./")) name = name.slice(2);
  if (name === "" || name.startsWith("/") || name.split("/").includes("..")) return null;
  const segment = name.slice(name.lastIndexOf("/") + 1);
  if (!segment.includes(".")) name += ".tex";
  const path = rootFolder(session as ProjectSession) + name;
  return path.endsWith(".tex") && session.fileKind(path) === "tex" ? path : null;
}

const cardKey = (session: ProjectSession, key: string) => `${session.dir}::card::${key}`;

export function includesOption(frame: FrameController, session: ProjectSession): IncludesOption {
  return {
    resolve: (argument) => resolveInclude(session, argument),
    // The setting gives the default; a flag on the include turns it around.
    inPlace: (key) => (frame.settings.get("includedFiles") === "inPlace") !== isBlockText(cardKey(session, key)),
    open: (path) => void session.select(path).catch(() => undefined),
    // Through the session, which keeps a buffer for the file, so typing in place is saved.
    load: (path) => session.load(path).catch(() => null),
    merge: (path, line) => {
      const host = outlineHostFor(frame, session);
      if (host) void inlineFile(host, path, line);
    },
    reveal: (path) => void invoke("files_reveal", { project: session.dir, path }).catch(() => undefined),
    setCard: (key, card) => {
      const inPlaceByDefault = frame.settings.get("includedFiles") === "inPlace";
      setBlockText(cardKey(session, key), card === inPlaceByDefault);
    },
  };
}

const imageExtensions = ["png", "jpg", "jpeg", "pdf", "eps", "svg"];

// A picture inside the project, as \includegraphics names it from the root's folder.
export async function chooseImage(frame: FrameController, session: ProjectSession): Promise<string | null> {
  const picked = await pickOne({ title: "Replace image", filters: [{ name: "Images", extensions: imageExtensions }], defaultPath: session.dir }).catch(() => null);
  if (!picked) return null;
  const folder = session.dir.endsWith("/") ? session.dir : `${session.dir}/`;
  if (!picked.startsWith(folder)) {
    void frame.deps.messageBox("Pick an image inside the project folder, or add it to the project first.", { title: "Replace image", kind: "info", buttons: ["OK"] }).catch(() => undefined);
    return null;
  }
  const inProject = picked.slice(folder.length);
  const base = rootFolder(session);
  return base && inProject.startsWith(base) ? inProject.slice(base.length) : inProject;
}
