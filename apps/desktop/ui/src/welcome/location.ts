// The shown forms of a project folder: its name and where it lives, with the home folder as "~".
export { projectName } from "../app/recent";

const HOME = /^(\/home\/[^/]+|\/Users\/[^/]+|[A-Za-z]:\\Users\\[^\\]+)(?=[/\\]|$)/;

export function shortenHome(path: string): string {
  return path.replace(HOME, "~");
}

export function projectLocation(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut < 0) return "";
  const folder = cut === 0 ? trimmed[0]! : trimmed.slice(0, cut);
  return shortenHome(folder);
}

export type DocumentKind = "docx" | "markdown";

// The kind from the text after the last dot, so a file named only ".docx" still imports.
export function documentKind(name: string): DocumentKind | null {
  const extension = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  if (extension === "docx") return "docx";
  if (["md", "markdown", "mdown", "mkd", "txt"].includes(extension)) return "markdown";
  return null;
}
