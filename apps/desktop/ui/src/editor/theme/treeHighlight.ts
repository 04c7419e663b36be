// Syntax highlighting over the visible ranges that seeks into the tree instead of walking
// every earlier sibling. A LaTeX body is one long list of items (inside the document
// environment), so a walk from the first child costs as much as the text before the screen;
// jumping to the first child that ends after the range start keeps a keystroke in a large
// file as cheap as one in a small file. Listing bodies are parsed here, in their own language,
// only when they are on screen.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, type Extension, type Range as DecorationRange } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import { getStyleTags, highlightTree, type Highlighter, type Tag } from "@lezer/highlight";
import { redrawAfterEdit } from "./changedRange";
import { ListingParses, type ListingLookup } from "./listingCode";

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
  listing: ListingLookup | null,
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
  const code = listing && node.name === "VerbatimEnvironment" ? listing(node) : null;
  if (code) {
    // The head and the \end keep the node's classes; the code takes its own language's.
    const codeFrom = Math.max(from, code.from);
    const codeTo = Math.min(to, code.to);
    if (codeFrom < codeTo) {
      const inner = all.filter((h) => !h.scope || h.scope(code.tree.type));
      spans.start(codeFrom, "");
      const shift = code.shift;
      const put: Put = (a, b, style) => {
        const start = shift ? shift(a) : a;
        const end = shift ? shift(b) : b;
        if (start === null || end === null) return;
        const runFrom = Math.max(codeFrom, code.from + start);
        const runTo = Math.min(codeTo, code.from + end);
        if (runFrom >= runTo) return;
        spans.start(runFrom, style);
        spans.start(runTo, "");
      };
      // A stand-in tree is read whole: its positions don't match the text.
      if (shift) highlightTree(code.tree, inner, put);
      else highlightTree(code.tree, inner, put, codeFrom - code.from, codeTo - code.from);
      spans.start(codeTo, classes);
    }
    return;
  }
  if (rule?.opaque) return;
  for (let child = node.childAfter(from); child && child.from < to; child = child.nextSibling) {
    highlightNode(child, from, to, inherited, all, highlighters, spans, listing);
    spans.start(Math.min(to, child.to), classes);
  }
}

// Calls `put` for every highlighted run of the tree between from and to; `listing` gives the
// code of listings to highlight in their own language.
export function highlightTreeRange(
  tree: Tree,
  highlighters: readonly Highlighter[],
  put: Put,
  from = 0,
  to = tree.length,
  listing: ListingLookup | null = null,
): void {
  const spans = new Spans(from, put);
  highlightNode(tree.topNode, from, to, "", highlighters, highlighters, spans, listing);
  spans.flush(to);
}

export function treeHighlighting(highlighters: readonly Highlighter[]): Extension {
  const marks = new Map<string, Decoration>();
  const mark = (classes: string) => {
    let found = marks.get(classes);
    if (!found) marks.set(classes, (found = Decoration.mark({ class: classes })));
    return found;
  };
  const build = (view: EditorView, tree: Tree, listings: ListingParses, typing = false) => {
    const builder = new RangeSetBuilder<Decoration>();
    const listing = listings.lookup((from, to) => view.state.sliceDoc(from, to), typing);
    for (const { from, to } of view.visibleRanges) {
      const put: Put = (a, b, classes) => builder.add(a, b, mark(classes));
      highlightTreeRange(tree, highlighters, put, from, to, listing);
    }
    return builder.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      tree: Tree;
      listings: ListingParses;
      // Set when listings can be drawn better (their language arrived or typing paused).
      redraw = false;
      destroyed = false;
      constructor(view: EditorView) {
        this.listings = new ListingParses(() => {
          if (this.destroyed) return;
          this.redraw = true;
          view.dispatch({});
        });
        this.tree = syntaxTree(view.state);
        this.decorations = build(view, this.tree, this.listings);
      }
      update(update: ViewUpdate) {
        const tree = syntaxTree(update.state);
        // Everything is drawn again when the viewport really moved; a keystroke only maps it.
        if (update.viewportMoved || this.redraw) {
          this.redraw = false;
          this.decorations = build(update.view, tree, this.listings, update.docChanged);
        } else if (update.docChanged || tree !== this.tree) {
          const listing = this.listings.lookup((from, to) => update.state.sliceDoc(from, to), update.docChanged);
          const draw = (from: number, to: number) => {
            const found: DecorationRange<Decoration>[] = [];
            const put: Put = (a, b, classes) => found.push(mark(classes).range(a, b));
            highlightTreeRange(tree, highlighters, put, from, to, listing);
            return found;
          };
          this.decorations =
            redrawAfterEdit(update, this.decorations, this.tree, tree, draw) ??
            build(update.view, tree, this.listings, true);
        }
        this.tree = tree;
      }
      destroy() {
        this.destroyed = true;
        this.listings.destroy();
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}
