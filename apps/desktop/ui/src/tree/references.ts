// Finding and rewriting the \input, \include, \subfile, \includegraphics and \includesvg
// arguments that name a file or folder after it moved.
import { GRAPHICS_EXTENSIONS, isInside, lastComponent, mapMovedPath, maskComments, normalizePath, relativePath, withoutExtension } from "./paths";

export interface Move {
  from: string;
  to: string;
}

export interface ReferenceContext {
  rootDir: string;
  graphicsPaths: readonly string[];
  // Whether a project path existed before the move.
  exists(path: string): boolean;
}

export interface TextEdit {
  from: number;
  to: number;
  insert: string;
}

type Command = "input" | "include" | "subfile" | "includegraphics" | "includesvg";

const REFERENCE = /\\(includegraphics|includesvg|include|input|subfile)(?![A-Za-z@])\s*\*?\s*(?:\[[^\]]*\]\s*)?\{([^{}]*)\}/g;
const FIGURE_COMMANDS = new Set<Command>(["includegraphics", "includesvg"]);
const GRAPHICS = new Set(GRAPHICS_EXTENSIONS);

function lastExtension(argument: string): string {
  const name = lastComponent(argument);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1) : "";
}

// The names to try, in order, and whether each one carries its own extension.
function candidates(command: Command, argument: string): [string, boolean][] {
  switch (command) {
    case "includegraphics":
      if (GRAPHICS.has(lastExtension(argument))) return [[argument, true]];
      return [[argument, false], ...GRAPHICS_EXTENSIONS.map((ext) => [`${argument}.${ext}`, false] as [string, boolean])];
    case "includesvg":
      return argument.endsWith(".svg") ? [[argument, true]] : [[`${argument}.svg`, false]];
    case "include":
      return [[`${argument}.tex`, false]];
    case "input":
    case "subfile":
      return argument.endsWith(".tex") ? [[argument, true]] : [[`${argument}.tex`, false], [argument, true]];
  }
}

// Whether the command adds this file's extension by itself.
function supplies(command: Command, path: string): boolean {
  const extension = lastExtension(path);
  if (command === "includegraphics") return GRAPHICS.has(extension);
  if (command === "includesvg") return extension === "svg";
  return extension === "tex";
}

function bases(command: Command, context: ReferenceContext): string[] {
  const list = [context.rootDir];
  if (FIGURE_COMMANDS.has(command)) for (const folder of context.graphicsPaths) list.push(context.rootDir + folder);
  const result: string[] = [];
  for (const base of list) {
    const normal = normalizePath(base);
    if (normal === null) continue;
    result.push(normal === "" ? "" : `${normal}/`);
  }
  return result;
}

export function findMovedReferences(text: string, move: Move, context: ReferenceContext): TextEdit[] {
  const edits: TextEdit[] = [];
  const masked = maskComments(text);
  for (const match of masked.matchAll(REFERENCE)) {
    const command = match[1] as Command;
    const raw = match[2] ?? "";
    const argument = raw.trim();
    if (argument === "" || argument.includes("\\") || argument.includes("#")) continue;
    const found = resolve(command, argument, context);
    if (!found || !isInside(found.path, move.from) || move.from === "") continue;
    const moved = mapMovedPath(found.path, move.from, move.to)!;
    const under = found.base === "" || moved.startsWith(found.base);
    let replacement = relativePath(under ? found.base : context.rootDir, moved);
    if (!found.ownExtension && supplies(command, moved)) replacement = withoutExtension(replacement);
    if (replacement === argument) continue;
    const start = match.index! + match[0].length - 1 - raw.length + (raw.length - raw.trimStart().length);
    edits.push({ from: start, to: start + argument.length, insert: replacement });
  }
  return edits;
}

function resolve(command: Command, argument: string, context: ReferenceContext) {
  for (const base of bases(command, context)) {
    for (const [candidate, ownExtension] of candidates(command, argument)) {
      const path = normalizePath(base + candidate);
      if (path !== null && path !== "" && context.exists(path)) return { path, base, ownExtension };
    }
  }
  return null;
}

// The project files that the text's \input, \include and \subfile commands name.
export function includeTargets(text: string, context: ReferenceContext): string[] {
  const targets: string[] = [];
  for (const match of maskComments(text).matchAll(REFERENCE)) {
    const command = match[1] as Command;
    if (FIGURE_COMMANDS.has(command)) continue;
    const argument = (match[2] ?? "").trim();
    if (argument === "" || argument.includes("\\") || argument.includes("#")) continue;
    const found = resolve(command, argument, context);
    if (found) targets.push(found.path);
  }
  return targets;
}

export function countMovedReferences(files: readonly [string, string][], move: Move, context: ReferenceContext) {
  const counts: { path: string; count: number }[] = [];
  for (const [path, text] of files) {
    const count = findMovedReferences(text, move, context).length;
    if (count > 0) counts.push({ path, count });
  }
  return counts;
}

export function movedReferencesSummary(counts: readonly { path: string; count: number }[], oldPath: string): string {
  const total = counts.reduce((sum, entry) => sum + entry.count, 0);
  const place = counts.length === 1 && counts[0] ? counts[0].path : `${counts.length.toLocaleString("en-US")} files`;
  const amount = total === 1 ? "1 reference" : `${total.toLocaleString("en-US")} references`;
  return `${amount} in ${place} ${total === 1 ? "uses" : "use"} the old path of ${lastComponent(oldPath)}.`;
}

export function touchesRoot(move: Move, root: string | null): boolean {
  return root !== null && isInside(root, move.from) && move.from !== "";
}

// Applies edits (which don't overlap) to a text.
export function applyEdits(text: string, edits: readonly TextEdit[]): string {
  let out = text;
  for (const edit of [...edits].sort((a, b) => b.from - a.from)) out = out.slice(0, edit.from) + edit.insert + out.slice(edit.to);
  return out;
}
