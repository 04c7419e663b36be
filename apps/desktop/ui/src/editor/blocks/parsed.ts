// How far a parse stopped short is done, for the layers that build from it while it goes on.
import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { Tree } from "@lezer/common";

// The parser's tree so far and how far it is the text's parse: the furthest point the parse
// is done to (past it the tree may hold a node taken whole from an older tree).
export function parsedSoFar(state: EditorState): { tree: Tree; parsed: number } {
  // Most calls come with the text parsed through: no search then.
  let low = syntaxTreeAvailable(state, state.doc.length) ? state.doc.length : 0;
  for (let high = state.doc.length; low < high; ) {
    const mid = (low + high + 1) >> 1;
    if (syntaxTreeAvailable(state, mid)) low = mid;
    else high = mid - 1;
  }
  const tree = ensureSyntaxTree(state, low, 0);
  return tree ? { tree, parsed: Math.min(low, tree.length) } : { tree: syntaxTree(state), parsed: 0 };
}
