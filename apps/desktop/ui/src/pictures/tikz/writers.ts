// Canvas actions as minimal text changes to the tikzpicture's source.
import { formatPoint, hasRelativePlacement, type PathPoint, type TextChange, type TikzEdge, type TikzModel, type TikzNode, type TikzStatement } from "./model";
import { items, isArrowItem, isColourItem, type Arrow } from "./options";

const nodeById = (model: TikzModel, id: string) => model.nodes.find((node) => node.id === id) ?? null;
const edgeById = (model: TikzModel, id: string) => model.edges.find((edge) => edge.id === id) ?? null;

export function moveNode(model: TikzModel, id: string, x: number, y: number): TextChange[] {
  const node = nodeById(model, id);
  if (!node || !node.movable) return [];
  const point = formatPoint(x, y);
  if (node.at) {
    return model.source.slice(node.at.from, node.at.to) === point ? [] : [{ from: node.at.from, to: node.at.to, insert: point }];
  }
  const before = model.source[node.insertAt - 1] ?? "";
  const lead = /\s/.test(before) ? "" : " ";
  return [{ from: node.insertAt, to: node.insertAt, insert: `${lead}at ${point}${node.kind === "node" ? " " : ""}` }];
}

export function setNodeText(model: TikzModel, id: string, text: string): TextChange[] {
  const node = nodeById(model, id);
  if (!node?.textSpan || node.text === text) return [];
  return [{ ...node.textSpan, insert: text }];
}

export function setEdgeLabel(model: TikzModel, id: string, text: string): TextChange[] {
  const edge = edgeById(model, id);
  if (!edge) return [];
  if (text.trim() === "") {
    if (!edge.label) return [];
    const from = /\s/.test(model.source[edge.label.span.from - 1] ?? "") ? edge.label.span.from - 1 : edge.label.span.from;
    return [{ from, to: edge.label.span.to, insert: "" }];
  }
  if (edge.label) return edge.label.text === text ? [] : [{ ...edge.label.textSpan, insert: text }];
  return [{ from: edge.labelInsert, to: edge.labelInsert, insert: ` node[midway, above] {${text}}` }];
}

// Hands out "n<k>" names not used by the picture or earlier in the same action.
class Names {
  private readonly used: Set<string>;
  constructor(model: TikzModel) {
    this.used = new Set(model.nodes.flatMap((node) => [node.id, node.name ?? ""]));
  }
  fresh(): string {
    for (let k = 1; ; k++) {
      const name = `n${k}`;
      if (!this.used.has(name)) {
        this.used.add(name);
        return name;
      }
    }
  }
}

// The name to reference a node by, with the change that gives an unnamed node one.
function referenceName(node: TikzNode, names: Names, changes: TextChange[]): string {
  if (node.name !== null) return node.name;
  const name = names.fresh();
  changes.push({ from: node.nameInsert, to: node.nameInsert, insert: ` (${name})` });
  return name;
}

function insertLines(model: TikzModel, lines: string[]): TextChange {
  const last = model.statements[model.statements.length - 1];
  const source = model.source;
  const indent = last ? /^[ \t]*/.exec(source.slice(source.lastIndexOf("\n", last.from - 1) + 1))![0] : "  ";
  const lineStart = source.lastIndexOf("\n", model.bodyTo - 1) + 1;
  const body = lines.map((line) => `${indent}${line}\n`).join("");
  if (lineStart > model.bodyFrom && source.slice(lineStart, model.bodyTo).trim() === "") return { from: lineStart, to: lineStart, insert: body };
  return { from: model.bodyTo, to: model.bodyTo, insert: `\n${body}` };
}

export function addNode(model: TikzModel, x: number, y: number, text = "Node"): { changes: TextChange[]; name: string } {
  const counts = new Map<string, number>();
  for (const node of model.nodes) {
    if (node.kind !== "node") continue;
    const options = node.options ? model.source.slice(node.options.from, node.options.to).trim() : "";
    if (hasRelativePlacement(options)) continue;
    counts.set(options, (counts.get(options) ?? 0) + 1);
  }
  let style = "draw";
  let best = 0;
  for (const [options, count] of counts) {
    if (count > best) {
      style = options;
      best = count;
    }
  }
  const name = new Names(model).fresh();
  const line = `\\node${style ? `[${style}]` : ""} (${name}) at ${formatPoint(x, y)} {${text}};`;
  return { changes: [insertLines(model, [line])], name };
}

export function connectNodes(model: TikzModel, first: string, second: string, arrow: Arrow, colour: string): { changes: TextChange[]; edge: string } {
  const a = nodeById(model, first);
  const b = nodeById(model, second);
  if (!a || !b) return { changes: [], edge: "" };
  const names = new Names(model);
  const changes: TextChange[] = [];
  const from = referenceName(a, names, changes);
  const to = referenceName(b, names, changes);
  const options = [arrow, colour === "black" ? "" : colour].filter(Boolean).join(", ");
  changes.push(insertLines(model, [`\\draw${options ? `[${options}]` : ""} (${from}) -- (${to});`]));
  return { changes, edge: `e${model.statements.length}.0` };
}

export function retargetEdge(model: TikzModel, id: string, nodeId: string): TextChange[] {
  const edge = edgeById(model, id);
  const node = nodeById(model, nodeId);
  if (!edge || !node) return [];
  const changes: TextChange[] = [];
  const name = referenceName(node, new Names(model), changes);
  changes.push({ ...edge.to.span, insert: `(${name})` });
  return changes;
}

// Removes a statement with its own lines when it stands alone on them.
function removeStatement(model: TikzModel, statement: TikzStatement): TextChange {
  const source = model.source;
  const lineStart = source.lastIndexOf("\n", statement.from - 1) + 1;
  const newline = source.indexOf("\n", statement.to);
  const lineEnd = newline < 0 ? source.length : newline;
  const before = source.slice(lineStart, statement.from);
  const after = source.slice(statement.to, lineEnd);
  if (before.trim() === "" && /^\s*(?:%.*)?$/.test(after) && newline >= 0) return { from: lineStart, to: newline + 1, insert: "" };
  let from = statement.from;
  while (from > model.bodyFrom && /\s/.test(source[from - 1]!)) from--;
  return { from, to: statement.to, insert: "" };
}

// The statement's path again without the removed edges, cut into runs at each removed edge.
function rewritePath(model: TikzModel, statement: TikzStatement, removed: Set<number>, edgesOf: TikzEdge[]): string[] {
  const source = model.source;
  const head = source.slice(statement.from, statement.parts[0]!.span.from);
  const edgeAt = new Map<PathPoint, TikzEdge>(edgesOf.map((edge) => [edge.to, edge]));
  const runs: { text: string; connected: boolean }[] = [{ text: source.slice(statement.parts[0]!.span.from, statement.parts[0]!.span.to), connected: false }];
  let previousEnd = statement.parts[0]!.span.to;
  for (const point of statement.parts.slice(1)) {
    const edge = edgeAt.get(point);
    if (edge && removed.has(edge.index)) {
      if (edge.connector !== "edge") runs.push({ text: source.slice(point.span.from, point.span.to), connected: false });
      previousEnd = point.span.to;
      continue;
    }
    const run = runs[runs.length - 1]!;
    run.text += source.slice(previousEnd, point.span.to);
    if (edge) run.connected = true;
    previousEnd = point.span.to;
  }
  return runs.filter((run) => run.connected).map((run) => `${head}${run.text};`);
}

export function deleteItems(model: TikzModel, ids: readonly string[]): TextChange[] {
  const wanted = new Set(ids);
  const deletedNodes = new Set(model.nodes.filter((node) => wanted.has(node.id)).map((node) => node.id));
  const changes: TextChange[] = [];
  const removedStatements = new Set<number>();
  for (const node of model.nodes) {
    if (!deletedNodes.has(node.id) || removedStatements.has(node.statement)) continue;
    removedStatements.add(node.statement);
    changes.push(removeStatement(model, model.statements[node.statement]!));
  }
  const byStatement = new Map<number, Set<number>>();
  for (const edge of model.edges) {
    const touches = [edge.from.name, edge.to.name].some((name) => name !== null && deletedNodes.has(name));
    if (!wanted.has(edge.id) && !touches) continue;
    if (!byStatement.has(edge.statement)) byStatement.set(edge.statement, new Set());
    byStatement.get(edge.statement)!.add(edge.index);
  }
  for (const [index, removed] of byStatement) {
    if (removedStatements.has(index)) continue;
    const statement = model.statements[index]!;
    const own = model.edges.filter((edge) => edge.statement === index);
    const runs = own.length === removed.size ? [] : rewritePath(model, statement, removed, own);
    changes.push(runs.length === 0 ? removeStatement(model, statement) : { from: statement.from, to: statement.to, insert: runs.join(" ") });
  }
  return changes;
}

// Replaces the matching option item, removes it for an empty value, or adds the value.
function editOption(model: TikzModel, span: { from: number; to: number } | null, insertAt: number, matches: (item: string) => boolean, value: string): TextChange[] {
  const list = items(model, span);
  const index = list.findIndex((item) => matches(item.text));
  if (index >= 0) {
    const item = list[index]!;
    if (value) return item.text === value ? [] : [{ from: item.from, to: item.to, insert: value }];
    if (list.length === 1) return [{ from: span!.from - 1, to: span!.to + 1, insert: "" }];
    if (index < list.length - 1) return [{ from: item.from, to: list[index + 1]!.from, insert: "" }];
    return [{ from: list[index - 1]!.to, to: item.to, insert: "" }];
  }
  if (!value) return [];
  if (!span) return [{ from: insertAt, to: insertAt, insert: `[${value}]` }];
  if (list.length === 0) return [{ from: span.from, to: span.to, insert: value }];
  return [{ from: list[0]!.from, to: list[0]!.from, insert: `${value}, ` }];
}

function optionTarget(model: TikzModel, id: string): { span: { from: number; to: number } | null; insertAt: number } | null {
  const node = nodeById(model, id);
  if (node) return { span: node.options, insertAt: node.nameInsert };
  const edge = edgeById(model, id);
  if (!edge) return null;
  const statement = model.statements[edge.statement]!;
  return { span: edge.options ?? statement.options, insertAt: statement.optionsInsert };
}

export function setArrow(model: TikzModel, id: string, arrow: Arrow): TextChange[] {
  const target = edgeById(model, id) ? optionTarget(model, id) : null;
  return target ? editOption(model, target.span, target.insertAt, isArrowItem, arrow) : [];
}

export function setColour(model: TikzModel, id: string, colour: string): TextChange[] {
  const target = optionTarget(model, id);
  return target ? editOption(model, target.span, target.insertAt, isColourItem, colour === "black" ? "" : colour) : [];
}
