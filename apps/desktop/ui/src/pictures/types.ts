// The picture renderer's request and answer as the native `snippet_render` command speaks them.
import type { TexEngine } from "../build/engine";

export interface SnippetError {
  line: number | null;
  message: string;
  context: string | null;
  preamble: boolean;
}

export type SnippetStatus = "rendered" | "failed" | "cancelled" | "unavailable";

export interface SnippetResult {
  status: SnippetStatus;
  svg: string | null;
  // Relative to the project's build folder, read with `read_output`.
  pdf: string | null;
  marks: string[];
  errors: SnippetError[];
  cached: boolean;
  millis: number;
}

export interface SnippetRequest {
  project: string;
  root: string;
  engine: TexEngine;
  slot: string;
  preamble: string | null;
  body: string;
}
