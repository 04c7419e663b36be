// The heads that stand for the \begin line of a code listing (language menu, caption, line
// numbers) and of a columns block (count), changing the text through the block actions.
import type { EditorView, WidgetType } from "@codemirror/view";
import { listingLanguages, listingLabel, plainTextListing } from "../grammar/listings";
import { currentListingLanguage, setListingOption, type BlockAction } from "./conversions";
import { makeElement } from "./focus";
import { BlockMenuView } from "./menuView";
import type { Block } from "./types";
import { BlockWidget, inlineField, type BlockRuntime } from "./widgets";

// Runs a head's operation on the block the element stands for.
export type HeadPerform = (view: EditorView, block: Block, action: BlockAction) => void;

export interface CodeHeadData {
  language: string;
  caption: string | null;
  number: string | null;
  numbers: boolean;
}

export interface ColumnsHeadData {
  count: number;
  balanced: boolean;
}

// A button that keeps the editor's focus and selection where they are.
export function makeToolButton(classNames: string, label: string, action: (event: MouseEvent) => void): HTMLButtonElement {
  const button = makeElement("button", classNames);
  button.type = "button";
  button.setAttribute("aria-label", label);
  button.addEventListener("mousedown", (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
  button.addEventListener("click", (event) => {
    event.preventDefault();
    event.stopPropagation();
    action(event);
  });
  return button;
}

const arrow = '<svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="m2.5 4 2.5 2.5L7.5 4" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"/></svg>';
const numberedLines = '<svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linecap="round"><path d="M6 3.5h6M6 7h6M6 10.5h6"/><path d="M2.5 2.8v1.6M2.5 6.3v1.6M2.5 9.8v1.6"/></svg>';

let openLanguage: { menu: BlockMenuView; off: () => void } | null = null;

function closeLanguageMenu(view: EditorView | null, refocus: boolean): void {
  const open = openLanguage;
  if (!open) return;
  openLanguage = null;
  open.off();
  open.menu.destroy();
  if (refocus && view) view.focus();
}

export function openLanguageMenu(view: EditorView, button: HTMLElement, language: string, choose: (action: BlockAction) => void): BlockMenuView {
  closeLanguageMenu(null, false);
  const current = language;
  const menu = new BlockMenuView(
    view,
    {
      title: "Language",
      entries: [
        {
          type: "choices",
          id: "language",
          label: "",
          options: [
            { id: "plain", label: plainTextListing.label, checked: current === "", op: { kind: "language", to: "plain" } },
            ...listingLanguages.map((entry) => ({ id: entry.id, label: entry.label, checked: entry.id === current, op: { kind: "language", to: entry.id } as BlockAction })),
          ],
        },
      ],
    },
    {
      run: (action) => {
        closeLanguageMenu(view, true);
        choose(action);
      },
      commit: () => undefined,
      close: (refocus) => closeLanguageMenu(view, refocus),
    },
  );
  menu.dom.classList.add("cm-code-language-menu");
  view.dom.append(menu.dom);
  const outside = (event: MouseEvent) => {
    if (!menu.contains(event.target as Node)) closeLanguageMenu(view, false);
  };
  const doc = view.dom.ownerDocument;
  doc.addEventListener("mousedown", outside, true);
  openLanguage = { menu, off: () => doc.removeEventListener("mousedown", outside, true) };
  requestAnimationFrame(() => {
    if (openLanguage?.menu !== menu) return;
    menu.place(button.getBoundingClientRect(), "below");
    const checked = menu.dom.querySelector<HTMLElement>(".cm-block-menu-checked");
    if (checked) {
      checked.focus({ preventScroll: true });
      checked.scrollIntoView?.({ block: "center" });
    } else menu.focusFirst();
  });
  return menu;
}

export class CodeHeadWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly data: CodeHeadData,
    readonly perform: HeadPerform,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof CodeHeadWidget && this.same(other) && JSON.stringify(other.data) === JSON.stringify(this.data);
  }
  className(): string {
    return "cm-block-head cm-code-head";
  }
  render(element: HTMLElement, view: EditorView): void {
    const label = listingLabel(this.data.language);
    const block = () => this.runtime.blockFor(view, element);
    const language = makeToolButton("cm-code-language", `Language: ${label}`, () => {
      const target = block();
      if (!target) return;
      openLanguageMenu(view, language, currentListingLanguage(target), (action) => this.perform(view, target, action));
    });
    language.setAttribute("aria-haspopup", "menu");
    language.append(makeElement("span", "", label));
    const chevron = makeElement("span", "cm-code-language-arrow");
    chevron.innerHTML = arrow;
    language.append(chevron);
    element.append(language);
    const caption = makeElement("div", "cm-block-caption-line cm-code-caption");
    if (this.data.caption !== null) caption.append(makeElement("span", "cm-block-caption-title", this.data.number ? `Listing ${this.data.number}.` : "Listing."), document.createTextNode(" "));
    caption.append(
      inlineField(view, {
        className: "cm-block-caption",
        label: "Caption",
        placeholder: "Add a caption",
        value: this.data.caption ?? "",
        runs: null,
        commit: (value) => {
          const target = block();
          const trimmed = value.trim();
          if (target) this.runtime.apply(view, target, (text, found) => setListingOption(text, found, "caption", trimmed === "" ? null : trimmed));
        },
      }),
    );
    element.append(caption);
    const on = this.data.numbers;
    const numbers = makeToolButton(on ? "cm-code-numbers cm-code-numbers-on" : "cm-code-numbers", "Line numbers", () => {
      const target = block();
      if (target) this.perform(view, target, { kind: "line-numbers", on: !on });
    });
    numbers.innerHTML = numberedLines;
    numbers.title = on ? "Hide line numbers" : "Show line numbers";
    numbers.setAttribute("aria-pressed", String(on));
    element.append(numbers);
  }
  override get estimatedHeight(): number {
    return 34;
  }
}

export class ColumnsHeadWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly data: ColumnsHeadData,
    readonly perform: HeadPerform,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof ColumnsHeadWidget && this.same(other) && other.data.count === this.data.count && other.data.balanced === this.data.balanced;
  }
  className(): string {
    return "cm-block-head cm-columns-head";
  }
  render(element: HTMLElement, view: EditorView): void {
    element.append(makeElement("span", "cm-block-label", "Columns"));
    const group = makeElement("span", "cm-columns-count");
    group.setAttribute("role", "radiogroup");
    group.setAttribute("aria-label", "Number of columns");
    for (const count of [2, 3, 4]) {
      const current = count === this.data.count;
      const option = makeToolButton(current ? "cm-columns-option cm-columns-option-on" : "cm-columns-option", `${count} columns`, () => {
        if (current) return;
        const target = this.runtime.blockFor(view, element);
        if (target) this.perform(view, target, { kind: "columns", to: count });
      });
      option.textContent = String(count);
      option.setAttribute("role", "radio");
      option.setAttribute("aria-checked", String(current));
      group.append(option);
    }
    element.append(group);
  }
  override get estimatedHeight(): number {
    return 30;
  }
}

export function codeHeadData(block: Block, number: string | null): CodeHeadData {
  return { language: block.args[0] ?? "", caption: block.caption?.text ?? null, number, numbers: block.args[1] === "numbers" };
}

export function columnsHeadData(block: Block): ColumnsHeadData {
  const count = Number(block.option?.text ?? "");
  return { count: Number.isInteger(count) && count > 0 ? count : 2, balanced: !block.name.endsWith("*") };
}
