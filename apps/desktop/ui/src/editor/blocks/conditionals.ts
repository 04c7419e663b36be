// Groups switched by a TeX conditional on a macro's value (\ifcase, \ifnum, \ifthenelse),
// recognised line by line, and the choices made on them.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { Tree } from "@lezer/common";
import { environmentName, isSpace, strippedLine, stripLineComment } from "./lines";
import { lineBeforeComment } from "./scan";
import { EnclosingWalker, nodesAround } from "./treeNodes";
import { emptyBlock, type Block, type Branch } from "./types";
import { parseBudget } from "../core/parseBudget";

const closedScopes = new Set([
  "tabular", "tabular*", "tabularx", "tabulary", "longtable", "tikzpicture", "equation", "equation*",
  "align", "align*", "gather", "gather*", "multline", "multline*", "array", "matrix", "pmatrix",
  "bmatrix", "cases",
]);

export function fullTree(state: EditorState): Tree {
  return ensureSyntaxTree(state, state.doc.length, parseBudget(200)) ?? syntaxTree(state);
}

// The position of the innermost environment around the position, -1 at top level, null where
// a conditional can't stand (verbatim, math, comments, tables, pictures, equations).
// `scopes` keeps whether each environment met, by its start, is a closed scope.
export function lineScope(
  text: string,
  tree: Tree,
  position: number,
  walker = new EnclosingWalker(tree),
  scopes = new Map<number, boolean>(),
): number | null {
  let scope = -1;
  let closed = false;
  const check = (name: string, from: number, to: number) => {
    if (name === "VerbatimEnvironment" || name === "DisplayMath" || name === "InlineMath" || name === "Comment") {
      if (from < position || name !== "Comment" || position < to) closed = true;
    } else if (name === "Environment") {
      let shut = scopes.get(from);
      if (shut === undefined) {
        shut = closedScopes.has(environmentName(text, from) ?? "");
        scopes.set(from, shut);
      }
      if (shut) closed = true;
      // Outermost first: the last one seen is the innermost.
      else scope = from;
    }
  };
  if (!walker.each(position, (type, from, to) => closed || check(type.name, from, to))) {
    scope = -1;
    closed = false;
    for (const node of nodesAround(tree, position)) check(node.name, node.from, node.to);
  }
  return closed ? null : scope;
}

// Whether each line of [from, to) holds only blanks and perhaps a comment: what stripLineComment
// leaves of it is empty.
function blankLines(text: string, from: number, to: number): boolean {
  let comment = false;
  for (let i = from; i < to; i++) {
    const code = text.charCodeAt(i);
    if (code === 10) comment = false;
    else if (comment || isSpace(code)) continue;
    else if (code === 37) comment = true;
    else return false;
  }
  return true;
}

interface Group {
  foreign: boolean;
  kind: "ifcase" | "ifnum" | "ifthenelse";
  header: { from: number; to: number };
  args: string[];
  branches: Branch[];
  current: { keyword: number; keywordTo: number; case: number | "else" } | null;
  scope: number | null;
  valid: boolean;
  braces: number;
}

const headerCase = /^\\ifcase\s*\\([A-Za-z@]+)\s*(?:\\relax)?$/;
const headerNum = /^\\ifnum\s*\\([A-Za-z@]+)\s*([=<>])\s*(-?\d+)\s*(?:\\relax)?$/;
const headerThen = /^\\ifthenelse\s*\{\s*\\equal\s*\{\s*([^{}]*?)\s*\}\s*\{\s*([^{}]*?)\s*\}\s*\}\s*\{$/;

function netBraces(line: string): number {
  let count = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === "\\") i++;
    else if (c === "{") count++;
    else if (c === "}") count--;
  }
  return count;
}

// `text` is the document as one string, when the caller has it already. With `limit`, the
// groups opening after it are left out (a build that stops there). The scan starts at `from`,
// a line start outside every group, and adds to `quiet` the line starts it meets outside every
// group: a later scan may start at one before its text changed.
export function conditionalBlocks(state: EditorState, text = state.doc.toString(), tree: Tree = fullTree(state), limit = Infinity, from = 0, quiet: number[] = []): Block[] {
  if (!/\\if(?:case|num|thenelse)(?![A-Za-z@])/.test(text)) return [];
  const walker = new EnclosingWalker(tree);
  const scopes = new Map<number, boolean>();
  const blocks: Block[] = [];
  const stack: Group[] = [];
  // The scope where the line's first word stands.
  const scopeOf = (from: number, to: number) => {
    let first = from;
    while (first < to && isSpace(text.charCodeAt(first))) first++;
    return lineScope(text, tree, first, walker, scopes);
  };

  // A branch's body: the lines between its keyword line and the next keyword line.
  const closeBranch = (group: Group, lineFrom: number) => {
    const current = group.current;
    if (!current) return;
    let from = -1;
    let to = -1;
    let blank = true;
    if (lineFrom > current.keywordTo + 1) {
      from = current.keywordTo + 1;
      to = lineFrom - 1;
      blank = blankLines(text, from, to);
    }
    group.branches.push({ keyword: current.keyword, keywordTo: current.keywordTo, from, to, case: current.case, blank });
    group.current = null;
  };

  const closeGroup = (group: Group, closing: { from: number; to: number }) => {
    if (stack[stack.length - 1] === group) stack.pop();
    // The closing line must not follow the header line directly.
    if (!group.valid || closing.from <= group.header.to + 1 || group.branches.length === 0) return;
    const block = emptyBlock("conditional", group.kind, group.kind, group.header.from, closing.to);
    block.beginTo = block.headTo = group.header.to;
    block.endFrom = block.footFrom = closing.from;
    block.bodyFrom = group.header.to + 1;
    block.bodyTo = closing.from - 1;
    block.args = group.args;
    block.branches = group.branches;
    blocks.push(block);
  };

  const top = (): Group | null => {
    const entry = stack[stack.length - 1];
    return entry && !entry.foreign ? entry : null;
  };

  const openGroup = (line: { from: number; to: number }, kind: Group["kind"], args: string[]) => {
    const scope = scopeOf(line.from, line.to);
    stack.push({
      foreign: false,
      kind,
      header: line,
      args,
      branches: [],
      current: { keyword: line.from, keywordTo: line.to, case: 0 },
      scope,
      valid: scope !== null,
      braces: 0,
    });
  };

  let lineFrom = from;
  while (lineFrom <= text.length) {
    // Past the limit only the groups opened before it matter.
    if (lineFrom > limit && stack.every((entry) => entry.foreign)) break;
    // Outside every group only a line with an \if can matter: go straight to the next one.
    if (stack.length === 0) {
      const next = text.indexOf("\\if", lineFrom);
      if (next < 0 || next > limit) break;
      lineFrom = text.lastIndexOf("\n", next - 1) + 1;
      quiet.push(lineFrom);
    }
    const newline = text.indexOf("\n", lineFrom);
    const lineTo = newline < 0 ? text.length : newline;
    const line = { from: lineFrom, to: lineTo };
    const stripped = strippedLine(text, lineFrom, lineTo);
    lineFrom = lineTo + 1;
    if (stripped === "") continue;
    const span = line;
    // Every header starts with \if.
    const header = stripped.startsWith("\\if");
    let match = header ? headerCase.exec(stripped) : null;
    if (match) {
      openGroup(line, "ifcase", [match[1]!]);
      continue;
    }
    match = header ? headerNum.exec(stripped) : null;
    if (match) {
      openGroup(line, "ifnum", [match[1]!, match[2]!, match[3]!]);
      continue;
    }
    match = header ? headerThen.exec(stripped) : null;
    if (match) {
      const a = /^\\([A-Za-z@]+)$/.exec(match[1]!);
      const b = /^\\([A-Za-z@]+)$/.exec(match[2]!);
      if (a || b) {
        openGroup(line, "ifthenelse", a ? [a[1]!, "=", match[2]!] : [b![1]!, "=", match[1]!]);
        continue;
      }
    }
    const group = top();
    if (group && group.kind === "ifthenelse" && group.braces === 0) {
      if (stripped.startsWith("}") && /^\}\s*\{$/.test(stripped) && group.current?.case === 0) {
        if (scopeOf(line.from, line.to) !== group.scope) group.valid = false;
        closeBranch(group, line.from);
        group.current = { keyword: line.from, keywordTo: line.to, case: "else" };
        continue;
      }
      if (stripped === "}") {
        if (scopeOf(line.from, line.to) !== group.scope) group.valid = false;
        closeBranch(group, line.from);
        closeGroup(group, span);
        continue;
      }
    }
    if (group && group.kind === "ifthenelse") {
      group.braces += netBraces(stripped);
      if (group.braces < 0) {
        stack.pop();
        continue;
      }
    }
    if (group && group.kind !== "ifthenelse" && (stripped === "\\or" || stripped === "\\else" || stripped === "\\fi" || (stripped.startsWith("\\else") && /^\\else\s*\\fi$/.test(stripped)))) {
      const scope = scopeOf(line.from, line.to);
      if (scope !== null) {
        if (scope !== group.scope) group.valid = false;
        if (stripped === "\\or") {
          const current = group.current;
          if (group.kind !== "ifcase" || !current || current.case === "else") group.valid = false;
          closeBranch(group, line.from);
          const next = typeof current?.case === "number" ? current.case + 1 : 0;
          group.current = { keyword: line.from, keywordTo: line.to, case: next };
        } else if (stripped === "\\else") {
          if (group.current?.case === "else") group.valid = false;
          closeBranch(group, line.from);
          group.current = { keyword: line.from, keywordTo: line.to, case: "else" };
        } else if (stripped === "\\fi") {
          closeBranch(group, line.from);
          closeGroup(group, span);
        } else {
          closeBranch(group, line.from);
          group.branches.push({ keyword: line.from, keywordTo: line.to, from: -1, to: -1, case: "else", blank: true });
          closeGroup(group, span);
        }
        continue;
      }
    }
    // A line without any of the words holds no token.
    const words = stripped.includes("\\if") || stripped.includes("\\fi") || stripped.includes("\\or") || stripped.includes("\\else");
    if (words && (stack.length > 0 || stripped.includes("\\if"))) {
      const tokens = [...stripped.matchAll(/\\(if[A-Za-z@]*|fi|or|else)(?![A-Za-z@])/g)];
      if (tokens.length === 0 || scopeOf(line.from, line.to) === null) continue;
      for (const token of tokens) {
        const word = token[1]!;
        if (word === "ifthenelse") continue;
        const entry = stack[stack.length - 1];
        if (word.startsWith("if")) {
          stack.push({ foreign: true } as Group);
        } else if (!entry) {
          continue;
        } else if (word === "fi") {
          if (!entry.foreign && entry.kind !== "ifthenelse") entry.valid = false;
          if (entry.foreign || entry.kind !== "ifthenelse") stack.pop();
        } else if (!entry.foreign && entry.kind !== "ifthenelse") {
          entry.valid = false;
        }
      }
    }
  }
  return blocks.sort((a, b) => a.from - b.from);
}

const integer = (value: string | null | undefined): number | null =>
  value !== null && value !== undefined && /^-?\d+$/.test(value.trim()) ? Number(value.trim()) : null;

export function activeBranch(block: Block, lookup: (name: string) => string | null | undefined): number | null {
  const value = lookup(block.args[0] ?? "");
  const elseIndex = block.branches.findIndex((branch) => branch.case === "else");
  if (block.name === "ifcase") {
    const n = integer(value);
    if (n === null) return null;
    const index = block.branches.findIndex((branch) => branch.case === n);
    return index >= 0 ? index : elseIndex;
  }
  if (block.name === "ifnum") {
    const n = integer(value);
    const compared = integer(block.args[2]);
    if (n === null || compared === null) return null;
    const operator = block.args[1];
    const holds = operator === "=" ? n === compared : operator === "<" ? n < compared : n > compared;
    return holds ? 0 : elseIndex;
  }
  if (value === null || value === undefined) return null;
  return value.trim() === (block.args[2] ?? "").trim() ? 0 : elseIndex;
}

export function branchLabel(block: Block, branch: Branch): string {
  if (block.name === "ifcase") return branch.case === "else" ? "Any other value" : `${block.args[0]} = ${branch.case}`;
  if (branch.case === "else") return "Otherwise";
  return `${block.args[0] ?? ""} ${block.args[1] || "="} ${block.args[2] ?? ""}`.trim();
}

export function branchValue(block: Block, branch: Branch): string | null {
  if (block.name === "ifcase") {
    if (branch.case !== "else") return String(branch.case);
    const cases = block.branches.map((b) => b.case).filter((c): c is number => typeof c === "number");
    return String(cases.length ? Math.max(...cases) + 1 : 0);
  }
  if (block.name === "ifnum") {
    const n = integer(block.args[2]);
    if (n === null) return null;
    const operator = block.args[1];
    if (branch.case !== "else") return String(operator === "<" ? n - 1 : operator === ">" ? n + 1 : n);
    return String(operator === "=" ? n + 1 : n);
  }
  return branch.case === "else" ? null : (block.args[2] ?? null);
}

export interface Segment {
  from: number;
  to: number;
  widget: "head" | "label" | null;
  branch: number;
}

export function conditionalSegments(
  block: Block,
  active: number | null,
  expanded: boolean,
): { segments: Segment[]; hidden: { from: number; to: number }[]; shown: { from: number; to: number }[] } {
  const segments: Segment[] = [];
  const hidden: { from: number; to: number }[] = [];
  const shown: { from: number; to: number }[] = [];
  block.branches.forEach((branch, i) => {
    if (i === 0) segments.push({ from: block.from, to: block.headTo, widget: "head", branch: 0 });
    else if (branch.keyword < block.footFrom) {
      segments.push({ from: branch.keyword, to: branch.keywordTo, widget: expanded ? "label" : null, branch: i });
    }
    if (branch.from < 0) return;
    const span = { from: branch.from, to: branch.to };
    if (branch.blank) segments.push({ ...span, widget: null, branch: i });
    else if (expanded || i === active) shown.push(span);
    else {
      segments.push({ ...span, widget: null, branch: i });
      hidden.push(span);
    }
  });
  segments.push({ from: block.footFrom, to: block.to, widget: null, branch: -1 });
  segments.sort((a, b) => a.from - b.from);
  const merged: Segment[] = [];
  for (const segment of segments) {
    const last = merged[merged.length - 1];
    if (last && last.widget === null && segment.widget === null && segment.from === last.to + 1) last.to = segment.to;
    else merged.push({ ...segment });
  }
  return { segments: merged, hidden, shown };
}

export function documentDefinition(text: string, name: string): { body: string; offset: number } | null {
  if (!/^[A-Za-z@]+$/.test(name)) return null;
  const patterns = [
    new RegExp(`\\\\(?:def|gdef|edef|xdef)\\s*\\\\${name}(?![A-Za-z@])\\s*\\{`, "g"),
    new RegExp(`\\\\(?:re)?newcommand\\*?\\s*(?:\\{\\s*\\\\${name}\\s*\\}|\\\\${name}(?![A-Za-z@]))\\s*\\{`, "g"),
  ];
  let first: { index: number; open: number } | null = null;
  for (const pattern of patterns) {
    for (const match of text.matchAll(pattern)) {
      const lineStart = text.lastIndexOf("\n", match.index!) + 1;
      const before = text.slice(lineStart, match.index!);
      if (lineBeforeComment(before) !== before) continue;
      if (!first || match.index! < first.index) first = { index: match.index!, open: match.index! + match[0].length - 1 };
      break;
    }
  }
  if (!first) return null;
  let depth = 0;
  for (let i = first.open; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return { body: text.slice(first.open + 1, i), offset: first.open + 1 };
  }
  return null;
}
