// View plugins that colour display-math bodies and the keywords of algorithmic environments,
// over the visible ranges only. After an edit only the changed part is looked at again, widened
// to a whole environment when its \begin or \end was touched (the marks inside depend on them).
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, type EditorState } from "@codemirror/state";
import {
  Decoration,
  ViewPlugin,
  type DecorationSet,
  type EditorView,
  type ViewUpdate,
} from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import { environmentBegin, environmentEnd, environmentNameNode } from "../grammar/nodes";
import { redrawAfterEdit, type Range } from "../theme/changedRange";
import { algorithmKeywords, mathEnvironmentNames } from "./config";

const mathMark = Decoration.mark({ class: "cm-mathEnvironment" });
const keywordMark = Decoration.mark({ class: "cm-algorithmKeyword" });

function envName(state: EditorState, environment: SyntaxNode): string | null {
  const name = environmentNameNode(environment);
  return name ? state.doc.sliceString(name.from, name.to).trim() : null;
}

type Cover = (range: Range) => void;

// Reports the whole environment when its \begin or \end overlaps from-to.
function coverDelimiters(node: SyntaxNode, from: number, to: number, cover: Cover | undefined) {
  if (!cover) return;
  const begin = environmentBegin(node);
  const end = environmentEnd(node);
  const touched = (part: SyntaxNode | null) => part !== null && part.from <= to && part.to >= from;
  if (touched(begin) || touched(end)) cover({ from: node.from, to: node.to });
}

export function mathEnvironmentRanges(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  cover?: Cover,
): { from: number; to: number }[] {
  const found: { from: number; to: number }[] = [];
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    tree.iterate({
      from,
      to,
      enter(ref) {
        if (ref.name !== "Environment") return undefined;
        const node = ref.node;
        coverDelimiters(node, from, to, cover);
        const begin = environmentBegin(node);
        const end = environmentEnd(node);
        const name = envName(state, node);
        if (!begin || !end || name === null || !mathEnvironmentNames.has(name)) return undefined;
        const last = found[found.length - 1];
        if (begin.to < end.from && (!last || last.from !== begin.to)) {
          found.push({ from: begin.to, to: end.from });
        }
        return false;
      },
    });
  }
  return found;
}

export function algorithmKeywordRanges(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  cover?: Cover,
): { from: number; to: number }[] {
  const found: { from: number; to: number }[] = [];
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    let algorithmicEnd = -1;
    tree.iterate({
      from,
      to,
      enter(ref) {
        if (ref.name === "Environment") {
          coverDelimiters(ref.node, from, to, cover);
          if (envName(state, ref.node) === "algorithmic") {
            algorithmicEnd = Math.max(algorithmicEnd, ref.to);
          }
        } else if (ref.name === "CommandName" && ref.from < algorithmicEnd) {
          const name = state.doc.sliceString(ref.from + 1, ref.to);
          const last = found[found.length - 1];
          if (algorithmKeywords.has(name) && (!last || last.from < ref.from)) {
            found.push({ from: ref.from, to: ref.to });
          }
        }
        return undefined;
      },
    });
  }
  return found;
}

function markPlugin(
  ranges: typeof mathEnvironmentRanges,
  mark: Decoration,
) {
  const build = (view: EditorView): DecorationSet => {
    const builder = new RangeSetBuilder<Decoration>();
    for (const range of ranges(view.state, view.visibleRanges)) {
      builder.add(range.from, range.to, mark);
    }
    return builder.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      tree: Tree;
      constructor(view: EditorView) {
        this.decorations = build(view);
        this.tree = syntaxTree(view.state);
      }
      update(update: ViewUpdate) {
        const tree = syntaxTree(update.state);
        // Everything is drawn again when the viewport really moved; a keystroke only maps it.
        if (update.viewportMoved) {
          this.decorations = build(update.view);
        } else if (update.docChanged || tree !== this.tree) {
          const draw = (from: number, to: number, cover: Cover) =>
            ranges(update.state, [{ from, to }], cover).map((found) => mark.range(found.from, found.to));
          // One character beyond each end, so that a mark ending where the change begins is
          // looked at again.
          this.decorations =
            redrawAfterEdit(update, this.decorations, this.tree, tree, draw, 1) ?? build(update.view);
        }
        this.tree = tree;
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}

export const mathEnvironmentMarks = markPlugin(mathEnvironmentRanges, mathMark);
export const algorithmKeywordMarks = markPlugin(algorithmKeywordRanges, keywordMark);
