import { describe, expect, it } from "vitest";
import { addNode, applyChanges, arrowOf, colourOf, connectNodes, deleteItems, formatNumber, moveNode, nextNode, parseTikz, reportSource, retargetEdge, setArrow, setColour, setEdgeLabel, setNodeText, type TextChange, type TikzModel } from "./index";

const picture = (body: string, options = "") => `\\begin{tikzpicture}${options}\n${body}\n\\end{tikzpicture}`;
const edit = (model: TikzModel, changes: TextChange[]) => applyChanges(model.source, changes);

describe("parseTikz", () => {
  it.each([
    ["a missing end", "\\begin{tikzpicture}\n\\node {A};", "the picture isn't closed"],
    ["an end before the begin", "\\end{tikzpicture}\\begin{tikzpicture}", "the picture isn't closed"],
    ["unclosed options", "\\begin{tikzpicture}[scale=2\n\\node {A};\\end{tikzpicture}", "the picture options aren't closed"],
    ["an unknown node", picture("\\node (a) at (0,0) {A}; \\draw (a) -- (b);"), "line 2 refers to b, which isn't a node in this picture"],
    ["a loop", picture("\\node (a) {A};\n\\foreach \\x in {1,2} {\\draw (\\x,0) -- (1,1);}"), "line 3 uses \\foreach"],
    ["text between commands", picture("hello"), "line 2 uses text outside a command"],
    ["a missing semicolon", picture("\\draw (0,0) -- (1,1)"), "line 2 uses \\draw without a closing semicolon"],
    ["a node without text", picture("\\node (a) at (1,1);"), "line 2 uses a node without text"],
    ["a node name with a dot", picture("\\node (a.b) {A};"), "line 2 uses an unusual node name"],
    ["a path after a node", picture("\\node {A} -- (1,1);"), "line 2 uses a path after a node"],
    ["a circle", picture("\\draw (0,0) circle (1);"), "line 2 uses circle"],
    ["a node in a path", picture("\\draw (0,0) node {x};"), "line 2 uses a node inside a path"],
    ["a dangling connector", picture("\\draw (0,0) --;"), "line 2 uses -- without an end point"],
    ["two connectors", picture("\\draw (0,0) -- -- (1,1);"), "line 2 uses --"],
    ["a coordinate with units", picture("\\draw (0,0) -- (1cm,2);"), "line 2 uses the coordinate (1cm,2)"],
    ["a style without options", picture("\\tikzstyle{box}\n\\node {A};"), "line 3 uses \\tikzstyle without options"],
  ])("is read only for %s", (_name, source, reason) => {
    const model = parseTikz(source);
    expect(model.editable).toBe(false);
    expect(model.reason).toBe(reason);
    expect(model.edges).toEqual([]);
  });

  it("reads nodes, coordinates and edges with their places", () => {
    const source = picture("\\tikzset{box/.style={draw}}\n  \\node[draw] (a) at (0,0) {A};\n  \\node[right=of a] (b) {B};\n  \\coordinate (c) at (a.east);\n  \\node {D};\n  \\draw[->] (a) -- node[above] {x} (b) -| (c) (1,2) to[bend left] (a);", "[scale=2]");
    const model = parseTikz(source);
    expect(model.reason).toBeNull();
    expect(model.nodes.map((n) => [n.id, n.kind, n.x, n.y, n.movable, n.line])).toEqual([
      ["a", "node", 0, 0, true, 3],
      ["b", "node", 0, 0, false, 4],
      ["c", "coordinate", null, null, false, 5],
      ["vask-n1", "node", 0, 0, true, 6],
    ]);
    expect(model.edges.map((e) => [e.id, e.connector, e.from.name ?? `${e.from.x},${e.from.y}`, e.to.name, e.label?.text ?? null])).toEqual([
      ["e5.0", "--", "a", "b", "x"],
      ["e5.1", "-|", "b", "c", null],
      ["e5.2", "to", "1,2", "a", null],
    ]);
    expect(source.slice(model.bodyFrom, model.bodyFrom + 1)).toBe("\n");
    expect(model.statements[5]!.ops.map((op) => op && source.slice(op.from, op.to))).toEqual(["-- node[above] {x} ", "-| ", null, "to[bend left] "]);
  });

  it("keeps the star point of edge operations", () => {
    const model = parseTikz(picture("\\node (a) {A}; \\node (b) {B}; \\node (c) {C};\n\\path (a) edge (b) edge[->] (c);"));
    expect(model.edges.map((e) => `${e.from.name}>${e.to.name}`)).toEqual(["a>b", "a>c"]);
    expect(arrowOf(model, model.edges[1]!)).toBe("->");
  });

  it("writes generated ids and the report into the rendered source", () => {
    const model = parseTikz(picture("\\node {A};\n\\node (x) {X};\n\\coordinate at (1,1);"));
    expect(reportSource(model)).toBe("\\begin{tikzpicture}\n\\node (vask-n1) {A};\n\\node (x) {X};\n\\coordinate (vask-n2) at (1,1);\n\\vaskreport{vask-n1,x,vask-n2}\\end{tikzpicture}");
  });
});

describe("writers", () => {
  it.each([
    ["inserts at before the text", "\\node{A};", "\\node at (1.5,2) {A};"],
    ["keeps a space that is there", "\\node (a) {A};", "\\node (a) at (1.5,2) {A};"],
    ["replaces an at", "\\node (a) at (0,0) {A};", "\\node (a) at (1.5,2) {A};"],
    ["places a coordinate", "\\coordinate (a);", "\\coordinate (a) at (1.5,2);"],
  ])("moveNode %s", (_name, body, expected) => {
    const model = parseTikz(picture(body));
    expect(edit(model, moveNode(model, model.nodes[0]!.id, 1.5, 2))).toBe(picture(expected));
  });

  it("does not move nodes placed relative to others", () => {
    const model = parseTikz(picture("\\node (a) {A};\n\\node[right=of a] (b) {B};\n\\node (c) at (a.east) {C};"));
    expect(moveNode(model, "b", 1, 1)).toEqual([]);
    expect(moveNode(model, "c", 1, 1)).toEqual([]);
  });

  it.each([
    ["the first of a chain", "\\draw[->] (a) -- (b) -- (c);", ["e3.0"], "\\draw[->] (b) -- (c);"],
    ["the middle of a chain", "\\draw (a) -- (b) -- (c) -- (a);", ["e3.1"], "\\draw (a) -- (b); \\draw (c) -- (a);"],
    ["the only edge with its line", "\\draw (a) -- (b); % link\n\\draw (b) -- (c);", ["e3.0"], "\\draw (b) -- (c);"],
    ["a star edge", "\\path (a) edge (b) edge (c);", ["e3.0"], "\\path (a) edge (c);"],
    ["a node with the edges touching it", "\\draw (a) -- (b) -- (c);", ["b"], null],
  ])("deleteItems removes %s", (_name, path, ids, expected) => {
    const nodes = "\\node (a) {A};\n\\node (b) {B};\n\\node (c) {C};";
    const model = parseTikz(picture(`${nodes}\n${path}`));
    const result = edit(model, deleteItems(model, ids));
    if (expected === null) expect(result).toBe(picture("\\node (a) {A};\n\\node (c) {C};"));
    else expect(result).toBe(picture(`${nodes}\n${expected}`));
  });

  it("adds a node in the most frequent style, on its own line before the end", () => {
    const model = parseTikz(picture("  \\node[circle] (n1) {A};\n  \\node[right=of n1] {B};\n  \\node {C};\n  \\node[circle] (x) at (1,0) {D};"));
    const { changes, name } = addNode(model, 0.5, -1);
    expect(name).toBe("n2");
    expect(edit(model, changes)).toBe(picture("  \\node[circle] (n1) {A};\n  \\node[right=of n1] {B};\n  \\node {C};\n  \\node[circle] (x) at (1,0) {D};\n  \\node[circle] (n2) at (0.5,-1) {Node};"));
    const empty = parseTikz("\\begin{tikzpicture}\\end{tikzpicture}");
    expect(edit(empty, addNode(empty, 0, 0).changes)).toBe("\\begin{tikzpicture}\n  \\node[draw] (n1) at (0,0) {Node};\n\\end{tikzpicture}");
  });

  it("connects nodes, naming the unnamed ones", () => {
    const model = parseTikz(picture("\\node {A};\n\\node {B};"));
    const { changes, edge } = connectNodes(model, "vask-n1", "vask-n2", "->", "red");
    expect(edge).toBe("e2.0");
    expect(edit(model, changes)).toBe(picture("\\node (n1) {A};\n\\node (n2) {B};\n\\draw[->, red] (n1) -- (n2);"));
    const retarget = parseTikz(edit(model, changes));
    expect(edit(retarget, retargetEdge(retarget, "e2.0", "n1"))).toContain("\\draw[->, red] (n1) -- (n1);");
  });

  it.each([
    ["adds an arrow in new brackets", "\\draw (a) -- (b);", (m: TikzModel) => setArrow(m, "e2.0", "<->"), "\\draw[<->] (a) -- (b);"],
    ["replaces the arrow item", "\\draw[thick, ->] (a) -- (b);", (m: TikzModel) => setArrow(m, "e2.0", "<-"), "\\draw[thick, <-] (a) -- (b);"],
    ["removes the only arrow with its brackets", "\\draw[-stealth] (a) -- (b);", (m: TikzModel) => setArrow(m, "e2.0", ""), "\\draw (a) -- (b);"],
    ["black removes the colour with its comma", "\\draw[red!50, ->] (a) -- (b);", (m: TikzModel) => setColour(m, "e2.0", "black"), "\\draw[->] (a) -- (b);"],
    ["colours a node before its first item", "\\draw (a) -- (b);", (m: TikzModel) => setColour(m, "a", "blue"), "\\draw (a) -- (b);"],
    ["labels an edge", "\\draw (a) to[bend left] (b);", (m: TikzModel) => setEdgeLabel(m, "e2.0", "yes"), "\\draw (a) to[bend left] node[midway, above] {yes} (b);"],
    ["an empty label removes it with its space", "\\draw (a) -- node {no} (b);", (m: TikzModel) => setEdgeLabel(m, "e2.0", "  "), "\\draw (a) -- (b);"],
  ])("option and label editing %s", (_name, path, write, expected) => {
    const model = parseTikz(picture(`\\node[draw] (a) {A};\n\\node (b) {B};\n${path}`));
    const result = edit(model, write(model));
    const nodeLine = _name.startsWith("colours a node") ? "\\node[blue, draw] (a) {A};" : "\\node[draw] (a) {A};";
    expect(result).toBe(picture(`${nodeLine}\n\\node (b) {B};\n${expected}`));
  });

  it("reads colours and walks nodes", () => {
    const model = parseTikz(picture("\\node[draw=teal] (a) {A};\n\\node (b) {B};\n\\draw[->, color=red] (a) -- (b);"));
    expect(colourOf(model, model.nodes[0]!)).toBe("teal");
    expect(colourOf(model, model.nodes[1]!)).toBe("black");
    expect(colourOf(model, model.edges[0]!)).toBe("red");
    expect([nextNode(model, null), nextNode(model, "a"), nextNode(model, "b"), nextNode(model, "a", -1)]).toEqual(["a", "b", "a", "b"]);
    expect(setNodeText(model, "a", "A")).toEqual([]);
    expect(edit(model, setNodeText(model, "a", "Start"))).toContain("{Start}");
  });

  it.each([
    [-0.004, "0"],
    [1 / 3, "0.33"],
    [1.5, "1.5"],
    [2, "2"],
    [-2.345, "-2.35"],
  ])("formatNumber(%d) is %s", (value, text) => expect(formatNumber(value)).toBe(text));
});
