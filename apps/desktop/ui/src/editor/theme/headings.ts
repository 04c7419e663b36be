// Marks that make headings and emphasis visible in plain LaTeX source.
import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { Decoration, MatchDecorator, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";

const markPattern =
  /\\(part|chapter|section|subsection|subsubsection|emph|textit|textbf)\*?\{([^{}\n]*)\}/g;

const markClass: Record<string, string> = {
  part: "cm-heading",
  chapter: "cm-heading",
  section: "cm-heading",
  subsection: "cm-heading",
  subsubsection: "cm-heading",
  emph: "cm-emph",
  textit: "cm-emph",
  textbf: "cm-strong",
};

const unmarkedNodes = new Set(["VerbatimEnvironment", "VerbCommand", "Comment"]);

function insideUnmarked(state: EditorState, position: number): boolean {
  for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(position, 1); node; node = node.parent) {
    if (unmarkedNodes.has(node.name)) return true;
  }
  return false;
}

const decorations: Record<string, Decoration> = Object.fromEntries(
  [...new Set(Object.values(markClass))].map((cls) => [cls, Decoration.mark({ class: cls })]),
);

const matcher = new MatchDecorator({
  regexp: markPattern,
  decorate(add, from, to, match, view) {
    const argument = match[2]!;
    if (!argument || insideUnmarked(view.state, from)) return;
    const end = to - 1;
    add(end - argument.length, end, decorations[markClass[match[1]!]!]!);
  },
});

export const sourceHeadingMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = matcher.createDeco(view);
    }
    update(update: ViewUpdate) {
      this.decorations = matcher.updateDeco(update, this.decorations);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
