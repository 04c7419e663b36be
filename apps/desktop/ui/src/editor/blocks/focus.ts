// Shared helpers of the block widgets: elements, focus moves between a widget's fields, and
// the display of caption runs.
import type { EditorView, WidgetType } from "@codemirror/view";
import type { CaptionRun } from "./captions";

export const interactiveSelector = "input, textarea, select, button, a[href], label";
export const focusableSelector = "input, select, button, textarea, [contenteditable]:not([contenteditable=false])";

export const widgetOwners = new WeakMap<HTMLElement, WidgetType>();

export function makeElement<K extends keyof HTMLElementTagNameMap>(tag: K, className = "", text = ""): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text) element.textContent = text;
  return element;
}

export function focusLater(element: { focus(): void }): void {
  requestAnimationFrame(() => element.focus());
}

export function focusableControls(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter(
    (element) => !(element as HTMLInputElement).disabled && element.getClientRects().length > 0,
  );
}

export function focusControl(view: EditorView, control: HTMLElement): void {
  control.closest(".cm-block-widget")?.classList.add("cm-block-keyboard");
  control.focus({ preventScroll: true });
  if (document.activeElement !== control) {
    view.contentDOM.blur();
    control.focus({ preventScroll: true });
  }
  if (document.activeElement !== control) requestAnimationFrame(() => control.focus({ preventScroll: true }));
  control.scrollIntoView?.({ block: "nearest" });
}

export function moveFocus(view: EditorView, control: HTMLElement, backwards: boolean): void {
  const widget = control.closest<HTMLElement>(".cm-block-widget");
  if (!widget) return;
  const controls = focusableControls(widget);
  const next = controls[controls.indexOf(control) + (backwards ? -1 : 1)];
  if (next && controls.includes(control)) {
    focusControl(view, next);
    return;
  }
  widget.classList.remove("cm-block-keyboard");
  control.blur();
  view.focus();
}

let editable: string | null = null;

export function editableMode(): string {
  if (editable !== null) return editable;
  try {
    const probe = document.createElement("span");
    probe.contentEditable = "plaintext-only";
    editable = probe.contentEditable === "plaintext-only" ? "plaintext-only" : "true";
  } catch {
    editable = "true";
  }
  return editable;
}

export function showCaptionRuns(element: HTMLElement, runs: readonly CaptionRun[]): void {
  element.replaceChildren(
    ...runs.map((run) => {
      if (run.kind === "text") return document.createTextNode(run.text);
      if (run.kind === "math") {
        const span = makeElement("span", "cm-caption-math");
        span.innerHTML = run.html;
        return span;
      }
      const chip = makeElement("span", `cm-caption-chip cm-caption-chip-${run.kind}${run.known ? "" : " cm-caption-chip-missing"}`, run.text);
      chip.title = run.title;
      return chip;
    }),
  );
}
