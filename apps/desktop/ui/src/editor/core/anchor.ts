// The scroll anchor: keeps a document position at the same height on the screen while a mode
// switch redraws the editor around it.
//
//   take (before the switch) ──> restore (after) ──> re-apply every frame until the deadline
//                                                   └─> dropped by wheel, pointer, touch, or
//                                                       an edit or selection in the target
import { EditorView } from "@codemirror/view";

export interface ScrollAnchor {
  view: EditorView;
  position: number;
  offset: number;
  deadline: number;
  frame: number | null;
}

export function takeAnchor(main: EditorView, focused: EditorView): Omit<ScrollAnchor, "deadline" | "frame"> | null {
  const scroller = main.scrollDOM.getBoundingClientRect();
  if (scroller.height <= 0) return null;
  const head = focused.state.selection.main.head;
  const caret = focused.coordsAtPos(head);
  if (caret && caret.top >= scroller.top && caret.bottom <= scroller.bottom) {
    const caretHeight = caret.bottom - caret.top;
    const offset = Math.min(Math.max(caret.top - scroller.top, 0), Math.max(0, scroller.height - caretHeight));
    return { view: focused, position: head, offset };
  }
  const block = main.lineBlockAtHeight(scroller.top - main.documentTop);
  return { view: main, position: block.from, offset: 0 };
}

// Scrolls the main view so the anchored position sits at its offset again; a position that is
// not drawn is scrolled into view instead (not while reacting to a geometry change).
export function applyAnchor(main: EditorView, anchor: ScrollAnchor, afterGeometryChange: boolean): void {
  const position = Math.min(Math.max(anchor.position, 0), anchor.view.state.doc.length);
  const coords = anchor.view.coordsAtPos(position);
  const scroller = main.scrollDOM;
  if (coords) {
    const want = scroller.getBoundingClientRect().top + anchor.offset;
    const diff = coords.top - want;
    if (Math.abs(diff) > 1) scroller.scrollTop += diff;
  } else if (anchor.view === main && !afterGeometryChange) {
    main.dispatch({
      effects: EditorView.scrollIntoView(position, { y: "start", yMargin: anchor.offset }),
    });
  }
}
