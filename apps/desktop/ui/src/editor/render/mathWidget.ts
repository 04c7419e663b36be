// The widget that stands in the text for a math range, and the press behaviour that rendered
// widgets share: a click reveals the source, Alt+click (or any click where presses edit)
// hands the formula to the equation editor.
import { EditorSelection } from "@codemirror/state";
import { EditorView, WidgetType } from "@codemirror/view";
import { mathAt, type MathRange } from "../queries/tree";
import { drawDisplay, drawLater, drawsLate } from "./lateMath";
import { renderMath } from "./math";

export type MathEdit = (math: MathRange, rect: DOMRect) => void;

export function pressToCaret(element: HTMLElement, view: EditorView, edit?: MathEdit | null, pressEdits = false): void {
  element.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    let pos: number;
    try {
      pos = view.posAtDOM(element);
    } catch {
      return;
    }
    const inner = Math.min(pos + 1, view.state.doc.length);
    if (edit && (event.altKey || pressEdits)) {
      const math = mathAt(view.state, inner);
      if (math) {
        if (pressEdits) {
          view.dispatch({ selection: EditorSelection.single(math.from, math.to), userEvent: "select.pointer" });
          view.focus();
        }
        edit(math, element.getBoundingClientRect());
        return;
      }
    }
    view.dispatch({ selection: EditorSelection.cursor(inner), userEvent: "select.pointer" });
    view.focus();
  });
}

// About the width KaTeX gives a formula: a character per letter, digit, operator or control
// word, scripts smaller.
export function lateWidth(latex: string): number {
  const scripts = (latex.match(/[_^](\{[^{}]*\}|.)/g) ?? []).join("");
  const count = (text: string) => text.replace(/\\[a-zA-Z]+/g, "x").replace(/[{}_^\s]/g, "").length;
  const inScripts = count(scripts);
  return Math.min(40, Math.max(0.6, 0.62 * (count(latex) - inScripts) + 0.45 * inScripts));
}

// A one-line display formula before any was measured.
const displayGuessPx = 40;

export class MathWidget extends WidgetType {
  constructor(
    readonly latex: string,
    readonly display: boolean,
    readonly number: string | null = null,
    readonly macros: Readonly<Record<string, string>> = {},
    readonly macrosKey = "",
    readonly edit: MathEdit | null = null,
    readonly pressEdits = false,
    readonly selected = false,
    // Where the formula was built, when it may be drawn out of sight as an empty box and filled
    // in as it comes in sight or scrolling pauses (render/lateMath.ts).
    readonly at: number | null = null,
  ) {
    super();
  }

  override eq(other: MathWidget): boolean {
    return (
      other.latex === this.latex &&
      other.display === this.display &&
      other.number === this.number &&
      other.macrosKey === this.macrosKey &&
      other.pressEdits === this.pressEdits &&
      other.selected === this.selected
    );
  }

  toDOM(view: EditorView): HTMLElement {
    const element = document.createElement(this.display ? "div" : "span");
    element.className = `cm-math ${this.display ? "cm-math-display" : "cm-math-inline"}`;
    if (this.pressEdits) element.classList.add("cm-math-editable");
    if (this.selected) element.classList.add("cm-math-selected");
    element.setAttribute("role", "img");
    const inner = document.createElement("span");
    if (this.latex.trim() === "") {
      element.classList.add("cm-math-empty");
      inner.textContent = "Equation";
      element.setAttribute("aria-label", "Empty equation");
    } else {
      element.setAttribute("aria-label", this.latex);
      const fill = () => (inner.innerHTML = renderMath(this.latex, this.display, this.macros, this.macrosKey));
      const late = this.at !== null && drawsLate(view, this.at);
      // Heights are only kept for formulas that may be drawn late.
      if (this.display && this.at !== null) drawDisplay(view, inner, `math|${this.latex}|${this.macrosKey}`, displayGuessPx, late, fill);
      else if (late) {
        inner.className = "cm-math-late";
        inner.style.width = `${lateWidth(this.latex)}em`;
        drawLater(view, element, () => {
          inner.removeAttribute("class");
          inner.removeAttribute("style");
          fill();
        });
      } else fill();
    }
    element.append(inner);
    if (this.number !== null) {
      const number = document.createElement("span");
      number.className = "cm-math-number";
      number.textContent = `(${this.number})`;
      element.append(number);
    }
    if (this.pressEdits) element.title = "Click to edit";
    pressToCaret(element, view, this.edit, this.pressEdits);
    return element;
  }

  override get estimatedHeight(): number {
    return this.display ? 48 : -1;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}
