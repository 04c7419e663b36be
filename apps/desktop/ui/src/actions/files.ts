// The file commands of an open project, over the bridge's `invoke`.
import { invoke } from "../bridge";
import type { ProjectFile } from "../bridge";

export interface TreeEntry {
  path: string;
  folder: boolean;
}

export interface FileCommands {
  list(project: string): Promise<ProjectFile[]>;
  tree(project: string): Promise<TreeEntry[]>;
  create(project: string, path: string, folder: boolean): Promise<string>;
  rename(project: string, from: string, to: string): Promise<string>;
  trash(project: string, path: string): Promise<void>;
  reveal(project: string, path: string): Promise<void>;
  // Copies a dropped file into the folder under a name that doesn't exist yet.
  importFile(project: string, folder: string, file: File): Promise<string>;
  cleanBuild(project: string): Promise<unknown>;
}

export const fileCommands: FileCommands = {
  list: (project) => invoke("files_list", { project }),
  tree: (project) => invoke("files_tree", { project }),
  create: (project, path, folder) => invoke("files_create", { project, path, folder }),
  rename: (project, from, to) => invoke("files_rename", { project, from, to }),
  trash: (project, path) => invoke("files_trash", { project, path }),
  reveal: (project, path) => invoke("files_reveal", { project, path }),
  async importFile(project, folder, file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    return invoke("files_import", bytes, {
      headers: {
        "x-vask-project": encodeURIComponent(project),
        "x-vask-folder": encodeURIComponent(folder),
        "x-vask-name": encodeURIComponent(file.name),
      },
    });
  },
  cleanBuild: (project) => invoke("clean_build", { project }),
};
