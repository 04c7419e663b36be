// Which figure graphics are diagrams, and where their sources lie.

export const starterDiagram = ["flowchart LR", "  A[Question] --> B{Measured?}", "  B -->|yes| C[Analyse]", "  B -->|no| D[Collect data]", "  D --> B"].map((line) => `${line}\n`).join("");

export const diagramPlaceholder = "diagrams/diagram.pdf";

// The diagram source a figure graphic names ("figs/diagrams/flow.pdf" → "figs/diagrams/flow.mmd"),
// or null when the graphic is an ordinary picture.
export function diagramSourceOf(graphic: string): string | null {
  let path = graphic.trim();
  while (path.startsWith("./")) path = path.slice(2);
  const parts = path.split("/");
  if (parts.length < 2 || parts[parts.length - 2] !== "diagrams") return null;
  if (parts.some((part) => part === "" || /[{}\\]/.test(part))) return null;
  let file = parts[parts.length - 1]!;
  if (file.endsWith(".pdf")) file = file.slice(0, -4);
  if (file === "" || file.includes(".")) return null;
  return [...parts.slice(0, -1), file].join("/") + ".mmd";
}

// The main file's folder with its slash, the prefix of every project path the document names.
export function rootDirOf(root: string | null): string {
  if (!root) return "";
  const slash = root.lastIndexOf("/");
  return slash < 0 ? "" : root.slice(0, slash + 1);
}
