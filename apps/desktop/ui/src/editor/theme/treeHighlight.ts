// Syntax highlighting over the visible ranges that seeks into the tree instead of walking
// every earlier sibling. A LaTeX body is one long list of items (inside the document
// environment), so a walk from the first child costs as much as the text before the screen;
// jumping to the first child that ends after the range start keeps a keystroke in a large
// file as cheap as one in a small file.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, type Extension } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { NodeProp, type SyntaxNode, type Tree } from "@lezer/common";
import { getStyleTags, type Highlighter, type Tag } from "@lezer/highlight";

type Put = (from: number, to: number, classes: string) => void;

function classesFor(highlighters: readonly Highlighter[], tags: readonly Tag[]): string {
  let result = "";
  for (const highlighter of highlighters) {
    const value = highlighter.style(tags);
    if (value) result = result ? `${result} ${value}` : value;
  }
  return result;
}

// Collects runs of equal classes, as the stock highlighter does.
class Spans {
  private at: number;
  private classes = "";
  constructor(
    from: number,
    private readonly put: Put,
  ) {
    this.at = from;
  }
  start(at: number, classes: string) {
    if (classes === this.classes) return;
    this.flush(at);
    if (at > this.at) this.at = at;
    this.classes = classes;
  }
  flush(to: number) {
    if (to > this.at && this.classes) this.put(this.at, to, this.classes);
  }
}

function highlightNode(
  node: SyntaxNode,
  from: number,
  to: number,
  inherited: string,
  all: readonly Highlighter[],
  active: readonly Highlighter[],
  spans: Spans,
): void {
  const start = node.from;
  const end = node.to;
  if (start >= to || end <= from) return;
  let highlighters = active;
  if (node.type.isTop) highlighters = all.filter((h) => !h.scope || h.scope(node.type));
  let classes = inherited;
  const rule = getStyleTags(node);
  const own = rule ? classesFor(highlighters, rule.tags) : "";
  if (own) {
    classes = classes ? `${classes} ${own}` : own;
    if (rule!.inherit) inherited = inherited ? `${inherited} ${own}` : own;
  }
  spans.start(Math.max(from, start), classes);
  if (rule?.opaque) return;
  const mounted = node.tree?.prop(NodeProp.mounted);
  if (mounted?.overlay) {
    const innerHighlighters = all.filter((h) => !h.scope || h.scope(mounted.tree.type));
    let pos = start;
    let child = node.firstChild;
    for (let i = 0; ; i++) {
      const next = i < mounted.overlay.length ? mounted.overlay[i]! : null;
      const nextPos = next ? next.from + start : end;
      const rangeFrom = Math.max(from, pos);
      const rangeTo = Math.min(to, nextPos);
      while (child && rangeFrom < rangeTo && child.from < rangeTo) {
        highlightNode(child, rangeFrom, rangeTo, inherited, all, highlighters, spans);
        spans.start(Math.min(rangeTo, child.to), classes);
        if (child.to >= nextPos) break;
        child = child.nextSibling;
      }
      if (!next || nextPos > to) break;
      pos = next.to + start;
      if (pos > from) {
        const inner = node.enter(next.from + start, 1);
        if (inner) {
          highlightNode(inner, Math.max(from, next.from + start), Math.min(to, pos), "", all, innerHighlighters, spans);
        }
        spans.start(Math.min(to, pos), classes);
      }
    }
    return;
  }
  if (mounted) inherited = "";
  for (let child = node.childAfter(from); child && child.from < to; child = child.nextSibling) {
    highlightNode(child, from, to, inherited, all, highlighters, spans);
    spans.start(Math.min(to, child.to), classes);
  }
}

// Calls `put` for every highlighted run of the tree between from and to.
export function highlightTreeRange(
  tree: Tree,
  highlighters: readonly Highlighter[],
  put: Put,
  from = 0,
  to = tree.length,
): void {
  const spans = new Spans(from, put);
  highlightNode(tree.topNode, from, to, "", highlighters, highlighters, spans);
  spans.flush(to);
}

export function treeHighlighting(highlighters: readonly Highlighter[]): Extension {
  const marks = new Map<string, Decoration>();
  const mark = (classes: string) => {
    let found = marks.get(classes);
    if (!found) marks.set(classes, (found = Decoration.mark({ class: classes })));
    return found;
  };
  const build = (view: EditorView, tree: Tree): DecorationSet => {
    const builder = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      highlightTreeRange(tree, highlighters, (a, b, classes) => builder.add(a, b, mark(classes)), from, to);
    }
    return builder.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      tree: Tree;
      constructor(view: EditorView) {
        this.tree = syntaxTree(view.state);
        this.decorations = build(view, this.tree);
      }
      update(update: ViewUpdate) {
        const tree = syntaxTree(update.state);
        if (tree !== this.tree || update.viewportChanged) {
          this.tree = tree;
          this.decorations = build(update.view, tree);
        } else if (update.docChanged) {
          this.decorations = this.decorations.map(update.changes);
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}
