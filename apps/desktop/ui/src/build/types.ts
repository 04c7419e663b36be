// Records exchanged with the native `compile` and `read_output` commands, as the front end
// sees them. Field names are the JSON keys of the native side.

export type TexEngine = "pdflatex" | "xelatex" | "lualatex";

export interface Overlay {
  path: string;
  contents: string;
}

export interface CompileRequest {
  project: string;
  root: string;
  engine: TexEngine;
  overlays: Overlay[];
}

/** A name the log uses for a project file; "/dev/stdin" for a kept-warm engine's body. */
export interface Alias {
  path: string;
  file: string;
}

export type CompileStatus = "success" | "failure" | "cancelled";

export interface CompileResult {
  status: CompileStatus;
  build: number;
  durationMs: number;
  log: string;
  console: string;
  job: string;
  shadowDir: string;
  buildDir: string;
  pdf: string | null;
  synctex: string | null;
  preambleCached: boolean;
  backend: "latexmk" | "tectonic";
  aliases: Alias[];
  warm: boolean;
}

export type CompilePhase = string;
