// The .bib file as a list of cards, one open for editing at a time. The document stays the
// file's BibTeX: every edit here goes back into it as a minimal change, so undo, saving and
// the other views keep working unchanged.
import { Annotation, type ChangeSet, Transaction } from "@codemirror/state";
import type { EditorView, ViewUpdate } from "@codemirror/view";
import {
  bibDisplayNames,
  bibDisplayValue,
  bibSearchText,
  bracesBalance,
  defaultFields,
  entryProblem,
  entryTypes,
  fieldLabel,
  isValidFieldName,
  keyNote,
  splitBibFile,
  suggestBibKey,
  suggestedFieldNames,
  typeLabel,
  uniqueBibKey,
  writeBibEntry,
  type BibEntryEdit,
  type BibItem,
} from "./bibFile";
import { bibtexPlainText } from "./bibtex";
import { appendEntry, minimalChange, removalChange, type TextChange } from "./edits";

// Marks the card view's own document edits.
export const bibEdit = Annotation.define<boolean>();

const braceNote = "Close every { with a matching }. Nothing is saved until the braces match.";
const noSpellFields = new Set(["doi", "url", "isbn", "issn", "pages", "year", "volume", "number"]);

interface OpenCard {
  from: number;
  to: number;
  written: string;
  mode: "form" | "source";
  entry: BibEntryEdit | null;
  autoKey: boolean;
  isNew: boolean;
  dom: HTMLElement;
  rawKind: string;
}

interface Card {
  dom: HTMLElement;
  item: BibItem;
  search: string;
}

const element = <K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] => {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
};

function rawKind(item: BibItem): string {
  const type = /^@\s*([A-Za-z]+)/.exec(item.kind === "raw" ? item.text : "")?.[1]?.toLowerCase();
  if (type === "string") return "Abbreviation";
  if (type === "preamble") return "Preamble";
  return "Comment";
}

// Fits a field to its text. Longer text next to never needs less room, so then the field
// isn't collapsed first: that cost a second layout of the card on every typed letter.
const grow = (area: HTMLTextAreaElement, longer = false) => {
  if (longer && area.scrollHeight <= area.clientHeight) return;
  area.style.height = "auto";
  area.style.height = `${area.scrollHeight}px`;
};

// Fits the fields of a card just drawn: all collapsed, then all measured, then all set, so the
// card is laid out once rather than once per field.
const growAll = (areas: readonly HTMLTextAreaElement[]) => {
  for (const area of areas) area.style.height = "auto";
  const heights = areas.map((area) => area.scrollHeight);
  areas.forEach((area, i) => (area.style.height = `${heights[i]}px`));
};

// Writes to the page only what changed: a keystroke in a card sets its notes and the count
// again, and an unchanged write would still have the page styled and laid out anew.
const setText = (node: HTMLElement, text: string) => {
  if (node.textContent !== text) node.textContent = text;
};
const setHidden = (node: HTMLElement, hidden: boolean) => {
  if (node.hidden !== hidden) node.hidden = hidden;
};
const setAttribute = (node: HTMLElement, name: string, value: string) => {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
};

const chunkSize = 20;

// Makes `parent`'s children exactly `entries`, in order; a node already in its spot isn't moved.
function placeInOrder(parent: HTMLElement, entries: readonly { dom: HTMLElement }[]): void {
  let at: ChildNode | null = parent.firstChild;
  for (const entry of entries) {
    if (entry.dom === at) at = at.nextSibling;
    else parent.insertBefore(entry.dom, at);
  }
  while (at) {
    const following: ChildNode | null = at.nextSibling;
    at.remove();
    at = following;
  }
}

export class BibCardView {
  readonly dom: HTMLElement;
  private readonly bar: HTMLElement;
  private readonly count: HTMLElement;
  private readonly searchBox: HTMLElement;
  private readonly searchInput: HTMLInputElement;
  private readonly list: HTMLElement;
  private readonly none: HTMLElement;
  private readonly empty: HTMLElement;
  private cards: Card[] = [];
  private items: BibItem[] = [];
  private open: OpenCard | null = null;
  private readonly onDocumentPointer = (event: PointerEvent) => {
    if (this.open && event.target instanceof Node && !this.open.dom.contains(event.target) && this.dom.contains(event.target)) {
      this.close(false);
    }
  };

  constructor(private readonly view: EditorView) {
    this.dom = element("div", "cm-bib");
    this.bar = element("div", "cm-bib-bar");
    this.count = element("span", "cm-bib-count");
    this.searchBox = element("label", "cm-bib-search");
    this.searchInput = element("input", "cm-bib-search-input");
    this.searchInput.type = "search";
    this.searchInput.placeholder = "Search references";
    this.searchInput.setAttribute("aria-label", "Search references");
    this.searchBox.append(this.searchInput);
    const add = element("button", "cm-bib-new", "New reference");
    add.type = "button";
    add.addEventListener("click", () => this.newReference());
    this.bar.append(this.count, this.searchBox, add);
    this.list = element("div", "cm-bib-list");
    this.none = element("div", "cm-bib-none");
    this.none.setAttribute("role", "status");
    this.empty = this.buildEmpty();
    this.dom.append(this.bar, this.empty, this.list, this.none);
    this.searchInput.addEventListener("input", () => this.applySearch());
    this.searchInput.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && this.searchInput.value !== "") {
        this.searchInput.value = "";
        this.applySearch();
        event.preventDefault();
      } else if (event.key === "ArrowDown") {
        this.visibleCards()[0]?.dom.focus();
        event.preventDefault();
      }
    });
    this.dom.addEventListener("mousedown", (event) => {
      const target = event.target as HTMLElement;
      if (!target.closest("input, textarea, select, button, label")) event.stopPropagation();
    });
    document.addEventListener("pointerdown", this.onDocumentPointer, true);
    this.refresh();
  }

  destroy(): void {
    document.removeEventListener("pointerdown", this.onDocumentPointer, true);
  }

  update(update: ViewUpdate): void {
    if (update.docChanged) {
      const own = update.transactions.some((tr) => tr.annotation(bibEdit));
      const inCard = this.ownCardEdit;
      this.ownCardEdit = null;
      if (own && inCard && update.transactions.length === 1) this.shiftAfterCardEdit(inCard);
      else {
        if (this.open && !own) this.mapOpen(update.changes);
        this.refresh();
      }
    } else if (update.selectionSet && update.state.selection.main.head !== update.startState.selection.main.head) {
      this.reveal(update.state.selection.main.head);
    }
  }

  // ---- the list ----

  private text(): string {
    return this.view.state.doc.toString();
  }

  private refresh(): void {
    const text = this.text();
    this.reconcileOpen(text);
    this.items = splitBibFile(text);
    const next: (Card | OpenCard)[] = [];
    const used = new Set<Card>();
    let openPlaced = false;
    const occurrences = new Map<string, number>();
    const cards: Card[] = [];
    for (const item of this.items) {
      const open = this.open;
      if (open && !openPlaced && item.from < Math.max(open.to, open.from + 1) && item.to > open.from) {
        openPlaced = true;
        next.push(open);
        continue;
      }
      const itemText = text.slice(item.from, item.to);
      const n = occurrences.get(itemText) ?? 0;
      occurrences.set(itemText, n + 1);
      let card = this.cardsByText.get(itemText)?.[n];
      if (!card || used.has(card)) card = this.buildCard(item);
      else card.item = item;
      used.add(card);
      cards.push(card);
      next.push(card);
    }
    if (this.open && !openPlaced) next.push(this.open);
    this.cards = cards;
    // Cards are found again by their text and its occurrence, so an edit rebuilds one card.
    this.cardsByText = new Map();
    for (const card of cards) {
      const t = text.slice(card.item.from, card.item.to);
      const list = this.cardsByText.get(t) ?? [];
      list.push(card);
      this.cardsByText.set(t, list);
    }
    // Cards sit in runs of `chunkSize`; a run out of sight is skipped by layout as one box, so
    // typing in a card lays out a few dozen boxes, not every card. Every card stays in the page
    // for find, focus and screen readers.
    const chunks = Math.ceil(next.length / chunkSize);
    while (this.chunks.length < chunks) this.chunks.push(element("div", "cm-bib-chunk"));
    this.chunks.length = chunks;
    this.chunks.forEach((chunk, i) => placeInOrder(chunk, next.slice(i * chunkSize, (i + 1) * chunkSize)));
    placeInOrder(this.list, this.chunks.map((dom) => ({ dom })));
    this.otherKeysOfOpen = null;
    const entries = this.items.filter((item) => item.kind === "entry").length;
    this.entryCount = entries;
    this.showCount();
    const isEmpty = this.items.length === 0 && !this.open;
    this.dom.classList.toggle("cm-bib-is-empty", isEmpty);
    this.bar.hidden = isEmpty;
    this.empty.hidden = !isEmpty;
    this.searchBox.hidden = entries < 6;
    this.applySearch();
  }

  private cardsByText = new Map<string, Card[]>();
  private chunks: HTMLElement[] = [];

  private buildEmpty(): HTMLElement {
    const empty = element("div", "cm-bib-empty");
    const button = element("button", "cm-bib-button cm-bib-primary", "New reference");
    button.type = "button";
    button.addEventListener("click", () => this.newReference());
    empty.append(
      element("div", "cm-bib-empty-title", "No references yet"),
      element("div", "cm-bib-empty-text", "Add the books, papers and pages you cite. Vask writes them to this file as BibTeX."),
      button,
    );
    return empty;
  }

  private buildCard(item: BibItem): Card {
    const dom = element("div", "cm-bib-card");
    dom.tabIndex = 0;
    dom.setAttribute("role", "button");
    let search = "";
    if (item.kind === "entry") {
      const title = item.fields.find((field) => field.name.toLowerCase() === "title");
      const plainTitle = title ? bibtexPlainText(title.value) : "";
      const meta = element("div", "cm-bib-meta");
      meta.append(element("span", "cm-bib-type", typeLabel(item.type)), element("span", "cm-bib-key", `· ${item.key}`));
      meta.dataset.field = "key";
      const heading = element("div", plainTitle ? "cm-bib-title" : "cm-bib-title cm-bib-untitled", plainTitle || "Untitled");
      heading.dataset.field = "title";
      dom.append(meta, heading);
      const author = item.fields.find((field) => field.name.toLowerCase() === "author");
      const people = author ?? item.fields.find((field) => field.name.toLowerCase() === "editor");
      if (people && people.value.trim() !== "") {
        const line = element("div", "cm-bib-people", bibDisplayNames(people.value));
        line.dataset.field = people.name;
        dom.append(line);
      }
      const rest = item.fields.filter((field) => field !== title && field !== people && field.value.trim() !== "");
      if (rest.length > 0) {
        const grid = element("div", "cm-bib-fields");
        for (const field of rest) {
          const name = field.name.toLowerCase();
          const label = element("span", "cm-bib-row", fieldLabel(field.name));
          const value = element("span", "cm-bib-row", bibDisplayValue(field.name, field.value));
          if (name === "abstract") value.classList.add("cm-bib-clamp");
          if (name === "url" || name === "doi") value.classList.add("cm-bib-break");
          label.dataset.field = value.dataset.field = field.name;
          grid.append(label, value);
        }
        dom.append(grid);
      }
      dom.setAttribute("aria-label", `${plainTitle || "Untitled"}, ${typeLabel(item.type)}, press Enter to edit`);
      search = bibSearchText(item);
    } else {
      dom.classList.add("cm-bib-raw");
      if (item.broken) {
        dom.classList.add("cm-bib-broken");
        dom.append(element("div", "cm-bib-type", "Can't read this entry"), element("div", "cm-bib-hint", "Check for a missing brace or comma"));
        dom.setAttribute("aria-label", "Entry with a syntax error, press Enter to edit");
      } else {
        const kind = rawKind(item);
        dom.append(element("div", "cm-bib-type", kind));
        dom.setAttribute("aria-label", `${kind}, press Enter to edit`);
      }
      dom.append(element("pre", "cm-bib-code", item.text));
    }
    const card: Card = { dom, item, search };
    dom.addEventListener("click", (event) => {
      const selection = window.getSelection();
      if (selection && !selection.isCollapsed && dom.contains(selection.anchorNode)) return;
      const field = (event.target as HTMLElement).closest<HTMLElement>("[data-field]")?.dataset.field ?? null;
      this.openCard(card, field);
    });
    dom.addEventListener("keydown", (event) => {
      if (event.target !== dom) return;
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        this.openCard(card, null);
      } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        const visible = this.visibleCards();
        const index = visible.indexOf(card);
        const target = visible[index + (event.key === "ArrowDown" ? 1 : -1)];
        if (target) target.dom.focus();
        else if (event.key === "ArrowUp" && index === 0 && !this.searchBox.hidden) this.searchInput.focus();
      }
    });
    return card;
  }

  private visibleCards(): Card[] {
    return this.cards.filter((card) => !card.dom.hidden);
  }

  private applySearch(): void {
    const raw = this.searchInput.value;
    const terms = raw.toLowerCase().split(/\s+/).filter(Boolean);
    let shown = 0;
    for (const card of this.cards) {
      const visible = terms.length === 0 || (card.item.kind === "entry" && terms.every((term) => card.search.includes(term)));
      card.dom.hidden = !visible;
      if (visible) shown++;
    }
    // A run whose cards are all filtered out leaves no gap.
    for (const chunk of this.chunks) chunk.hidden = ![...chunk.children].some((child) => !(child as HTMLElement).hidden);
    const nothing = terms.length > 0 && shown === 0 && !this.open;
    this.none.hidden = !nothing;
    this.none.textContent = nothing ? `Nothing matches \u201C${raw.trim()}\u201D.` : "";
  }

  private reveal(position: number): void {
    // The open card keeps the keyboard while its fields are being edited.
    if (this.open && this.open.dom.contains(document.activeElement)) return;
    const card = this.cards.find((c) => c.item.from <= position && position <= c.item.to);
    if (!card || card.dom.hidden) return;
    card.dom.scrollIntoView?.({ block: "center" });
    card.dom.classList.remove("cm-bib-flash");
    void card.dom.offsetWidth;
    card.dom.classList.add("cm-bib-flash");
    card.dom.focus({ preventScroll: true });
  }

  // ---- document edits ----

  private dispatch(change: TextChange): void {
    this.view.dispatch({
      changes: change,
      annotations: [Transaction.userEvent.of("input.bib"), bibEdit.of(true)],
    });
  }

  // Replaces the open card's range with `text` by a minimal change.
  private writeOpen(text: string): void {
    const open = this.open;
    if (!open) return;
    const change = minimalChange(open.written, text, open.from);
    const oldTo = open.to;
    open.written = text;
    open.to = open.from + text.length;
    if (!change) return;
    this.ownCardEdit = { from: open.from, oldTo, newTo: open.to };
    this.dispatch(change);
  }

  private ownCardEdit: { from: number; oldTo: number; newTo: number } | null = null;

  // An edit inside the open card changes no other item: the ones after it only move, so the
  // file isn't split again on every keystroke, and only the card's own text is read.
  private shiftAfterCardEdit({ from, oldTo, newTo }: { from: number; oldTo: number; newTo: number }): void {
    const delta = newTo - oldTo;
    const items = this.items;
    let first = 0;
    while (first < items.length && items[first]!.to <= from) first++;
    let after = first;
    while (after < items.length && items[after]!.from < oldTo) after++;
    // Cards share these item objects, so moving them in place moves the cards too.
    for (let i = after; i < items.length; i++) {
      items[i]!.from += delta;
      items[i]!.to += delta;
    }
    const inside = splitBibFile(this.view.state.doc.sliceString(from, newTo));
    for (const item of inside) {
      item.from += from;
      item.to += from;
    }
    const removed = items.splice(first, after - first, ...inside);
    const entries = (list: readonly BibItem[]) => list.reduce((n, item) => n + (item.kind === "entry" ? 1 : 0), 0);
    this.entryCount += entries(inside) - entries(removed);
    this.showCount();
  }

  private entryCount = 0;

  private showCount(): void {
    const n = this.entryCount;
    setText(this.count, `${n} ${n === 1 ? "reference" : "references"}`);
  }

  private mapOpen(changes: ChangeSet): void {
    const open = this.open!;
    open.from = changes.mapPos(open.from, -1);
    open.to = changes.mapPos(open.to, 1);
  }

  private reconcileOpen(text: string): void {
    const open = this.open;
    if (!open) return;
    if (open.from < 0 || open.to > text.length || open.from > open.to) {
      this.open = null;
      return;
    }
    const range = text.slice(open.from, open.to);
    if (range.trim() === "" && open.written.trim() !== "") {
      this.open = null;
      return;
    }
    if (range === open.written) return;
    open.written = range;
    if (open.mode === "source") {
      const area = open.dom.querySelector<HTMLTextAreaElement>(".cm-bib-source");
      if (area && area.value !== range) area.value = range;
      return;
    }
    const items = splitBibFile(range);
    const only = items.length === 1 && items[0]!.kind === "entry" ? items[0] : null;
    if (only && only.kind === "entry") open.entry = { type: only.type, key: only.key, fields: only.fields.map((f) => ({ ...f })) };
    else open.mode = "source";
    this.render(document.activeElement instanceof HTMLElement && open.dom.contains(document.activeElement) ? document.activeElement.dataset.focus ?? null : null);
  }

  // The keys of every item outside the open card. Typing in the card changes none of them,
  // so they're gathered once per refresh rather than on every keystroke.
  private otherKeys(): Set<string> {
    const open = this.open;
    if (this.otherKeysOfOpen && this.otherKeysOfOpen.open === open) return this.otherKeysOfOpen.keys;
    const keys = new Set(
      this.items.filter((item) => item.kind === "entry" && !(open && item.from >= open.from && item.to <= open.to)).map((item) => (item as { key: string }).key),
    );
    this.otherKeysOfOpen = { open, keys };
    return keys;
  }

  private otherKeysOfOpen: { open: OpenCard | null; keys: Set<string> } | null = null;

  // ---- opening and closing ----

  private openCard(card: Card, field: string | null): void {
    if (this.open && !this.close(false)) return;
    const text = this.text();
    const itemText = text.slice(card.item.from, card.item.to);
    const candidates = this.items.filter((item) => text.slice(item.from, item.to) === itemText);
    const item = candidates.sort((a, b) => Math.abs(a.from - card.item.from) - Math.abs(b.from - card.item.from))[0] ?? card.item;
    this.open = {
      from: item.from,
      to: item.to,
      written: itemText,
      mode: item.kind === "entry" ? "form" : "source",
      entry: item.kind === "entry" ? { type: item.type, key: item.key, fields: item.fields.map((f) => ({ ...f })) } : null,
      autoKey: false,
      isNew: false,
      dom: element("div", "cm-bib-card cm-bib-editing"),
      rawKind: item.kind === "raw" && !item.broken ? rawKind(item) : "BibTeX",
    };
    this.refresh();
    this.render(field && field !== "key" ? `field:${field.toLowerCase()}` : field === "key" ? "key" : null);
    this.open?.dom.scrollIntoView?.({ block: "nearest" });
  }

  private newReference(): void {
    if (this.open && !this.close(false)) return;
    this.searchInput.value = "";
    const keys = new Set(this.items.flatMap((item) => (item.kind === "entry" ? [item.key] : [])));
    const entry: BibEntryEdit = {
      type: "article",
      key: uniqueBibKey("reference", keys),
      fields: defaultFields("article").slice(0, 4).map((name) => ({ name, value: "", delimiter: "{" as const })),
    };
    const written = writeBibEntry(entry);
    const { change, from, to } = appendEntry(this.text(), written);
    this.open = { from, to, written, mode: "form", entry, autoKey: true, isNew: true, dom: element("div", "cm-bib-card cm-bib-editing"), rawKind: "BibTeX" };
    this.dispatch(change);
    this.render(null);
    this.open?.dom.scrollIntoView?.({ block: "nearest" });
  }

  // Closes the open card; false when its entry has a problem and it stays open.
  close(byKeyboard: boolean): boolean {
    const open = this.open;
    if (!open) return true;
    const start = open.from;
    if (open.mode === "form" && open.entry) {
      const entry = open.entry;
      if (entryProblem(entry)) {
        this.showNotes();
        open.dom.querySelector<HTMLElement>("[aria-invalid='true']")?.focus();
        return false;
      }
      entry.fields = entry.fields.filter((field) => field.value.trim() !== "");
      if (open.isNew && entry.fields.length === 0) {
        this.open = null;
        this.remove(open.from, open.to);
        return true;
      }
      if (open.autoKey) {
        const key = this.autoKey(entry);
        if (key) entry.key = key;
      }
      this.writeOpen(writeBibEntry(entry));
    } else if (this.text().slice(open.from, open.to).trim() === "") {
      this.open = null;
      this.remove(open.from, open.to);
      return true;
    }
    this.open = null;
    this.refresh();
    if (byKeyboard) this.cards.find((card) => card.item.from === start)?.dom.focus();
    return true;
  }

  private remove(from: number, to: number): void {
    const index = this.items.findIndex((item) => item.from >= from);
    this.dispatch(removalChange(this.text(), from, to));
    this.cards[index < 0 ? this.cards.length - 1 : Math.min(index, this.cards.length - 1)]?.dom.focus();
  }

  private autoKey(entry: BibEntryEdit): string | null {
    const value = (name: string) => entry.fields.find((field) => field.name.toLowerCase() === name)?.value ?? "";
    const suggestion = suggestBibKey(value("author"), value("year"));
    return suggestion ? uniqueBibKey(suggestion, this.otherKeys()) : null;
  }

  // ---- the open card ----

  private writeEntry(): void {
    const open = this.open;
    if (!open?.entry) return;
    this.showNotes();
    if (entryProblem(open.entry)) return;
    this.writeOpen(writeBibEntry(open.entry));
  }

  private showNotes(): void {
    const open = this.open;
    if (!open?.entry) return;
    const note = keyNote(open.entry.key, this.otherKeys());
    const keyNoteDom = open.dom.querySelector<HTMLElement>(".cm-bib-key-note");
    const keyInput = open.dom.querySelector<HTMLInputElement>(".cm-bib-key-input");
    if (keyNoteDom) {
      setText(keyNoteDom, note?.text ?? "");
      keyNoteDom.classList.toggle("cm-bib-warn", !!note?.warning);
      setHidden(keyNoteDom, note === null);
    }
    const invalidKey = note !== null && !note.warning;
    if (keyInput) setAttribute(keyInput, "aria-invalid", String(invalidKey));
    keyInput?.parentElement?.classList.toggle("cm-bib-invalid", invalidKey);
    for (const row of open.dom.querySelectorAll<HTMLElement>(".cm-bib-form-row")) {
      const field = open.entry.fields[Number(row.dataset.index)];
      const input = row.querySelector<HTMLTextAreaElement>(".cm-bib-input");
      const rowNote = row.querySelector<HTMLElement>(".cm-bib-note");
      const bad = !!field && !bracesBalance(field.value);
      if (input) setAttribute(input, "aria-invalid", String(bad));
      if (rowNote) {
        setHidden(rowNote, !bad);
        setText(rowNote, bad ? braceNote : "");
      }
    }
  }

  private render(focus: string | null): void {
    const open = this.open;
    if (!open) return;
    open.dom.replaceChildren();
    open.dom.classList.toggle("cm-bib-source-mode", open.mode === "source");
    open.dom.onkeydown = (event) => {
      if (event.key === "Escape" || (event.key === "Enter" && (event.ctrlKey || event.metaKey))) {
        event.preventDefault();
        event.stopPropagation();
        this.close(true);
      }
    };
    if (open.mode === "form" && open.entry) this.renderForm(open, open.entry, focus);
    else this.renderSource(open);
  }

  private button(text: string, className: string, run: () => void): HTMLButtonElement {
    const button = element("button", `cm-bib-button ${className}`.trim(), text);
    button.type = "button";
    button.addEventListener("click", run);
    return button;
  }

  private renderForm(open: OpenCard, entry: BibEntryEdit, focus: string | null): void {
    const head = element("div", "cm-bib-edit-head");
    const select = element("select", "cm-bib-type-select");
    select.setAttribute("aria-label", "Type");
    const known = entryTypes.some((row) => row.type === entry.type.toLowerCase());
    if (!known) select.append(new Option(typeLabel(entry.type), entry.type));
    for (const row of entryTypes) select.append(new Option(row.label, row.type));
    select.value = known ? entry.type.toLowerCase() : entry.type;
    select.addEventListener("change", () => {
      entry.type = select.value;
      this.writeEntry();
      this.render("type");
    });
    select.dataset.focus = "type";
    const keyWrap = element("label", "cm-bib-key-wrap");
    const keyInput = element("input", "cm-bib-key-input");
    keyInput.value = entry.key;
    keyInput.spellcheck = false;
    keyInput.dataset.focus = "key";
    keyInput.addEventListener("input", () => {
      entry.key = keyInput.value.trim();
      open.autoKey = false;
      this.writeEntry();
    });
    keyWrap.append(element("span", "cm-bib-key-label", "Key"), keyInput);
    head.append(select, keyWrap);
    const keyNoteDom = element("div", "cm-bib-note cm-bib-key-note");
    keyNoteDom.hidden = true;
    open.dom.append(head, keyNoteDom);

    const form = element("div", "cm-bib-form");
    const inputs: HTMLTextAreaElement[] = [];
    entry.fields.forEach((field, index) => {
      const row = element("div", "cm-bib-form-row");
      row.dataset.index = String(index);
      const label = fieldLabel(field.name);
      const labelDom = element("label", "cm-bib-form-label", label);
      if (label.toLowerCase() !== field.name.toLowerCase()) labelDom.title = field.name;
      const cell = element("div", "cm-bib-form-cell");
      const input = element("textarea", "cm-bib-input");
      input.rows = 1;
      input.value = field.value;
      input.dataset.focus = `field:${field.name.toLowerCase()}`;
      input.setAttribute("aria-label", label);
      const lower = field.name.toLowerCase();
      input.spellcheck = !noSpellFields.has(lower);
      input.placeholder = lower === "author" || lower === "editor" ? "Family, Given and Family, Given" : `Add ${label.toLowerCase()}`;
      input.addEventListener("input", () => {
        const longer = input.value.length > field.value.length;
        field.value = input.value;
        if (open.autoKey && (lower === "author" || lower === "year")) {
          const key = this.autoKey(entry);
          if (key) {
            entry.key = key;
            keyInput.value = key;
          }
        }
        this.writeEntry();
        // After the document edit, so the page is laid out once for both.
        grow(input, longer);
      });
      input.addEventListener("keydown", (event) => {
        if (event.key !== "Enter" || event.shiftKey || event.ctrlKey || event.metaKey || event.isComposing) return;
        event.preventDefault();
        const next = inputs[inputs.indexOf(input) + 1];
        if (next) next.focus();
        else this.close(true);
      });
      labelDom.addEventListener("click", () => input.focus());
      const note = element("div", "cm-bib-note");
      note.hidden = true;
      cell.append(input, note);
      const removeButton = element("button", "cm-bib-icon", "×");
      removeButton.type = "button";
      removeButton.setAttribute("aria-label", `Remove ${label}`);
      removeButton.addEventListener("click", () => {
        entry.fields.splice(entry.fields.indexOf(field), 1);
        this.writeEntry();
        this.render(null);
      });
      row.append(labelDom, cell, removeButton);
      form.append(row);
      inputs.push(input);
    });
    open.dom.append(form);

    const addArea = element("div", "cm-bib-add");
    const present = new Set(entry.fields.map((field) => field.name.toLowerCase()));
    for (const name of defaultFields(entry.type)) {
      if (present.has(name)) continue;
      addArea.append(
        this.button(`+ ${fieldLabel(name)}`, "cm-bib-chip", () => {
          entry.fields.push({ name, value: "", delimiter: "{" });
          this.render(`field:${name}`);
        }),
      );
    }
    const other = this.button("+ Other field", "cm-bib-chip cm-bib-chip-other", () => {
      const nameInput = element("input", "cm-bib-field-name");
      nameInput.placeholder = "Field name";
      nameInput.setAttribute("aria-label", "Field name");
      const choices = element("datalist");
      choices.id = `cm-bib-names-${Math.random().toString(36).slice(2)}`;
      for (const name of suggestedFieldNames) if (!present.has(name)) choices.append(new Option(name));
      nameInput.setAttribute("list", choices.id);
      nameInput.addEventListener("keydown", (event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          const name = nameInput.value.trim().toLowerCase();
          if (!isValidFieldName(name)) {
            nameInput.setAttribute("aria-invalid", "true");
            return;
          }
          if (!present.has(name)) entry.fields.push({ name, value: "", delimiter: "{" });
          this.render(`field:${name}`);
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          nameInput.replaceWith(other);
          choices.remove();
          other.focus();
        }
      });
      other.replaceWith(nameInput);
      addArea.append(choices);
      nameInput.focus();
    });
    addArea.append(other);
    open.dom.append(addArea);

    const foot = element("div", "cm-bib-foot");
    foot.append(
      this.button("Delete", "cm-bib-danger", () => {
        const { from, to } = open;
        this.open = null;
        this.remove(from, to);
      }),
      this.button("Edit as BibTeX", "", () => {
        open.mode = "source";
        this.render(null);
      }),
      element("span", "cm-bib-spacer"),
      this.button("Done", "cm-bib-primary", () => this.close(true)),
    );
    open.dom.append(foot);
    this.showNotes();
    requestAnimationFrame(() => growAll(inputs));
    const target =
      (focus && open.dom.querySelector<HTMLElement>(`[data-focus="${CSS.escape(focus)}"]`)) || inputs[0] || keyInput;
    target.focus();
  }

  private renderSource(open: OpenCard): void {
    const head = element("div", "cm-bib-edit-head");
    head.append(element("span", "cm-bib-type", open.entry ? "BibTeX" : open.rawKind));
    const area = element("textarea", "cm-bib-source");
    area.value = this.text().slice(open.from, open.to);
    area.spellcheck = false;
    area.setAttribute("aria-label", "BibTeX source");
    area.dataset.focus = "source";
    area.addEventListener("input", () => {
      this.writeOpen(area.value);
      grow(area);
    });
    const note = element("span", "cm-bib-foot-note");
    note.setAttribute("aria-live", "polite");
    const foot = element("div", "cm-bib-foot");
    foot.append(note, element("span", "cm-bib-spacer"));
    if (open.entry || /^@[A-Za-z]/.test(area.value)) {
      foot.append(
        this.button("Edit fields", "", () => {
          const items = splitBibFile(area.value);
          const only = items.length === 1 ? items[0]! : null;
          if (only?.kind !== "entry") {
            note.textContent = "Fix the BibTeX first. Fields open once it reads as a single entry.";
            return;
          }
          open.entry = { type: only.type, key: only.key, fields: only.fields.map((f) => ({ ...f })) };
          open.mode = "form";
          this.render(null);
        }),
      );
    }
    foot.append(this.button("Done", "cm-bib-primary", () => this.close(true)));
    open.dom.append(head, area, foot);
    requestAnimationFrame(() => grow(area));
    area.focus();
  }
}
