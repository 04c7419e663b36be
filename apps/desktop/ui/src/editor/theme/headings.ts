// Marks that make headings and emphasis visible in plain LaTeX source.
import { syntaxTree } from "@codemirror/language";
import { Facet, type EditorState } from "@codemirror/state";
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

// What the rendering layers draw over the text. Where a layer draws a command itself (hides its
// head, or marks its source with a look of its own) a source mark on the argument would sit inside
// the layer's mark and override its look, so none is drawn there.
export const renderedLayers = Facet.define<(view: EditorView) => DecorationSet>();

function drawnByLayer(layers: readonly DecorationSet[], brace: number): boolean {
  for (const layer of layers) {
    let drawn = false;
    layer.between(brace, brace + 1, (from, to) => {
      if (from <= brace && to > brace) return (drawn = true), false;
    });
    if (drawn) return true;
  }
  return false;
}

function withoutRendered(marks: DecorationSet, layers: readonly DecorationSet[]): DecorationSet {
  if (layers.every((layer) => layer.size === 0)) return marks;
  // Each mark covers the argument alone, so its opening brace sits just before it.
  return marks.update({ filter: (from) => !drawnByLayer(layers, from - 1) });
}

const sameLayers = (a: readonly DecorationSet[], b: readonly DecorationSet[]) =>
  a.length === b.length && a.every((layer, i) => layer === b[i]);

export const sourceHeadingMarks = ViewPlugin.fromClass(
  class {
    marks: DecorationSet;
    layers: readonly DecorationSet[];
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.marks = matcher.createDeco(view);
      this.layers = view.state.facet(renderedLayers).map((layer) => layer(view));
      this.decorations = withoutRendered(this.marks, this.layers);
    }
    update(update: ViewUpdate) {
      const marks = matcher.updateDeco(update, this.marks);
      const layers = update.state.facet(renderedLayers).map((layer) => layer(update.view));
      if (marks === this.marks && sameLayers(layers, this.layers)) return;
      this.marks = marks;
      this.layers = layers;
      this.decorations = withoutRendered(marks, layers);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
