// Field values of block widgets (environment name, label, caption, placement, picture file and
// width) turned into the smallest text changes, leaving the rest as the writer wrote it.
import { applyTextEdits } from "../find/search";
import { argumentLatex } from "../tables/ops";
import type { Block } from "./types";

export { applyTextEdits };

export interface FieldChange {
  from: number;
  to: number;
  insert: string;
}

function lineStart(text: string, at: number): number {
  return text.lastIndexOf("\n", at - 1) + 1;
}

function lineEnd(text: string, at: number): number {
  const end = text.indexOf("\n", at);
  return end < 0 ? text.length : end;
}

function indentAt(text: string, at: number): string {
  const start = lineStart(text, at);
  return /^[ \t]*/.exec(text.slice(start))![0];
}

function bodyIndent(text: string, block: Block): string {
  const begin = indentAt(text, block.from);
  if (block.bodyFrom >= 0) {
    const body = indentAt(text, block.bodyFrom);
    if (body.length > begin.length) return body;
  }
  return `${begin}  `;
}

const escape = (name: string) => name.replace(/\*/g, "\\*");

function nameSpan(text: string, from: number, to: number, command: "begin" | "end", name: string): { from: number; to: number } | null {
  const pattern = new RegExp(`\\\\${command}\\s*\\{${escape(name)}\\}`);
  const match = pattern.exec(text.slice(from, to));
  if (!match) return null;
  const at = from + match.index + match[0].length - 1 - name.length;
  return { from: at, to: at + name.length };
}

function appendLineAfter(text: string, at: number, line: string): FieldChange {
  const end = lineEnd(text, at);
  return { from: end, to: end, insert: `\n${line}` };
}

// Removes the command whose value span is given: whole lines when nothing else stands on them.
function removeCommand(text: string, command: "label" | "caption", value: { from: number; to: number }): FieldChange {
  const start = text.lastIndexOf(`\\${command}`, value.from);
  const end = value.to + 1;
  const first = lineStart(text, start);
  const last = lineEnd(text, end);
  if (text.slice(first, start).trim() === "" && text.slice(end, last).trim() === "") {
    return { from: first, to: Math.min(text.length, last + 1), insert: "" };
  }
  let from = start;
  while (from > first && (text[from - 1] === " " || text[from - 1] === "\t")) from--;
  return { from, to: end, insert: "" };
}

export function renameEnvironment(text: string, block: Block, name: string): FieldChange[] {
  if (name === block.name) return [];
  if (block.name === "\\[" || block.name === "$$") {
    const open = text.indexOf(block.name, block.from);
    const closer = block.name === "\\[" ? "\\]" : "$$";
    const close = text.indexOf(closer, block.endFrom);
    if (open < 0 || open >= block.beginTo || close < 0 || close + closer.length > block.to) return [];
    return [
      { from: open, to: open + block.name.length, insert: `\\begin{${name}}` },
      { from: close, to: close + closer.length, insert: `\\end{${name}}` },
    ];
  }
  const begin = nameSpan(text, block.from, block.beginTo, "begin", block.name);
  const end = nameSpan(text, block.endFrom, block.to, "end", block.name);
  if (!begin || !end) return [];
  return [
    { ...begin, insert: name },
    { ...end, insert: name },
  ];
}

export function setBlockLabel(text: string, block: Block, value: string): FieldChange[] {
  const label = value.trim();
  if (block.label) {
    if (label === block.label.text) return [];
    if (label) return [{ from: block.label.from, to: block.label.to, insert: label }];
    return [removeCommand(text, "label", block.label)];
  }
  if (!label) return [];
  const line = `${bodyIndent(text, block)}\\label{${label}}`;
  const floatLike = block.family === "figure" || block.family === "table";
  if (floatLike && block.caption) return [appendLineAfter(text, block.caption.to, line)];
  if (block.family === "figure" && block.graphic) return [appendLineAfter(text, block.graphic.file.to, line)];
  return [appendLineAfter(text, block.from, line)];
}

// A bracket argument also ends at a bare `]`: one typed is kept inside braces.
function optionLatex(value: string): string {
  return argumentLatex(value).replace(/(^|[^\\])\]/g, "$1{]}");
}

export function setBlockOption(text: string, block: Block, value: string): FieldChange[] {
  const option = optionLatex(value);
  if (block.option) {
    if (option === block.option.text) return [];
    if (option) return [{ from: block.option.from, to: block.option.to, insert: option }];
    return [{ from: block.option.from - 1, to: block.option.to + 1, insert: "" }];
  }
  if (!option) return [];
  const span = nameSpan(text, block.from, block.beginTo, "begin", block.name);
  if (!span) return [];
  return [{ from: span.to + 1, to: span.to + 1, insert: `[${option}]` }];
}

export function setBlockCaption(text: string, block: Block, value: string): FieldChange[] {
  const caption = argumentLatex(value);
  if (block.caption) {
    if (caption === block.caption.text) return [];
    if (caption) return [{ from: block.caption.from, to: block.caption.to, insert: caption }];
    return [removeCommand(text, "caption", block.caption)];
  }
  if (!caption) return [];
  const line = `${bodyIndent(text, block)}\\caption{${caption}}`;
  if (block.family === "figure" && block.graphic) return [appendLineAfter(text, block.graphic.file.to, line)];
  if (block.label) {
    const start = lineStart(text, block.label.from);
    return [{ from: start, to: start, insert: `${line}\n` }];
  }
  if (block.family === "table") {
    const pattern = /^[^\S\n]*\\centering[^\S\n]*$/m;
    const body = text.slice(block.beginTo + 1);
    const match = pattern.exec(body);
    if (match && block.beginTo + 1 + match.index < block.headTo + 1) {
      return [appendLineAfter(text, block.beginTo + 1 + match.index, line)];
    }
    return [appendLineAfter(text, block.from, line)];
  }
  return [{ from: block.endFrom, to: block.endFrom, insert: `${line}\n` }];
}

export function setGraphicFile(block: Block, value: string): FieldChange[] {
  const file = value.trim();
  if (!block.graphic || !file || file === block.graphic.file.text) return [];
  return [{ from: block.graphic.file.from, to: block.graphic.file.to, insert: file }];
}

const widthPattern = /(^|,)\s*width\s*=\s*([^,]*)/;

export function graphicWidth(block: Block): string | null {
  const options = block.graphic?.options;
  if (!options) return null;
  const match = widthPattern.exec(options.text);
  return match ? match[2]!.trim() : null;
}

export function setGraphicWidth(block: Block, value: string): FieldChange[] {
  const graphic = block.graphic;
  if (!graphic) return [];
  const options = graphic.options;
  if (!options) {
    if (!value) return [];
    const at = graphic.command + 16;
    return [{ from: at, to: at, insert: `[width=${value}]` }];
  }
  const match = widthPattern.exec(options.text);
  if (match) {
    const entryStart = match.index + match[1]!.length;
    const entryEnd = match.index + match[0].length;
    if (value) {
      const lead = /^\s*/.exec(options.text.slice(entryStart))![0];
      return [{ from: options.from + entryStart + lead.length, to: options.from + entryEnd, insert: `width=${value}` }];
    }
    const rest = (options.text.slice(0, match.index) + options.text.slice(entryEnd)).replace(/^,\s*/, "");
    if (rest.trim() === "") return [{ from: options.from - 1, to: options.to + 1, insert: "" }];
    return [{ from: options.from, to: options.to, insert: rest }];
  }
  if (!value) return [];
  const blank = options.text.trim() === "";
  return [{ from: options.from, to: options.from, insert: `width=${value}${blank ? "" : ", "}` }];
}

export function isBodyEmpty(text: string, block: Block): boolean {
  if (block.bodyFrom < 0) return true;
  return text.slice(block.bodyFrom, block.bodyTo).trim() === "";
}
