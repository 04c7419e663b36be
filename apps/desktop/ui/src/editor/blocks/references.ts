// Hand-written reference lists in Blocks mode: the head and foot of the list, the marker that
// stands for each `\bibitem`, and the operations behind them (a new item, a renamed key, the
// move of every item into the BibTeX file).
import { EditorSelection, type StateField } from "@codemirror/state";
import { EditorView, WidgetType } from "@codemirror/view";
import { convertBibitems, nextReferenceKey, parseBibitems } from "../bibliography/bibitems";
import type { MovedReference } from "../references/bibliography";
import { focusLater, makeElement } from "./focus";
import { blockEdit, type BlocksContext, type BlockState } from "./render";
import type { Block } from "./types";
import { BlockWidget, type BlockRuntime } from "./widgets";

type MoveFunction = (entries: MovedReference[]) => Promise<string | null> | string | null;

export function referencesBody(text: string, block: Block): string {
  return block.bodyFrom >= 0 && block.bodyTo >= block.bodyFrom ? text.slice(block.bodyFrom, block.bodyTo) : "";
}

// Whether "Move to refs.bib" is offered and why it is off: null (not offered), "" (ready) or the reason.
export function moveState(body: string, offered: boolean): string | null {
  if (!offered) return null;
  const conversion = convertBibitems(parseBibitems(body));
  if (conversion.failed.length > 0) return `Couldn't read ${conversion.failed.join(", ")}`;
  return conversion.entries.length > 0 ? "" : "No references to move yet";
}

// The key as written: no blanks, commas, braces, nor characters that would break the item's
// LaTeX or its BibTeX entry.
export function cleanReferenceKey(key: string): string {
  return key.trim().replace(/[\s,{}\\%#~^$&]/g, "");
}

const bibitemKey = /\\bibitem\s*(?:\[[^\]\n]*\])?\s*\{([^{}\n]*)\}/;

export function referenceKeyChange(line: { from: number; text: string }, key: string): { from: number; to: number; insert: string } | null {
  const match = bibitemKey.exec(line.text);
  const written = cleanReferenceKey(key);
  if (!match || match[1]!.trim() === "" || written === "") return null;
  const from = line.from + match.index + match[0].length - 1 - match[1]!.length;
  return { from, to: from + match[1]!.length, insert: written };
}

// Where an item's text starts: after its markup, or on the next line when the markup fills its own.
export function itemTextStart(doc: EditorView["state"]["doc"], position: number): number {
  const line = doc.lineAt(position);
  const markup = /^[^\S\n]*\\bibitem(?:\[[^\]\n]*\])?\{[^{}\n]*\}[^\S\n]*/.exec(line.text);
  if (!markup) return position;
  if (markup[0].length === line.length && line.number < doc.lines) {
    const next = doc.line(line.number + 1);
    if (!/^\s*\\(?:end|bibitem)/.test(next.text)) return next.from + (next.text.length - next.text.trimStart().length);
  }
  return line.from + markup[0].length;
}

export function referenceOperations(
  context: BlocksContext,
  field: () => StateField<BlockState>,
): Pick<BlockRuntime, "addReference" | "moveReferences" | "setReferenceKey"> {
  return {
    addReference(view, block) {
      const doc = view.state.doc;
      const body = referencesBody(doc.toString(), block);
      const key = nextReferenceKey(parseBibitems(body));
      const indent = /^[ \t]*/.exec(doc.lineAt(block.from).text)![0];
      const item = `${indent}\\bibitem{${key}} `;
      let change: { from: number; to: number; insert: string };
      let caret: number;
      if (block.bodyFrom >= 0 && body.trim() === "") {
        change = { from: block.bodyFrom, to: block.bodyTo, insert: item };
        caret = block.bodyFrom + item.length;
      } else {
        const closing = doc.lineAt(block.footFrom).from;
        change = { from: closing, to: closing, insert: `${item}\n` };
        caret = closing + item.length;
      }
      view.dispatch({ changes: change, selection: EditorSelection.cursor(caret), scrollIntoView: true, userEvent: "input.block", annotations: blockEdit.of(true) });
      view.focus();
      requestAnimationFrame(() => {
        const input = [...view.dom.querySelectorAll<HTMLInputElement>(".cm-reference-key")].find((candidate) => candidate.value === key);
        if (!input) return;
        input.focus();
        input.select();
      });
    },
    moveReferences(view, block) {
      const move = context.host()?.moveReferences as MoveFunction | undefined;
      if (!move) return;
      const started = view.state.sliceDoc(block.from, block.to);
      const conversion = convertBibitems(parseBibitems(referencesBody(view.state.doc.toString(), block)));
      if (conversion.failed.length > 0 || conversion.entries.length === 0) return;
      const entries: MovedReference[] = conversion.entries.map((entry) => ({ key: entry.key, text: entry.text, ...(entry.doi ? { doi: entry.doi } : {}) }));
      void Promise.resolve(move(entries)).then((replacement) => {
        if (typeof replacement !== "string") return;
        // Only the list the move read is replaced; an edit since then keeps the list as it is.
        const current = view.state.field(field(), false)?.blocks.find(
          (candidate) => candidate.family === "references" && view.state.sliceDoc(candidate.from, candidate.to) === started,
        );
        if (!current) return;
        view.dispatch({
          changes: { from: current.from, to: current.to, insert: replacement },
          selection: EditorSelection.cursor(current.from),
          scrollIntoView: true,
          userEvent: "input.references",
          annotations: blockEdit.of(true),
        });
      });
    },
    setReferenceKey(view, position, key) {
      const line = view.state.doc.lineAt(Math.min(position, view.state.doc.length));
      const change = referenceKeyChange(line, key);
      if (change) view.dispatch({ changes: change, userEvent: "input.block", annotations: blockEdit.of(true) });
    },
  };
}

export class ReferencesHeadWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly count: number,
    readonly active: boolean,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof ReferencesHeadWidget && this.same(other) && other.count === this.count && other.active === this.active;
  }
  className(): string {
    return `cm-block-head cm-references-heading${this.active ? " cm-block-active" : ""}`;
  }
  render(element: HTMLElement): void {
    element.append(makeElement("div", "cm-references-title", "References"));
  }
  override get estimatedHeight(): number {
    return 52;
  }
}

export class ReferencesFootWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly movable: string | null,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof ReferencesFootWidget && this.same(other) && other.movable === this.movable;
  }
  className(): string {
    return "cm-references-foot";
  }
  render(element: HTMLElement, view: EditorView): void {
    const source = makeElement("div", "cm-references-source", "Written in this file");
    const link = (text: string, run: (block: Block) => void) => {
      const button = makeElement("button", "cm-references-link", text);
      button.type = "button";
      button.addEventListener("click", () => {
        const block = this.runtime.blockFor(view, element);
        if (block) run(block);
      });
      return button;
    };
    source.append(makeElement("span", "cm-references-dot", "\u00b7"), link("Add a reference", (block) => this.runtime.addReference?.(view, block)));
    if (this.movable !== null) {
      const move = link("Move to refs.bib", (block) => this.runtime.moveReferences?.(view, block));
      move.disabled = this.movable !== "";
      move.title = this.movable || "Turn these entries into BibTeX and cite them from the .bib file";
      source.append(makeElement("span", "cm-references-dot", "\u00b7"), move);
    }
    element.append(source);
  }
  override press(view: EditorView, element: HTMLElement): void {
    const block = this.runtime.blockFor(view, element);
    if (block) this.runtime.enter(view, block, true);
  }
  override get estimatedHeight(): number {
    return 34;
  }
}

export class ReferenceMarkerWidget extends WidgetType {
  constructor(
    readonly runtime: BlockRuntime,
    readonly marker: string,
    readonly key: string,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof ReferenceMarkerWidget && other.runtime === this.runtime && other.marker === this.marker && other.key === this.key;
  }
  toDOM(view: EditorView): HTMLElement {
    const marker = makeElement("span", "cm-block-reference-marker");
    marker.append(makeElement("span", "cm-block-reference-label", this.marker.replace(/^\[|\]$/g, "")));
    const input = makeElement("input", "cm-reference-key");
    input.type = "text";
    input.value = this.key;
    input.tabIndex = 0;
    input.spellcheck = false;
    input.autocomplete = "off";
    input.setAttribute("aria-label", "Citation key");
    input.title = "Citation key";
    const size = () => (input.style.width = `calc(${Math.max(3, input.value.length)}ch + 12px)`);
    size();
    input.addEventListener("input", size);
    let restoring = false;
    const toText = () => {
      let at: number;
      try {
        at = view.posAtDOM(marker);
      } catch {
        return;
      }
      view.dispatch({ selection: EditorSelection.cursor(itemTextStart(view.state.doc, at)), userEvent: "select" });
      focusLater(view);
    };
    input.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Enter" || event.key === "Tab") {
        event.preventDefault();
        input.blur();
      } else if (event.key === "Escape") {
        event.preventDefault();
        restoring = true;
        input.value = this.key;
        input.blur();
      }
    });
    input.addEventListener("blur", () => {
      const value = input.value.trim();
      if (!restoring && value !== "" && value !== this.key) {
        try {
          this.runtime.setReferenceKey?.(view, view.posAtDOM(marker), value);
        } catch {
          // The marker left the document while its key was edited.
        }
      }
      restoring = false;
      toText();
    });
    input.addEventListener("mousedown", (event) => event.stopPropagation());
    marker.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || event.target === input) return;
      event.preventDefault();
      toText();
    });
    marker.append(input);
    return marker;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}
