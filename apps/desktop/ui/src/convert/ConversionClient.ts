// The conversion commands as the dialogs use them: staging bytes as a file, importing a
// document into a new project, inspecting and exporting the open project, and cancelling the
// running conversion.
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

// What an export keeps and loses, as `convert_inspect` reads the main file.
export interface LostItem {
  label: string;
  count: number;
  location: string | null;
}

export interface ExportReport {
  title: string | null;
  authors: string[];
  bibliography: string[];
  missingBibliography: string[];
  handBibliography: boolean;
  citations: number;
  equations: number;
  numberedEquations: number;
  tables: number;
  figures: number;
  missingFigures: string[];
  pdfFigures: string[];
  vectorFigures: string[];
  lost: LostItem[];
  referenceDoc: string | null;
}

export type ExportFormat = "docx" | "markdown" | "html" | "epub";

export interface ExportOptions {
  format: ExportFormat;
  numberSections: boolean;
  toc: boolean;
  citations: string;
  math: "mathjax" | "mathml";
  flavor: "pandoc" | "github";
  keepCitationKeys: boolean;
  referenceDoc: string | null;
  font: string | null;
  fontSize: number | null;
  // A PDF figure's project path → the staged PNG that replaces it.
  rasters: Record<string, string>;
  fallbackTitle: string | null;
}

export interface ExportResult {
  output: string;
  notes: string[];
}

export interface ConversionClient {
  inspect(project: string, root: string): Promise<ExportReport>;
  export(project: string, root: string, output: string, options: ExportOptions): Promise<ExportResult>;
  // Shows the written file in the desktop's file manager.
  reveal(path: string): Promise<void>;
  // Stores the bytes as a file of that name in a fresh work folder; answers its path.
  stage(name: string, bytes: Uint8Array): Promise<string>;
  import(input: string): Promise<ImportPreview>;
  // Makes the project from an import's work folder; answers the new project's folder.
  create(staging: string, parent: string, name: string, main: string): Promise<string>;
  discard(staging: string): Promise<void>;
  cancel(): Promise<void>;
}

export const conversionClient: ConversionClient = {
  inspect: (project, root) => invoke<ExportReport>("convert_inspect", { project, root }),
  export: (project, root, output, options) => invoke<ExportResult>("convert_export", { project, root, output, options }),
  reveal: async (path) => {
    await invoke("convert_reveal", { path });
  },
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
