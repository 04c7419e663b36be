import { describe, expect, it } from "vitest";
import { pictureGeometry } from "../geometry";
import { parseTikz } from "../tikz";
import { describe as describeItem, edgePath, followingNode, hitNode, newNodePlace } from "./ops";

const picture = (body: string) => `\\begin{tikzpicture}\n${body}\n\\end{tikzpicture}`;

describe("canvas decisions", () => {
  it.each([
    ["an empty picture", "", null, { x: 0, y: 0 }],
    ["a node at the origin", "\\node (a) at (0,0) {A};", null, { x: 0, y: -1 }],
    ["right of the selected node", "\\node (a) at (1,1) {A};", "a", { x: 3, y: 1 }],
    ["below a crowded place", "\\node (a) at (1,1) {A};\n\\node (b) at (3.5,1.2) {B};\n\\node (c) at (3,0) {C};", "a", { x: 3, y: -1 }],
  ])("N adds a node in %s", (_name, body, selected, place) => expect(newNodePlace(parseTikz(picture(body)), selected)).toEqual(place));

  it("walks E through the following nodes, never onto the chain's start", () => {
    const model = parseTikz(picture("\\node (a) {A}; \\node (b) {B}; \\node (c) {C};"));
    expect(followingNode(model, "b", "a")?.id).toBe("c");
    expect(followingNode(model, "c", "a")?.id).toBe("b");
    const two = parseTikz(picture("\\node (a) {A}; \\node (b) {B};"));
    expect(followingNode(two, "b", "a")).toBeNull();
  });

  it("describes items in the status words", () => {
    const model = parseTikz(picture("\\node (a) at (1.5,2) {A};\n\\node[below=of a] {Low};\n\\coordinate (c) at (a.east);\n\\draw (a) -- node {yes} (1,0);"));
    expect(model.nodes.map((node) => describeItem(model, node.id))).toEqual([
      "Node a at (1.5, 2)",
      "Node Low, placed relative to another node",
      "Coordinate c, placed relative to another node",
    ]);
    expect(describeItem(model, "e3.0")).toBe("Edge from a to (1, 0), labelled yes");
  });

  it("hits the topmost node and clips edges at the boxes", () => {
    const marks = ["ex:10,0", "ey:0,10", "o:0,0", "sw:0,0", "ne:40,10", "n:a:sw:0,0", "n:a:ne:10,10", "n:a:c:5,5", "n:b:sw:30,0", "n:b:ne:40,10", "n:b:c:35,5"];
    const geometry = pictureGeometry(marks)!;
    const model = parseTikz(picture("\\node (a) at (0,0) {A};\n\\node (b) at (3,0) {B};\n\\draw (a) -| (b);\n\\draw (a) -- (b);"));
    expect(hitNode(model, geometry.nodes, { x: 15.5, y: 9 })?.id).toBe("a");
    expect(hitNode(model, geometry.nodes, { x: 20, y: 9 })).toBeNull();
    expect(edgePath(model.edges[1]!, geometry, geometry.nodes)).toBe("M15,9 L33,9");
    expect(edgePath(model.edges[0]!, geometry, geometry.nodes)).toBe("M15,9 L39,9 L39,9");
  });
});
