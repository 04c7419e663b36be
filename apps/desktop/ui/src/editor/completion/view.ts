// The kind label drawn at the right of each completion row.
import type { Completion } from "@codemirror/autocomplete";
import { kindLabels } from "./config";
import type { KindedCompletion } from "./sources";

export const kindColumn = {
  position: 90,
  render(completion: Completion): Node | null {
    const kind = (completion as KindedCompletion).kind;
    const text = kind === undefined ? undefined : kindLabels[kind];
    if (!text) return null;
    const element = document.createElement("span");
    element.className = "cm-completionKind";
    element.textContent = text;
    return element;
  },
};
