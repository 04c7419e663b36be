// The editor extension that shows a .bib file as cards in the rendered modes: one block widget
// over the whole document, read-only to the editor, driven by the card view.
import { type EditorState, type Extension, StateField } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, WidgetType } from "@codemirror/view";
import { BibCardView } from "./cardView";
import { bibFileTheme } from "./theme";

const cardViews = new WeakMap<EditorView, BibCardView>();

function cardViewOf(view: EditorView): BibCardView {
  let cards = cardViews.get(view);
  if (!cards) {
    cards = new BibCardView(view);
    cardViews.set(view, cards);
  }
  return cards;
}

class BibFileWidget extends WidgetType {
  toDOM(view: EditorView): HTMLElement {
    return cardViewOf(view).dom;
  }
  // The card view keeps its own DOM across document changes.
  override eq(): boolean {
    return true;
  }
  override get estimatedHeight(): number {
    return 800;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const widget = new BibFileWidget();

function cover(state: EditorState): DecorationSet {
  const length = state.doc.length;
  if (length === 0) return Decoration.set([Decoration.widget({ widget, block: true, side: 1 }).range(0)]);
  return Decoration.set([Decoration.replace({ widget, block: true }).range(0, length)]);
}

const coverField = StateField.define<DecorationSet>({
  create: cover,
  update: (value, tr) => (tr.docChanged ? cover(tr.state) : value),
  provide: (field) => [EditorView.decorations.from(field), EditorView.atomicRanges.of((view) => view.state.field(field))],
});

const driver = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {
      cardViewOf(view);
    }
    update(update: Parameters<BibCardView["update"]>[0]) {
      cardViews.get(update.view)?.update(update);
    }
    destroy() {
      cardViews.get(this.view)?.destroy();
      cardViews.delete(this.view);
    }
  },
);

export function bibFileView(): Extension {
  return [coverField, driver, EditorView.editable.of(false), EditorView.editorAttributes.of({ class: "cm-bib-file" }), bibFileTheme];
}

export const isBibPath = (path: string | null) => path !== null && /\.bib$/i.test(path);
