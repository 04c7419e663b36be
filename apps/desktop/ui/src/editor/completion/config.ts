// Completion settings shared by the document editor and the LaTeX source field.

export const kindLabels: Record<string, string> = {
  command: "command",
  environment: "environment",
  label: "label",
  citation: "citation",
  file: "file",
  snippet: "snippet",
};

// Milliseconds after typing stops before the list opens.
export const documentDelay = 60;
export const fieldDelay = 40;
export const maxRenderedRows = 80;
