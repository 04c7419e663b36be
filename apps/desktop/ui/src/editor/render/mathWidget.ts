// The widget that stands in the text for a math range, and the press behaviour that rendered
// widgets share: a click reveals the source, Alt+click (or any click where presses edit)
// hands the formula to the equation editor.
import { EditorSelection } from "@codemirror/state";
import { EditorView, WidgetType } from "@codemirror/view";
import { mathAt, type MathRange } from "../queries/tree";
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
      inner.innerHTML = renderMath(this.latex, this.display, this.macros, this.macrosKey);
      element.setAttribute("aria-label", this.latex);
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
