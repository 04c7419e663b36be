// The files a LaTeX text brings in, as project paths resolved against the root's folder.
import { commentedOut } from "./scan";

const includePattern = /\\(input|include|subfile|InputIfFileExists|usepackage|RequirePackage)\s*(?:\[[^\]]*\]\s*)?\{([^{}]*)\}/g;

export function normalizePath(path: string): string {
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return parts.join("/");
}

export function includedFiles(text: string, base: string): string[] {
  const files: string[] = [];
  for (const match of text.matchAll(includePattern)) {
    if (commentedOut(text, match.index)) continue;
    const command = match[1]!;
    const argument = match[2]!;
    const names =
      command === "usepackage" || command === "RequirePackage"
        ? argument.split(",").map((name) => name.trim() && `${name.trim()}.sty`)
        : [/\.[A-Za-z]+$/.test(argument.trim()) ? argument.trim() : argument.trim() && `${argument.trim()}.tex`];
    for (const name of names) {
      if (name === "" || name.includes("\\")) continue;
      files.push(normalizePath(base + name));
    }
  }
  return files;
}
