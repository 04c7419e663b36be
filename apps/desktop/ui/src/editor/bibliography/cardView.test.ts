import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { Transaction } from "@codemirror/state";
import { afterEach, describe, expect, it } from "vitest";
import { bibFileView } from "./view";

const three = "@book{knuth,\n  author = {Knuth, Donald},\n  title = {The \\TeX book},\n  year = 1984,\n}\n\n@string{acm = {ACM}}\n\n@article{lamport,\n  author = {Lamport, Leslie},\n  title = {Time},\n}\n\n@misc{ghost,\n  author = {Ghost, A.},\n}\n";

let views: EditorView[] = [];
afterEach(() => {
  for (const view of views) view.destroy();
  views = [];
  document.body.replaceChildren();
});

function open(doc: string) {
  const parent = document.createElement("div");
  document.body.append(parent);
  const events: string[] = [];
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc,
      extensions: [bibFileView(), EditorView.updateListener.of((u) => u.transactions.forEach((tr) => tr.docChanged && events.push(tr.annotation(Transaction.userEvent) ?? "")))],
    }),
  });
  views.push(view);
  const q = <T extends Element = HTMLElement>(selector: string) => view.dom.querySelector<T & HTMLElement>(selector);
  const all = (selector: string) => [...view.dom.querySelectorAll<HTMLElement>(selector)];
  const type = (element: HTMLInputElement | HTMLTextAreaElement, value: string) => {
    element.value = value;
    element.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const click = (text: string) => all("button").find((b) => b.textContent === text)!.click();
  return { view, q, all, type, click, events, text: () => view.state.doc.toString() };
}

describe("the .bib card view", () => {
  it("shows one card per entry and piece, with the count of entries", () => {
    const { q, all } = open(three);
    expect(q(".cm-bib-count")!.textContent).toBe("3 references");
    const cards = all(".cm-bib-card");
    expect(cards.map((card) => card.getAttribute("aria-label"))).toEqual([
      "The TeXbook, Book, press Enter to edit",
      "Abbreviation, press Enter to edit",
      "Time, Journal article, press Enter to edit",
      "Untitled, Other, press Enter to edit",
    ]);
    expect(cards[0]!.querySelector(".cm-bib-people")!.textContent).toBe("Donald Knuth");
    expect(q<HTMLElement>(".cm-bib-search")!.hidden).toBe(true);
  });

  it("shows the empty state for an empty file", () => {
    const { q } = open("");
    expect(q(".cm-bib")!.classList.contains("cm-bib-is-empty")).toBe(true);
    expect(q(".cm-bib-empty-title")!.textContent).toBe("No references yet");
  });

  it("writes a new reference with an automatic key, aligned, as its own user event", () => {
    const { q, type, click, text, events } = open(three);
    click("New reference");
    expect(text().endsWith("@article{reference,\n  author  = {},\n  title   = {},\n  journal = {},\n  year    = {},\n}\n")).toBe(true);
    const author = q<HTMLTextAreaElement>('[data-focus="field:author"]')!;
    expect(document.activeElement).toBe(author);
    type(author, "Müller, Hans");
    type(q<HTMLTextAreaElement>('[data-focus="field:year"]')!, "2021");
    expect(q<HTMLInputElement>(".cm-bib-key-input")!.value).toBe("muller2021");
    click("Done");
    expect(text().endsWith("\n\n@article{muller2021,\n  author = {Müller, Hans},\n  year   = {2021},\n}\n")).toBe(true);
    expect(new Set(events)).toEqual(new Set(["input.bib"]));
    expect(q(".cm-bib-count")!.textContent).toBe("4 references");
  });

  it("reveals the card at a moved cursor, but leaves the open card its focus", () => {
    const { view, all, click, q } = open(three);
    view.dispatch({ selection: { anchor: three.indexOf("@article") + 3 } });
    expect(document.activeElement).toBe(all(".cm-bib-card")[2]);
    expect(all(".cm-bib-card")[2]!.classList.contains("cm-bib-flash")).toBe(true);
    click("New reference");
    view.dispatch({ selection: { anchor: 2 } });
    expect(document.activeElement).toBe(q('[data-focus="field:author"]'));
  });

  it("removes a new reference closed with every field empty, with the blank line before it", () => {
    const { click, text } = open(three);
    click("New reference");
    click("Done");
    expect(text()).toBe(three);
  });

  it("writes nothing while braces don't match, escaped ones included", () => {
    const { all, q, type, click, text } = open(three);
    all(".cm-bib-card")[2]!.click();
    const title = q<HTMLTextAreaElement>('[data-focus="field:title"]')!;
    for (const value of ["{a", "a \\{ b"]) {
      type(title, value);
      expect(q(".cm-bib-form-row .cm-bib-note:not([hidden])")?.textContent).toBe("Close every { with a matching }. Nothing is saved until the braces match.");
      expect(text()).toBe(three);
    }
    click("Done");
    expect(q(".cm-bib-editing")).not.toBeNull();
    type(title, "Time, Clocks");
    click("Done");
    expect(text()).toContain("title  = {Time, Clocks},");
  });

  it("warns about a key another entry uses but saves it", () => {
    const { all, q, type, text } = open(three);
    all(".cm-bib-card")[2]!.click();
    type(q<HTMLInputElement>(".cm-bib-key-input")!, "knuth");
    expect(q(".cm-bib-key-note")!.textContent).toBe("Another reference already uses this key.");
    expect(q(".cm-bib-key-note")!.classList.contains("cm-bib-warn")).toBe(true);
    expect(text()).toContain("@article{knuth,");
    type(q<HTMLInputElement>(".cm-bib-key-input")!, "a b");
    expect(q(".cm-bib-key-note")!.textContent).toBe("Keys can't contain spaces, commas, braces or quotes.");
    expect(text()).toContain("@article{knuth,");
  });

  it("keeps the later cards' places, the count and other keys while a card is typed in", () => {
    const { view, all, q, click, type, text } = open(three);
    all(".cm-bib-card")[0]!.click();
    type(q<HTMLTextAreaElement>('[data-focus="field:title"]')!, "The TeXbook, with a much longer title than before");
    type(q<HTMLInputElement>(".cm-bib-key-input")!, "lamport");
    expect(q(".cm-bib-key-note")!.textContent).toBe("Another reference already uses this key.");
    click("Edit as BibTeX");
    const area = q<HTMLTextAreaElement>(".cm-bib-source")!;
    type(area, `${area.value}\n\n@misc{split, title = {Split}}`);
    expect(q(".cm-bib-count")!.textContent).toBe("4 references");
    (document.activeElement as HTMLElement).blur();
    view.dispatch({ selection: { anchor: text().indexOf("@misc{ghost") + 2 } });
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Untitled, Other, press Enter to edit");
  });

  it("keeps the other cards' elements when one entry changes", () => {
    const { view, all } = open(three);
    const before = all(".cm-bib-card");
    const at = three.indexOf("Time");
    view.dispatch({ changes: { from: at, to: at + 4, insert: "Clocks" } });
    const after = all(".cm-bib-card");
    expect(after[0]).toBe(before[0]);
    expect(after[1]).toBe(before[1]);
    expect(after[2]).not.toBe(before[2]);
    expect(after[2]!.querySelector(".cm-bib-title")!.textContent).toBe("Clocks");
  });

  it("keeps file order, arrow keys and search across a long file's runs of cards", () => {
    const long = Array.from({ length: 45 }, (_, i) => `@misc{k${i}, title = {Item ${i}}}`).join("\n\n");
    const { view, all, q, type } = open(long);
    const titles = () => all(".cm-bib-card").map((card) => card.querySelector(".cm-bib-title")!.textContent);
    view.dispatch({ changes: { from: 0, insert: "@misc{new, title = {First}}\n\n" } });
    const at = view.state.doc.toString().indexOf("@misc{k30");
    view.dispatch({ changes: { from: at, to: view.state.doc.toString().indexOf("@misc{k31") } });
    expect(titles()).toEqual(["First", ...Array.from({ length: 45 }, (_, i) => `Item ${i}`).filter((t) => t !== "Item 30")]);
    const cards = all(".cm-bib-card");
    for (const i of [19, 20, 39]) {
      cards[i]!.focus();
      cards[i]!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
      expect(document.activeElement).toBe(cards[i + 1]);
    }
    type(q<HTMLInputElement>(".cm-bib-search-input")!, "item 44");
    expect(all(".cm-bib-card").filter((card) => !card.hidden).map((card) => card.textContent)).toEqual([cards[44]!.textContent]);
    // Runs with nothing left to show take no room in the list.
    expect(all(".cm-bib-list > *").filter((run) => !run.hidden)).toEqual([cards[44]!.parentElement]);
  });

  it("edits a broken entry as text and searches from six entries on", () => {
    const broken = "@book{a, title = {A\n\n" + ["b", "c", "d", "e", "f", "g"].map((k) => `@misc{${k}, title = {${k}}}`).join("\n");
    const { all, q, type } = open(broken);
    expect(all(".cm-bib-broken")).toHaveLength(1);
    const search = q<HTMLInputElement>(".cm-bib-search-input")!;
    expect(q<HTMLElement>(".cm-bib-search")!.hidden).toBe(false);
    type(search, "xyz");
    expect(q(".cm-bib-none")!.textContent).toBe("Nothing matches “xyz”.");
    type(search, "misc  g");
    expect(all(".cm-bib-card").filter((card) => !card.hidden)).toHaveLength(1);
  });

  it("edits in source mode by minimal changes and follows outside edits", () => {
    const { view, all, q, click, type, text } = open(three);
    all(".cm-bib-card")[0]!.click();
    click("Edit as BibTeX");
    const area = q<HTMLTextAreaElement>(".cm-bib-source")!;
    type(area, area.value.replace("1984", "1985"));
    expect(text()).toContain("year = 1985,");
    const at = text().indexOf("Donald");
    view.dispatch({ changes: [{ from: at, to: at + 6, insert: "D." }, { from: text().length, insert: "% end\n" }] });
    expect(q<HTMLTextAreaElement>(".cm-bib-source")!.value).toContain("author = {Knuth, D.}");
    click("Edit fields");
    expect(q<HTMLTextAreaElement>('[data-focus="field:year"]')!.value).toBe("1985");
  });
});
