// Moving a section out into a file of its own, and putting an included file's text back in
// place of its include command.
import { parentFolder } from "../tree/paths";
import { resolveInclude } from "./documentOutline";
import { parseOutline, withoutComment, type OutlineHeading, type OutlineInclude } from "./outline";
import { plainTitle } from "./plainTitle";

export interface SectionRange {
  heading: OutlineHeading;
  from: number;
  to: number;
  startLine: number;
  endLine: number;
}

export function sectionAt(text: string, line: number): SectionRange | null {
  const outline = parseOutline(text);
  const lines = text.split("\n");
  const heading = [...outline.headings].reverse().find((entry) => entry.line <= line);
  if (!heading) return null;
  const next = outline.headings.find((entry) => entry.line > heading.line && entry.level <= heading.level)?.line;
  const stop = outline.stops.find((entry) => entry > heading.line);
  const bounds = [next, stop].filter((entry): entry is number => entry !== undefined);
  const toEnd = bounds.length === 0;
  // The first line after the section.
  const after = toEnd ? lines.length + 1 : Math.min(...bounds);
  if (line >= after) return null;
  let endLine = after - 1;
  const blank = (n: number) => (lines[n - 1] ?? "").trim() === "";
  const commentOnly = (n: number) => !blank(n) && withoutComment(lines[n - 1] ?? "").trim() === "";
  while (endLine > heading.line && (blank(endLine) || (!toEnd && commentOnly(endLine)))) endLine--;
  const from = outline.lineStarts[heading.line - 1] as number;
  const to = (outline.lineStarts[endLine - 1] as number) + (lines[endLine - 1] ?? "").length;
  return { heading, from, to, startLine: heading.line, endLine };
}

const LETTERS: Record<string, string> = { ß: "ss", æ: "ae", ø: "o", œ: "oe", ł: "l", đ: "d", þ: "th", ı: "i" };
export const SLUG_LIMIT = 48;

export function titleSlug(title: string, fallback: string): string {
  let text = plainTitle(title);
  text = text.replace(/[ßæøœłđþıÆØŒŁĐÞ]/g, (ch) => {
    const lower = ch.toLowerCase();
    return LETTERS[lower] ?? LETTERS[ch] ?? ch;
  });
  text = text.replace(/ẞ/g, "ss").normalize("NFKD").replace(/\p{M}/gu, "").toLowerCase();
  text = text.replace(/&/g, " and ").replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  if (text === "") return fallback;
  if (text.length > SLUG_LIMIT) {
    text = text.slice(0, SLUG_LIMIT);
    const dash = text.lastIndexOf("-");
    if (dash >= 17) text = text.slice(0, dash);
  }
  return text;
}

export interface MovePlan {
  path: string;
  reference: string;
  command: "input" | "include";
  content: string;
  heading: OutlineHeading;
  from: number;
  to: number;
  insert: string;
  line: number;
}

export function planMoveSection(text: string, line: number, context: { root: string | null; source: string; existing: readonly string[] }): MovePlan | null {
  const section = sectionAt(text, line);
  if (!section) return null;
  const { heading } = section;
  const big = heading.command === "part" || heading.command === "chapter";
  const base = parentFolder(context.root ?? context.source);
  const folder = `${base ? `${base}/` : ""}${big ? "chapters/" : "sections/"}`;
  const slug = titleSlug(heading.title, big ? "chapter" : "section");
  const taken = new Set(context.existing.map((path) => path.toLowerCase()));
  let path = `${folder}${slug}.tex`;
  for (let n = 2; taken.has(path.toLowerCase()); n++) path = `${folder}${slug}-${n}.tex`;
  const rootFolder = parentFolder(context.root ?? context.source);
  const relative = rootFolder && path.startsWith(`${rootFolder}/`) ? path.slice(rootFolder.length + 1) : path;
  const reference = relative.replace(/\.tex$/, "");
  const command = heading.command === "chapter" && context.source === context.root ? "include" : "input";
  return {
    path,
    reference,
    command,
    content: `${text.slice(section.from, section.to)}\n`,
    heading,
    from: section.from,
    to: section.to,
    insert: `\\${command}{${reference}}`,
    line: heading.line,
  };
}

export interface InlinePlan {
  site: OutlineInclude;
  path: string;
  from: number;
  to: number;
}

export function planInline(text: string, line: number, root: string): InlinePlan | null {
  const outline = parseOutline(text);
  const site = outline.includes.find((entry) => entry.line === line);
  if (!site) return null;
  const path = resolveInclude(site.target, root);
  if (path === null) return null;
  const raw = text.split("\n")[line - 1] ?? "";
  const start = outline.lineStarts[line - 1] as number;
  const whole = !raw.includes("%") && withoutComment(raw).trim() === text.slice(site.from, site.to);
  return whole ? { site, path, from: start, to: start + raw.length } : { site, path, from: site.from, to: site.to };
}

export function includedText(text: string, command: OutlineInclude["command"]): string {
  let body = text;
  if (command === "subfile") {
    const begin = body.indexOf("\\begin{document}");
    const end = begin < 0 ? -1 : body.indexOf("\\end{document}", begin);
    if (begin >= 0 && end >= 0) {
      const inner = body.slice(begin + "\\begin{document}".length, end);
      body = inner.replace(/^[ \t]*\r?\n?/, "").replace(/\r?\n[ \t]*$/, "");
    }
  }
  return body.replace(/\r?\n$/, "");
}

export function countIncludes(files: readonly (readonly [string, string])[], root: string, path: string): number {
  let count = 0;
  for (const [, text] of files) {
    for (const include of parseOutline(text).includes) if (resolveInclude(include.target, root) === path) count++;
  }
  return count;
}
