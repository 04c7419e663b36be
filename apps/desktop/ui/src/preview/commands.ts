// The native calls of the preview pane: the save dialog, export, print and the error dialog.
import { invoke, messageBox, type FileFilter } from "../bridge";

export interface PreviewCommands {
  chooseDestination(options: { title: string; defaultPath: string; filters: FileFilter[] }): Promise<string | null>;
  exportPdf(bytes: Uint8Array, destination: string): Promise<void>;
  printPdf(bytes: Uint8Array, title: string): Promise<void>;
  showError(title: string, message: string): Promise<void>;
}

export const previewCommands: PreviewCommands = {
  async chooseDestination(options) {
    const answer = await invoke<string | null>("plugin:dialog|save", { ...options, directory: false, multiple: false });
    return answer ?? null;
  },
  exportPdf: (bytes, destination) => invoke<void>("export_pdf", bytes, { headers: { destination: encodeURIComponent(destination) } }),
  printPdf: (bytes, title) => invoke<void>("print_pdf", bytes, { headers: { title: encodeURIComponent(title) } }),
  async showError(title, message) {
    await messageBox(message, { title, kind: "error", buttons: ["OK"] });
  },
};
