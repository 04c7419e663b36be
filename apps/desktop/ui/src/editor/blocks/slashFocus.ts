// Where the caret goes after a slash item went in: a new figure is selected, a new table's
// grid takes its first cell, a new listing opens its language menu.
import type { StateField } from "@codemirror/state";
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { focusTableGridLater } from "../tables/document";
import type { BlockState } from "./render";
import type { SlashItem } from "./slashItems";

export function afterSlashInsert(view: EditorView, field: StateField<BlockState>, item: SlashItem, from: number, to: number): void {
  const value = view.state.field(field, false);
  const block = value?.blocks.find((candidate) => candidate.from >= from && candidate.from <= to && candidate.parent === -1 || (candidate.from >= from && candidate.to <= to));
  if (!block) return;
  if (item.focus === "figure") {
    view.dispatch({ selection: EditorSelection.range(block.from, block.to), userEvent: "select" });
  } else if (item.focus === "table") {
    focusTableGridLater(view, block.from, block.to, { row: "first", column: "first" });
  } else if (item.focus === "code") {
    requestAnimationFrame(() => {
      for (const button of view.contentDOM.querySelectorAll<HTMLElement>(".cm-code-language")) {
        let at: number;
        try {
          at = view.posAtDOM(button);
        } catch {
          continue;
        }
        if (at >= block.from && at <= block.to) {
          button.click();
          return;
        }
      }
    });
  }
}
