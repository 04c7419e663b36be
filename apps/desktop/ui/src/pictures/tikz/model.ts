// The canvas's model of one tikzpicture: the supported subset of TikZ read into nodes, edges and
// statements with the exact spans they came from, so that edits become minimal text changes.
import { findClose, findSemicolon, lineOf, lineStarts, skipSpace, splitOptions } from "./scan";

export interface Span {
  from: number;
  to: number;
}

export interface TikzNode {
  id: string;
  name: string | null;
  kind: "node" | "coordinate";
  statement: number;
  x: number | null;
  y: number | null;
  at: Span | null;
  insertAt: number;
  nameInsert: number;
  text: string;
  textSpan: Span | null;
  options: Span | null;
  movable: boolean;
  line: number;
}

export interface PathPoint {
  // A node reference's name (without its anchor), or null for a number pair.
  name: string | null;
  x: number | null;
  y: number | null;
  span: Span;
  before: number;
}

export type Connector = "--" | "-|" | "|-" | "to" | "edge";

export interface EdgeLabel {
  text: string;
  span: Span;
  textSpan: Span;
}

export interface TikzEdge {
  id: string;
  statement: number;
  index: number;
  from: PathPoint;
  to: PathPoint;
  connector: Connector;
  options: Span | null;
  label: EdgeLabel | null;
  labelInsert: number;
  op: Span;
  line: number;
}

export type StatementCommand = "node" | "coordinate" | "draw" | "path" | "tikzset" | "tikzstyle";

export interface TikzStatement {
  from: number;
  to: number;
  command: StatementCommand;
  options: Span | null;
  optionsInsert: number;
  parts: PathPoint[];
  ops: (Span | null)[];
}

export interface TikzModel {
  source: string;
  bodyFrom: number;
  bodyTo: number;
  nodes: TikzNode[];
  edges: TikzEdge[];
  statements: TikzStatement[];
  editable: boolean;
  reason: string | null;
}

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

const numberText = "-?(?:\\d+(?:\\.\\d*)?|\\.\\d+)";
const numberPair = new RegExp(`^\\s*(${numberText})\\s*,\\s*(${numberText})\\s*$`);
const nodeReference = /^([A-Za-z0-9_\- ]*[A-Za-z0-9_-])(?:\.(?:[A-Za-z ]+|\d+))?$/;
const nodeName = /^[A-Za-z0-9_\- ]+$/;
const relativeOption = /^(?:above|below|left|right)(?:\s+(?:left|right))?\s*(?:=.*\bof\b|\s*\bof\s*=)/;

export function hasRelativePlacement(options: string): boolean {
  return splitOptions(options).some((item) => relativeOption.test(item.text));
}

export function formatNumber(value: number): string {
  const rounded = Math.round(value * 100) / 100;
  return Object.is(rounded, -0) || rounded === 0 ? "0" : String(rounded);
}

export function formatPoint(x: number, y: number): string {
  return `(${formatNumber(x)},${formatNumber(y)})`;
}

export function applyChanges(text: string, changes: readonly TextChange[]): string {
  const ordered = [...changes].sort((a, b) => b.from - a.from || b.to - a.to);
  let result = text;
  for (const change of ordered) result = result.slice(0, change.from) + change.insert + result.slice(change.to);
  return result;
}

class Failure {
  constructor(readonly at: number, readonly what: string) {}
}

const letters = (text: string, at: number): string => /^[A-Za-z]*/.exec(text.slice(at))![0];

// What a failure names at an offset: the word there, else the next two characters.
const wordAt = (text: string, at: number): string => letters(text, at) || text.slice(at, at + 2);

function lastIndexOfEnd(source: string): number {
  const pattern = /\\end\s*\{tikzpicture\}/g;
  let last = -1;
  for (let match = pattern.exec(source); match; match = pattern.exec(source)) last = match.index;
  return last;
}

export function parseTikz(source: string): TikzModel {
  const model: TikzModel = { source, bodyFrom: 0, bodyTo: 0, nodes: [], edges: [], statements: [], editable: false, reason: null };
  const begin = /\\begin\s*\{tikzpicture\}/.exec(source);
  const end = lastIndexOfEnd(source);
  if (!begin || end < 0 || end < begin.index) {
    model.reason = "the picture isn't closed";
    return model;
  }
  let body = begin.index + begin[0].length;
  const afterBegin = skipSpace(source, body, end);
  if (source[afterBegin] === "[") {
    const close = findClose(source, afterBegin, end);
    if (close < 0) {
      model.reason = "the picture options aren't closed";
      return model;
    }
    body = close + 1;
  }
  model.bodyFrom = body;
  model.bodyTo = end;
  const starts = lineStarts(source);
  const edges: TikzEdge[] = [];
  let generated = 0;
  try {
    let at = skipSpace(source, body, end);
    while (at < end) {
      if (source[at] !== "\\") throw new Failure(at, "text outside a command");
      const command = letters(source, at + 1);
      const nameEnd = at + 1 + command.length;
      const index = model.statements.length;
      if (command === "tikzset" || command === "tikzstyle") {
        let next = skipSpace(source, nameEnd, end);
        const close = source[next] === "{" ? findClose(source, next, end) : -1;
        if (close < 0) throw new Failure(next, `\\${command} without a style`);
        next = skipSpace(source, close + 1, end);
        if (command === "tikzstyle") {
          if (source[next] === "=") next = skipSpace(source, next + 1, end);
          const options = source[next] === "[" ? findClose(source, next, end) : -1;
          if (options < 0) throw new Failure(next, "\\tikzstyle without options");
          next = skipSpace(source, options + 1, end);
        }
        const to = source[next] === ";" ? next + 1 : next;
        model.statements.push({ from: at, to, command, options: null, optionsInsert: nameEnd, parts: [], ops: [] });
        at = skipSpace(source, to, end);
        continue;
      }
      if (command !== "node" && command !== "coordinate" && command !== "draw" && command !== "path") {
        throw new Failure(at, command ? `\\${command}` : "an unsupported command");
      }
      const semi = findSemicolon(source, nameEnd, end);
      if (semi < 0) throw new Failure(at, `\\${command} without a closing semicolon`);
      const statement: TikzStatement = { from: at, to: semi + 1, command, options: null, optionsInsert: nameEnd, parts: [], ops: [] };
      model.statements.push(statement);
      if (command === "node" || command === "coordinate") {
        readNode(statement, index, nameEnd, semi);
      } else {
        readPath(statement, index, nameEnd, semi);
      }
      at = skipSpace(source, semi + 1, end);
    }
  } catch (error) {
    if (!(error instanceof Failure)) throw error;
    model.reason = `line ${lineOf(starts, error.at)} uses ${error.what}`;
    return model;
  }
  const ids = new Set(model.nodes.map((node) => node.id));
  for (const edge of edges) {
    for (const point of [edge.from, edge.to]) {
      if (point.name !== null && !ids.has(point.name)) {
        model.reason = `line ${lineOf(starts, point.span.from)} refers to ${point.name}, which isn't a node in this picture`;
        return model;
      }
    }
  }
  model.edges = edges;
  model.editable = true;
  return model;

  function readNode(statement: TikzStatement, index: number, from: number, semi: number): void {
    const kind = statement.command as "node" | "coordinate";
    let options: Span | null = null;
    let name: string | null = null;
    let atSpan: Span | null = null;
    let text: Span | null = null;
    let at = from;
    for (;;) {
      at = skipSpace(source, at, semi);
      if (at >= semi) break;
      const c = source[at]!;
      if (text) throw new Failure(at, "a path after a node");
      if (c === "[" && !options) {
        const close = findClose(source, at, semi);
        if (close < 0) throw new Failure(at, `${wordAt(source, at)} in a ${kind}`);
        options = { from: at + 1, to: close };
        at = close + 1;
      } else if (c === "(" && name === null) {
        const close = findClose(source, at, semi);
        const raw = close < 0 ? "" : source.slice(at + 1, close);
        if (close < 0 || !nodeName.test(raw) || raw.trim() === "") throw new Failure(at, "an unusual node name");
        name = raw.trim();
        at = close + 1;
      } else if (letters(source, at) === "at" && !atSpan) {
        const open = skipSpace(source, at + 2, semi);
        const close = source[open] === "(" ? findClose(source, open, semi) : -1;
        if (close < 0) throw new Failure(at, "at without a coordinate");
        atSpan = { from: open, to: close + 1 };
        at = close + 1;
      } else if (c === "{" && kind === "node") {
        const close = findClose(source, at, semi);
        if (close < 0) throw new Failure(at, `${wordAt(source, at)} in a node`);
        text = { from: at + 1, to: close };
        at = close + 1;
      } else throw new Failure(at, `${wordAt(source, at)} in a ${kind}`);
    }
    if (kind === "node" && !text) throw new Failure(statement.from, "a node without text");
    let x: number | null = 0;
    let y: number | null = 0;
    if (atSpan) {
      const pair = numberPair.exec(source.slice(atSpan.from + 1, atSpan.to - 1));
      x = pair ? Number(pair[1]) : null;
      y = pair ? Number(pair[2]) : null;
    }
    statement.options = options;
    model.nodes.push({
      id: name ?? `vask-n${++generated}`,
      name,
      kind,
      statement: index,
      x,
      y,
      at: atSpan,
      insertAt: text ? text.from - 1 : semi,
      nameInsert: statement.optionsInsert,
      text: text ? source.slice(text.from, text.to) : "",
      textSpan: text,
      options,
      movable: x !== null && !(options && hasRelativePlacement(source.slice(options.from, options.to))),
      line: lineOf(starts, statement.from),
    });
  }

  function readPath(statement: TikzStatement, index: number, from: number, semi: number): void {
    let at = skipSpace(source, from, semi);
    if (source[at] === "[") {
      const close = findClose(source, at, semi);
      if (close < 0) throw new Failure(at, wordAt(source, at));
      statement.options = { from: at + 1, to: close };
      at = close + 1;
    }
    let current: PathPoint | null = null;
    let pending: { connector: Connector; from: number; options: Span | null; label: EdgeLabel | null; labelInsert: number } | null = null;
    let edgeIndex = 0;
    for (;;) {
      at = skipSpace(source, at, semi);
      if (at >= semi) break;
      const c = source[at]!;
      const two = source.slice(at, at + 2);
      const word = letters(source, at);
      if (c === "(") {
        const close = findClose(source, at, semi);
        const inner = close < 0 ? source.slice(at + 1, semi) : source.slice(at + 1, close);
        if (close < 0) throw new Failure(at, `the coordinate (${inner}`);
        const pair = numberPair.exec(inner);
        const reference = pair ? null : nodeReference.exec(inner);
        if (!pair && !reference) throw new Failure(at, `the coordinate (${inner})`);
        const point: PathPoint = {
          name: reference ? reference[1]!.trim() : null,
          x: pair ? Number(pair[1]) : null,
          y: pair ? Number(pair[2]) : null,
          span: { from: at, to: close + 1 },
          before: pending ? pending.from : at,
        };
        statement.parts.push(point);
        if (statement.parts.length > 1) statement.ops.push(pending ? { from: pending.from, to: at } : null);
        if (pending && current) {
          edges.push({
            id: `e${index}.${edgeIndex}`,
            statement: index,
            index: edgeIndex++,
            from: current,
            to: point,
            connector: pending.connector,
            options: pending.options,
            label: pending.label,
            labelInsert: pending.labelInsert,
            op: { from: pending.from, to: at },
            line: lineOf(starts, pending.from),
          });
          if (pending.connector !== "edge") current = point;
        } else current = point;
        pending = null;
        at = close + 1;
      } else if (two === "--" || two === "-|" || two === "|-" || word === "to" || word === "edge") {
        const connector = (word === "to" || word === "edge" ? word : two) as Connector;
        if (!current || pending) throw new Failure(at, connector);
        const after = at + connector.length;
        let next = after;
        let options: Span | null = null;
        if (connector === "to" || connector === "edge") {
          const open = skipSpace(source, after, semi);
          if (source[open] === "[") {
            const close = findClose(source, open, semi);
            if (close < 0) throw new Failure(open, wordAt(source, open));
            options = { from: open + 1, to: close };
            next = close + 1;
          }
        }
        pending = { connector, from: at, options, label: null, labelInsert: next };
        at = next;
      } else if (word === "node") {
        if (!pending || pending.label) throw new Failure(at, "a node inside a path");
        let next = skipSpace(source, at + 4, semi);
        if (source[next] === "[") {
          const close = findClose(source, next, semi);
          if (close < 0) throw new Failure(next, wordAt(source, next));
          next = skipSpace(source, close + 1, semi);
        }
        const close = source[next] === "{" ? findClose(source, next, semi) : -1;
        if (close < 0) throw new Failure(at, "a label without text");
        pending.label = { text: source.slice(next + 1, close), span: { from: at, to: close + 1 }, textSpan: { from: next + 1, to: close } };
        at = close + 1;
      } else throw new Failure(at, wordAt(source, at));
    }
    if (pending) throw new Failure(pending.from, `${pending.connector} without an end point`);
  }
}

// The text sent to the renderer: generated ids written into the source so TeX knows them, and
// the report of every node's place at the end of the body.
export function reportSource(model: TikzModel): string {
  const changes: TextChange[] = model.nodes.filter((node) => node.name === null).map((node) => ({ from: node.nameInsert, to: node.nameInsert, insert: ` (${node.id})` }));
  const ids = model.nodes.map((node) => node.id).filter((id) => /^[A-Za-z0-9_\- ]+$/.test(id));
  changes.push({ from: model.bodyTo, to: model.bodyTo, insert: `\\vaskreport{${ids.join(",")}}` });
  return applyChanges(model.source, changes);
}
