// The conversion commands as the dialogs use them: staging bytes as a file, importing a
// document into a new project, and cancelling the running conversion.
import { invoke } from "../bridge";

export type ImportSource = "docx" | "markdown";

// What `convert_import` read from a document; the project's main.tex is built from it.
export interface ImportPreview {
  staging: string;
  source: ImportSource;
  suggestedName: string;
  body: string;
  preamble: string[];
  title: string;
  authors: string[];
  date: string;
  abstract: string;
  bibliography: boolean;
  figures: number;
  notes: string[];
}

// The prefix of a failure that means Pandoc isn't installed; the dialogs offer the download.
export const PANDOC_MISSING = "pandoc-missing:";
// The native side's answer to a cancelled conversion: never shown as an error.
export const CONVERSION_CANCELLED = "The conversion was cancelled.";

export interface ConversionClient {
  // Stores the bytes as a file of that name in a fresh work folder; answers its path.
  stage(name: string, bytes: Uint8Array): Promise<string>;
  import(input: string): Promise<ImportPreview>;
  // Makes the project from an import's work folder; answers the new project's folder.
  create(staging: string, parent: string, name: string, main: string): Promise<string>;
  discard(staging: string): Promise<void>;
  cancel(): Promise<void>;
}

export const conversionClient: ConversionClient = {
  // The bytes go as the raw body, not as JSON; the name travels in a header.
  stage: (name, bytes) => invoke<string>("convert_stage", bytes, { headers: { "x-vask-name": encodeURIComponent(name) } }),
  import: (input) => invoke<ImportPreview>("convert_import", { input }),
  create: (staging, parent, name, main) => invoke<string>("convert_import_create", { staging, parent, name, main }),
  discard: async (staging) => {
    await invoke("convert_discard", { staging });
  },
  cancel: async () => {
    await invoke("convert_cancel");
  },
};
