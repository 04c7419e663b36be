// Find in file: CodeMirror's search state and match highlighting under the system's find bar.
import { search } from "@codemirror/search";
import type { Extension } from "@codemirror/state";
import { EditorView, type Panel } from "@codemirror/view";
import type { FindBarFactory } from "./bar";
import { barFocus, forgetPanelState, panelState } from "./state";
import { findBarTheme, findTheme } from "./theme";

export function findPanel(factory: FindBarFactory): Extension {
  return [
    search({
      top: true,
      literal: true,
      scrollToMatch: (range) => EditorView.scrollIntoView(range, { y: "center" }),
      createPanel(view): Panel {
        const dom = document.createElement("div");
        dom.className = "cm-find";
        const state = panelState(view);
        state.anchor = view.state.selection.main.from;
        const bar = factory.mount(dom, state);
        barFocus.set(view, (replace) => bar.focus(replace));
        return {
          dom,
          top: true,
          update(update) {
            state.update(update);
            bar.update();
          },
          destroy() {
            bar.destroy();
            barFocus.delete(view);
            forgetPanelState(view);
          },
        };
      },
    }),
    findTheme,
    findBarTheme,
  ];
}

export { openFind, findNext, findPrevious, closeFind, findCloseProviders, type FindController, type FindStatus } from "./state";
export { createFindBar, type FindBarFactory, type FindKeyLabels, type MountedFindBar } from "./bar";
export { searchOptionToggles, toggleTitle, type SearchOptionValues, type SearchOptionToggles } from "./toggles";
export { letterForKey, findOptionChord, matchCountLabel, formatCount, type KeyboardLayout, type FindOption } from "./keys";
export {
  applyTextEdits,
  emptyFindSpec,
  escapeRegExp,
  expandGroups,
  findMatches,
  isValidFind,
  matchCap,
  replacementEdits,
  type FindSpec,
  type TextEdit,
  type TextRange,
} from "./search";
