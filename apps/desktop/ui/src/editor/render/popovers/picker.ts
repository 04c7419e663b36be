// The citation and reference picker: edits the keys (and page or note) of a citation or the
// label of a reference, or writes a new one where an at sign was typed.
import { EditorSelection, type StateField } from "@codemirror/state";
import { EditorView, type TooltipView } from "@codemirror/view";
import { crossIcon, element, onFocusLeaving } from "./dom";
import {
  closeReferencePopover,
  findItem,
  type PopoverTarget,
  type PopoverValue,
  type ReferencePopoverOptions,
  type SuggestionRow,
} from "./state";
import {
  applePlatform,
  citationEdits,
  citationText,
  dominantCitationCommand,
  pickerKey,
  pointerMoved,
  referenceText,
  type CiteItem,
  type RefItem,
} from "./texts";

type Mode = "cite" | "ref";

const resultLimit = 8;
let listCounter = 0;

export function emptyResultsMessage(mode: Mode, query: string, keys: number): string {
  if (mode === "cite") {
    if (query !== "") return "No matching sources. Return adds this key.";
    return keys > 0 ? "Every source is already cited here" : "No sources in the bibliography yet";
  }
  return query !== "" ? "No matching labels. Return uses this label." : "No labels yet";
}

export class CitationPicker implements TooltipView {
  readonly dom: HTMLElement;
  private done = false;
  private mode: Mode;
  private readonly insert: boolean;
  private keys: string[];
  private readonly initialNote: string;
  private results: readonly SuggestionRow[] = [];
  private active = 0;
  private readonly moved = pointerMoved();
  private readonly listId = `cm-visual-results-${listCounter++}`;
  private readonly search = element("input", "cm-visual-search");
  private readonly note = element("input", "cm-visual-note");
  private readonly noteRow = element("label", "cm-visual-note-row");
  private readonly tokens = element("div", "cm-visual-tokens");
  private readonly list = element("div", "cm-visual-results");
  private readonly head = element("div", "cm-visual-popover-head");
  private readonly tabs: HTMLButtonElement[] = [];
  private readonly title = element("span", "cm-visual-popover-title");

  constructor(
    private readonly view: EditorView,
    private readonly field: StateField<PopoverValue<PopoverTarget> | null>,
    private readonly options: ReferencePopoverOptions,
  ) {
    const target = this.target()!;
    this.insert = target.kind === "insert";
    this.mode = target.kind === "ref" ? "ref" : "cite";
    const item = this.item();
    this.keys = item ? [...(item.kind === "cite" ? item.keys : item.labels)] : [];
    const last = item?.kind === "cite" ? item.notes[item.notes.length - 1] : undefined;
    this.initialNote = last ? view.state.sliceDoc(last.from, last.to) : "";

    this.dom = element("div", "cm-visual-popover");
    this.dom.setAttribute("role", "dialog");
    this.buildHead();
    const fieldBox = element("div", "cm-visual-field");
    this.search.spellcheck = false;
    this.search.autocomplete = "off";
    this.search.setAttribute("role", "combobox");
    this.search.setAttribute("aria-expanded", "true");
    this.search.setAttribute("aria-controls", this.listId);
    fieldBox.append(this.tokens, this.search);
    fieldBox.addEventListener("mousedown", (event) => {
      if (event.target === fieldBox || event.target === this.tokens) {
        event.preventDefault();
        this.search.focus();
      }
    });
    this.list.id = this.listId;
    this.list.setAttribute("role", "listbox");
    this.noteRow.append(element("span", "cm-visual-note-label", "Page or note"), this.note);
    this.note.placeholder = "p. 12";
    this.note.spellcheck = false;
    this.note.value = this.initialNote;
    const foot = element("div", "cm-visual-popover-foot");
    foot.append(
      element("span", "cm-visual-popover-hint", `\u21b5 adds, ${applePlatform() ? "\u2318" : "Ctrl+"}\u21b5 saves, esc cancels`),
    );
    this.dom.append(this.head, fieldBox, this.list, this.noteRow, foot);

    this.dom.addEventListener("mousedown", (event) => {
      if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
    });
    this.dom.addEventListener("keydown", (event) => event.stopPropagation());
    this.search.addEventListener("input", () => this.refresh());
    this.search.addEventListener("keydown", (event) => this.searchKey(event));
    this.note.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        this.commit();
      } else if (event.key === "Escape") {
        event.preventDefault();
        this.cancel();
      }
    });
    onFocusLeaving(this.dom, () => {
      if (!this.done && this.view.state.field(this.field, false)) this.commit(false);
    });
    this.render();
  }

  mount(): void {
    this.search.focus();
  }

  destroy(): void {
    this.done = true;
  }

  private target(): PopoverTarget | null {
    return this.view.state.field(this.field, false)?.target ?? null;
  }

  private item(): CiteItem | RefItem | null {
    const target = this.target();
    if (!target) return null;
    const item = findItem(this.options, this.view.state, target);
    return item && item.kind !== "footnote" ? item : null;
  }

  private buildHead(): void {
    if (this.insert) {
      const tabs = element("div", "cm-visual-tabs");
      tabs.setAttribute("role", "tablist");
      tabs.setAttribute("aria-label", "Insert");
      for (const [mode, label] of [
        ["cite", "Citation"],
        ["ref", "Reference"],
      ] as const) {
        const tab = element("button", "cm-visual-tab", label);
        tab.type = "button";
        tab.setAttribute("role", "tab");
        tab.dataset.mode = mode;
        tab.addEventListener("click", () => this.switchMode(mode));
        tab.addEventListener("keydown", (event) => {
          if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
          event.preventDefault();
          this.switchMode(this.mode === "cite" ? "ref" : "cite");
          this.tabs.find((candidate) => candidate.dataset.mode === this.mode)!.focus();
        });
        this.tabs.push(tab);
        tabs.append(tab);
      }
      this.head.append(tabs);
    } else {
      this.head.append(this.title);
    }
    const link = element("button", "cm-visual-popover-link", "Edit as LaTeX");
    link.type = "button";
    link.hidden = this.insert || !this.options.reveal;
    link.addEventListener("click", () => this.editAsLatex());
    this.head.append(link);
  }

  private switchMode(mode: Mode): void {
    if (mode === this.mode) return;
    this.mode = mode;
    if (this.insert) this.keys = [];
    this.render();
  }

  private query(): string {
    return this.search.value.trim();
  }

  // Layout that follows the mode, then the tokens and the result list.
  private render(): void {
    const cite = this.mode === "cite";
    const label = `${this.insert ? "Insert" : "Edit"} ${cite ? "citation" : "reference"}`;
    this.dom.setAttribute("aria-label", label);
    this.title.textContent = cite ? "Citation" : "Reference";
    for (const tab of this.tabs) {
      const selected = tab.dataset.mode === this.mode;
      tab.setAttribute("aria-selected", String(selected));
      tab.tabIndex = selected ? 0 : -1;
    }
    const placeholder = cite ? "Search by author, year or title" : "Search labels";
    this.search.placeholder = placeholder;
    this.search.setAttribute("aria-label", placeholder);
    this.noteRow.hidden = !cite;
    this.renderTokens();
    this.refresh();
  }

  private renderTokens(): void {
    const context = this.options.context();
    this.tokens.replaceChildren(
      ...this.keys.map((key) => {
        const token = element("span", "cm-visual-token");
        token.append(element("span", "cm-visual-token-key", key));
        const label = this.mode === "cite" ? context.citation(key) : context.label(key);
        if (label) token.append(element("span", "cm-visual-token-label", label));
        const remove = element("button", "cm-visual-token-remove");
        remove.type = "button";
        remove.setAttribute("aria-label", `Remove ${key}`);
        remove.append(crossIcon());
        remove.addEventListener("mousedown", (event) => {
          event.preventDefault();
          this.keys = this.keys.filter((kept) => kept !== key);
          this.renderTokens();
          this.refresh();
          this.search.focus();
        });
        token.append(remove);
        return token;
      }),
    );
  }

  private refresh(): void {
    const query = this.query();
    const provider = this.options.references();
    const found = provider ? (this.mode === "cite" ? provider.citations(query) : provider.labels(query)) : [];
    const chosen = new Set(this.keys);
    this.results = found.filter((row) => !chosen.has(row.key)).slice(0, resultLimit);
    this.active = Math.min(Math.max(this.active, 0), Math.max(this.results.length - 1, 0));
    if (this.results.length === 0) {
      this.list.replaceChildren(element("div", "cm-visual-empty", emptyResultsMessage(this.mode, query, this.keys.length)));
      this.search.removeAttribute("aria-activedescendant");
      return;
    }
    this.list.replaceChildren(
      ...this.results.map((row, index) => {
        const option = element("div", "cm-visual-result");
        option.id = `${this.listId}-${index}`;
        option.setAttribute("role", "option");
        const text = element("span", "cm-visual-result-text");
        text.append(element("span", "cm-visual-result-title", row.title || row.key));
        if (row.detail) text.append(element("span", "cm-visual-result-detail", row.detail));
        option.append(text, element("span", "cm-visual-result-key", row.key));
        option.addEventListener("mousedown", (event) => {
          event.preventDefault();
          this.choose(row.key);
        });
        option.addEventListener("mousemove", (event) => {
          if (this.moved(event) && this.active !== index) {
            this.active = index;
            this.markActive();
          }
        });
        return option;
      }),
    );
    this.markActive();
  }

  private markActive(): void {
    [...this.list.children].forEach((row, index) => row.setAttribute("aria-selected", String(index === this.active)));
    const row = this.list.children[this.active] as HTMLElement | undefined;
    if (row?.id) {
      this.search.setAttribute("aria-activedescendant", row.id);
      row.scrollIntoView?.({ block: "nearest" });
    }
  }

  private choose(raw: string): void {
    const key = pickerKey(raw);
    if (key) {
      if (this.mode === "ref") this.keys = [key];
      else if (!this.keys.includes(key)) this.keys.push(key);
    }
    this.search.value = "";
    this.active = 0;
    this.renderTokens();
    this.refresh();
    this.search.focus();
  }

  private chooseFromQuery(): void {
    const row = this.results[this.active];
    this.choose(row ? row.key : this.query());
  }

  private searchKey(event: KeyboardEvent): void {
    const query = this.query();
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp": {
        event.preventDefault();
        const count = this.results.length;
        if (count === 0) return;
        this.active = (this.active + (event.key === "ArrowDown" ? 1 : -1) + count) % count;
        this.markActive();
        return;
      }
      case "Enter":
        event.preventDefault();
        if (event.ctrlKey || event.metaKey) {
          if (query !== "") this.chooseFromQuery();
          this.commit();
        } else if (query !== "") {
          this.chooseFromQuery();
        } else if (this.keys.length === 0 && this.results.length > 0) {
          this.choose(this.results[this.active]!.key);
        } else {
          this.commit();
        }
        return;
      case "Backspace":
        if (this.search.value === "" && this.keys.length > 0) {
          event.preventDefault();
          this.keys = this.keys.slice(0, -1);
          this.renderTokens();
          this.refresh();
        }
        return;
      case "Escape":
        event.preventDefault();
        this.cancel();
        return;
      case "Tab":
        if (!event.shiftKey && this.insert && this.search.value === "" && this.keys.length === 0) {
          event.preventDefault();
          this.switchMode(this.mode === "cite" ? "ref" : "cite");
        }
        return;
    }
  }

  private finish(): boolean {
    if (this.done) return false;
    this.done = true;
    return true;
  }

  commit(refocus = true): void {
    if (!this.finish()) return;
    const view = this.view;
    const target = this.target();
    const close = closeReferencePopover.of(null);
    if (!target) return;
    const note = this.mode === "cite" ? this.note.value.trim() : "";
    if (target.kind === "insert") {
      if (this.keys.length === 0) {
        view.dispatch({ effects: close, selection: EditorSelection.cursor(target.to) });
      } else {
        const text =
          this.mode === "cite"
            ? citationText(this.keys, note, dominantCitationCommand(view.state.doc.toString()))
            : referenceText(this.keys[0]!);
        view.dispatch({
          changes: { from: target.from, to: target.to, insert: text },
          selection: EditorSelection.cursor(target.from + text.length),
          effects: [close, EditorView.scrollIntoView(target.from + text.length)],
          userEvent: "input.reference",
        });
      }
    } else {
      const item = this.item();
      if (!item) {
        view.dispatch({ effects: close });
      } else if (this.keys.length === 0) {
        view.dispatch({
          changes: { from: item.from, to: item.to },
          selection: EditorSelection.cursor(item.from),
          effects: close,
          userEvent: "delete.reference",
        });
      } else {
        const changes = view.state.changes(citationEdits(view.state, item, this.keys, note, this.initialNote));
        const end = changes.mapPos(item.to, 1);
        view.dispatch({
          changes,
          effects: refocus ? [close, EditorView.scrollIntoView(end)] : close,
          ...(refocus ? { selection: EditorSelection.cursor(end) } : {}),
          ...(changes.empty ? {} : { userEvent: "input.reference" }),
        });
      }
    }
    if (refocus) view.focus();
  }

  cancel(): void {
    if (!this.finish()) return;
    const target = this.target();
    if (!target) return;
    const item = this.item();
    const selection =
      target.kind === "insert" || !item ? EditorSelection.cursor(target.to) : EditorSelection.single(item.from, item.to);
    this.view.dispatch({ effects: closeReferencePopover.of(null), selection });
    this.view.focus();
  }

  private editAsLatex(): void {
    const item = this.item();
    if (!item || !this.options.reveal || !this.finish()) return;
    this.view.dispatch({ effects: closeReferencePopover.of(null) });
    this.options.reveal(this.view, item.from, item.to);
  }
}
