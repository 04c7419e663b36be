// @vitest-environment node
// Every class name the views write for a visible part has a style rule; the ones that don't are
// state markers and hooks, listed here with why, so that a part left in the engine's default
// look fails here before anyone opens the window.
import { describe, expect, it } from "vitest";
import { classRules } from "../../scripts/class-rules.mjs";

const WITHOUT_RULE: Record<string, string> = {
  // States and modifiers, read by code or by rules that select on an attribute instead.
  back: "research window pop-out state",
  "build-row": "footer row that opens the problems",
  "cm-bib-is-empty": "bibliography card state",
  "cm-bib-source-mode": "bibliography card state",
  "cm-math-error": "coloured by its inline style",
  "cm-references-authoryear": "references list in author-year style",
  "cm-tooltip-above": "placement read by the slash menu",
  "cm-tooltip-below": "placement read by the slash menu",
  previewing: "board showing a tidy proposal",
  "read-only": "table state",
  tall: "table cell spanning rows, read by the row layout",
  tinted: "table cell state",
  "text-only": "card without a picture",
  "vask-tikz-canvas": "picture shown in the visual editor",
  // Hooks: the part's look comes from another class it carries or from its children.
  "capture-scrim": "drawn by vask-scrim",
  "presets-scrim": "drawn by vask-scrim",
  "viewer-scrim": "drawn by vask-scrim",
  "create-error": "drawn by vask-dialog-error",
  "template-error": "drawn by vask-dialog-error",
  "window-menu-button": "drawn by header-button",
  "row-content": "drawn by chip-list",
  "editor-host": "sized by its inline style",
  "cm-find": "the find bar's root; its parts are styled",
  "cm-header-abstract-text": "drawn by the header field's class",
  "cm-header-authors": "drawn by the header field's class",
  "cm-header-date": "drawn by the header field's class",
  "cm-references-dot": "drawn by the references list's rules",
  "cm-references-text": "drawn by the references list's rules",
  "vask-diagram": "the diagram editor's root; its parts are styled",
  "vask-tikz": "the picture editor's root; its parts are styled",
  "vask-tikz-help": "hidden description for assistive technology",
  choice: "table toolbar group; its buttons are styled",
  // Editor modes' own parts, styled with the modes.
  "cm-block-caption": "blocks mode",
  "cm-blocks-blank-text": "blocks mode",
  "cm-blocks-styled": "blocks mode, styled inline",
  "cm-chip-ref": "blocks mode",
  "cm-theorem-name-field": "blocks mode",
  "cm-visual-heading": "visual mode",
  "cm-visual-styled": "visual mode, styled inline",
  // Not class attributes: LaTeX document classes and labels the layout data calls className.
  IEEEtran: "LaTeX class",
  acmart: "LaTeX class",
  elsarticle: "LaTeX class",
  llncs: "LaTeX class",
  memoir: "LaTeX class",
  scrartcl: "LaTeX class",
  scrbook: "LaTeX class",
  class: "template kind",
  Journal: "template kind label",
};

describe("class names and their style rules", () => {
  // Parsing every source file takes seconds on a loaded machine.
  it("leaves no class without a rule but the listed markers and hooks", { timeout: 120000 }, () => {
    const { unruled } = classRules();
    expect(unruled).toEqual(Object.keys(WITHOUT_RULE).sort());
  });
});
