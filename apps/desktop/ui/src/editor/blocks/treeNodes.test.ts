import { syntaxTree } from "@codemirror/language";
import type { SyntaxNode, Tree } from "@lezer/common";
import { describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { childrenOf, EnclosingWalker, enclosingNodes, TreeNode } from "./treeNodes";

const treeOf = (doc: string): Tree => syntaxTree(parsedState({ doc, extensions: latexSupport() }));
const span = (node: { name: string; from: number; to: number }) => `${node.name}@${node.from}-${node.to}`;

// Long enough for the tree to hold many small buffers under anonymous balancing nodes.
const long = Array.from({ length: 400 }, (_, i) =>
  i % 7 === 0 ? `\\begin{itemize}\n  \\item {a ${i}} $x$\n\\end{itemize}` : `Line ${i} with {a group {inside}} and \\cmd[o]{x}.`,
).join("\n");

const documents: [string, string][] = [
  ["an empty document", ""],
  ["plain text", "just words"],
  ["an environment left open", "\\begin{figure}\n\\caption{x"],
  ["a group left open inside an environment", "\\begin{quote}\n{a {b\n\\end{quote}\n"],
  ["an \\end without a \\begin", "text\n\\end{itemize}\nmore"],
  ["display math and comments", "\\[\n x % c\n\\]\n$$ y $$\n% line\n"],
  ["a long document", long],
];

describe("syntax nodes read from the tree's arrays", () => {
  it.each(documents)("in %s, the nodes around each position are the ones resolveInner and its parents give", (_, doc) => {
    const tree = treeOf(doc);
    for (let pos = -1; pos <= doc.length + 1; pos++) {
      const expected: string[] = [];
      for (let node: SyntaxNode | null = tree.resolveInner(pos, 1); node; node = node.parent) if (node.name) expected.push(span(node));
      const found = enclosingNodes(tree, pos)!.filter((node) => node.name).map(span);
      expect(found, `at ${pos}`).toEqual(expected);
    }
  });

  it.each(documents)("in %s, a walker kept over many positions finds what a fresh search finds", (_, doc) => {
    const tree = treeOf(doc);
    const walker = new EnclosingWalker(tree);
    // In order, as the line scans ask, then jumping back and forth.
    const positions = Array.from({ length: doc.length + 3 }, (_, i) => i - 1);
    for (let i = 0; i < 200; i++) positions.push(((i * 7919) % (doc.length + 3)) - 1);
    for (const pos of positions) {
      const found: string[] = [];
      walker.each(pos, (type, from, to) => found.push(span({ name: type.name, from, to })));
      expect(found.reverse(), `at ${pos}`).toEqual(enclosingNodes(tree, pos)!.map(span));
    }
  });

  it.each(documents)("in %s, each node's children are the ones a cursor steps through", (_, doc) => {
    const tree = treeOf(doc);
    const check = (node: SyntaxNode, raw: TreeNode) => {
      const expected: SyntaxNode[] = [];
      for (let child = node.firstChild; child; child = child.nextSibling) expected.push(child);
      const found = childrenOf(raw);
      expect(found.map(span), span(node)).toEqual(expected.map(span));
      found.forEach((child, i) => check(expected[i]!, child));
    };
    check(tree.topNode, TreeNode.top(tree));
  });
});
