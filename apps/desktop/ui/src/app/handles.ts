// What the editor and the preview views offer the frame once they mount. Each method is
// optional: a view offers what it has built.

export interface EditorHandle {
  focus?(): void;
  find?(): void;
  findNext?(): void;
  findPrevious?(): void;
  replace?(): void;
  format?(command: "textbf" | "emph" | "underline" | "texttt"): void;
  insertBlock?(kind: "listing"): void;
  editEquation?(): void;
  inlineMath?(): void;
  moveBlock?(direction: "up" | "down"): boolean;
  toggleComment?(): void;
  goToDefinition?(): void;
}

export interface PreviewHandle {
  reveal?(): void;
  runBenchmark?(): void;
  openSearch?(): void;
  zoomIn?(): void;
  zoomOut?(): void;
  zoomReset?(): void;
  exportPdf?(): void;
  print?(): void;
  hasFocus?(): boolean;
}
