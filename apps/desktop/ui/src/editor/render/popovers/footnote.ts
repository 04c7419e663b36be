// The footnote popover: the text of one footnote in a growing text area.
import { EditorSelection, type StateField } from "@codemirror/state";
import type { EditorView, TooltipView } from "@codemirror/view";
import { element } from "./dom";
import { closeReferencePopover, findItem, type PopoverTarget, type PopoverValue, type ReferencePopoverOptions } from "./state";
import { safeBody, type FootnoteItem } from "./texts";

const maxHeight = 200;

export class FootnotePopover implements TooltipView {
  readonly dom: HTMLElement;
  private done = false;
  private cancelled = false;
  private readonly text = element("textarea", "cm-visual-note-text");

  constructor(
    private readonly view: EditorView,
    private readonly field: StateField<PopoverValue<PopoverTarget> | null>,
    private readonly options: ReferencePopoverOptions,
  ) {
    const item = this.item();
    const title = item ? `Footnote ${item.number}` : "Footnote";
    this.dom = element("div", "cm-visual-popover cm-visual-popover-note");
    this.dom.setAttribute("role", "dialog");
    this.dom.setAttribute("aria-label", title);
    const head = element("div", "cm-visual-popover-head");
    head.append(element("span", "cm-visual-popover-title", title), element("span", "cm-visual-popover-hint", "Shift Enter for a new line"));
    this.text.rows = 3;
    this.text.spellcheck = true;
    this.text.setAttribute("aria-label", "Footnote text");
    this.text.value = item ? view.state.sliceDoc(item.contentFrom, item.contentTo) : "";
    this.dom.append(head, this.text);
    this.dom.addEventListener("keydown", (event) => event.stopPropagation());
    this.text.addEventListener("input", () => this.grow());
    this.text.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && !event.shiftKey) {
        event.preventDefault();
        this.save();
        this.close(true);
      } else if (event.key === "Escape") {
        event.preventDefault();
        this.cancelled = true;
        this.close(true);
      }
    });
    this.dom.addEventListener("focusout", (event) => {
      const next = event.relatedTarget as Node | null;
      if (next && this.dom.contains(next)) return;
      if (!this.cancelled && !this.done) this.save();
      requestAnimationFrame(() => {
        if (!this.dom.contains(document.activeElement)) this.close(false);
      });
    });
  }

  mount(): void {
    this.grow();
    this.text.focus();
    const end = this.text.value.length;
    this.text.setSelectionRange(end, end);
  }

  destroy(): void {
    this.done = true;
  }

  private item(): FootnoteItem | null {
    const target = this.view.state.field(this.field, false)?.target;
    const item = target ? findItem(this.options, this.view.state, target) : null;
    return item?.kind === "footnote" ? item : null;
  }

  private grow(): void {
    this.text.style.height = "auto";
    this.text.style.height = `${Math.min(maxHeight, this.text.scrollHeight + 2)}px`;
  }

  // Writes the text when it changed; blank lines would end the footnote's paragraph.
  save(): void {
    if (this.done) return;
    const item = this.item();
    if (!item) return;
    const text = safeBody(this.text.value.replace(/\n{2,}/g, "\n"));
    if (text === this.view.state.sliceDoc(item.contentFrom, item.contentTo)) return;
    this.view.dispatch({ changes: { from: item.contentFrom, to: item.contentTo, insert: text }, userEvent: "input.footnote" });
  }

  close(refocus: boolean): void {
    if (this.done) return;
    this.done = true;
    const item = this.item();
    this.view.dispatch({
      effects: closeReferencePopover.of(null),
      ...(refocus && item ? { selection: EditorSelection.single(item.from, item.to) } : {}),
    });
    if (refocus) this.view.focus();
  }
}
