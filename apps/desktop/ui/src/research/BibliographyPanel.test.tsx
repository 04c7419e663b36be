import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { collectCitedKeys, entryLine, findDuplicateEntries, matchesEntrySearch, readBibEntries } from "./bibliography";
import { BibliographyPanel, NO_FILE_HINT, type BibliographyPanelProps } from "./BibliographyPanel";

afterEach(cleanup);

describe("collectCitedKeys", () => {
  it.each([
    ["\\cite{a, b}", ["a", "b"]],
    ["\\citep[see][p. 2]{c} \\parencite*{d} \\nocite{e}", ["c", "d", "e"]],
    ["% \\cite{hidden}\n\\textcite{f} % \\cite{g}", ["f"]],
    ["50\\% \\cite{h}", ["h"]],
    ["\\ref{x} \\Cite{y}", ["y"]],
  ])("%s", (text, keys) => {
    expect([...collectCitedKeys([text])].sort()).toEqual(keys);
  });
});

describe("entries", () => {
  const bib = [
    "@article{doe2020, author = {Doe, Jane}, title = {Graph Theory}, year = {2020}, doi = {10.1000/X}}",
    "",
    "@misc{copy, title = {Other}, doi = {10.1000/x}}",
    "@book{again, title = {graph  theory!}, year = {2020}}",
    "@book{other, title = {Graph Theory}, year = {2021}, author = {Roe, Rick}}",
  ].join("\n");
  const entries = readBibEntries("refs.bib", bib);

  it("numbers the lines of the heads", () => {
    expect(entries.map((entry) => [entry.key, entryLine(entry)])).toEqual([
      ["doe2020", 1],
      ["copy", 3],
      ["again", 4],
      ["other", 5],
    ]);
  });

  it("takes a key's line from the head the reader reads, not from a mention inside a value", () => {
    const text = "@misc{a, note = {copied from\n@book{b, x}}}\n\n@book{b, title={B}}\n@book{a, title={Again}} @book{d, title={D}}\r\n@book{e, title={E}}";
    expect(readBibEntries("x.bib", text).map((entry) => [entry.key, entryLine(entry), entry.title])).toEqual([
      ["a", 1, "Again"],
      ["b", 4, "B"],
      ["d", 5, "D"],
      ["e", 6, "E"],
    ]);
  });

  it.each([
    ["doe 2020", ["doe2020"]],
    ["roe 2020", []],
    ["  ", ["doe2020", "copy", "again", "other"]],
    ["GRAPH 2021", ["other"]],
  ])("search %s", (search, keys) => {
    expect(entries.filter((entry) => matchesEntrySearch(entry, search)).map((entry) => entry.key)).toEqual(keys);
  });
});

function setup(overrides: Partial<BibliographyPanelProps> = {}, disk: Record<string, string> = {}) {
  const files = { ...disk };
  const props: BibliographyPanelProps = {
    files: Object.keys(disk),
    cited: new Set<string>(),
    version: 0,
    read: vi.fn(async (path: string) => {
      if (!(path in files)) throw new Error(`${path} can't be read`);
      return files[path] ?? "";
    }),
    write: vi.fn(async (path: string, text: string) => {
      files[path] = text;
    }),
    onCite: vi.fn(),
    onOpen: vi.fn(),
    onClose: vi.fn(),
    lookups: { doi: vi.fn(async () => "@article{x, title={Found Paper}, author={Kim, Lee}, year={2024}}"), arxiv: vi.fn() },
    ...overrides,
  };
  render(<BibliographyPanel {...props} />);
  const input = screen.getByLabelText("Add a reference");
  const type = (text: string) => fireEvent.change(input, { target: { value: text } });
  return { props, files, input, type };
}

describe("BibliographyPanel", () => {
  it("adds a found DOI to refs.bib and cites it when there is no .bib file", async () => {
    const { props, files, type } = setup();
    expect(screen.getByText(NO_FILE_HINT)).toBeTruthy();
    expect(screen.getByText("No references yet.")).toBeTruthy();
    type("https://doi.org/10.1145/3290605.3300233");
    expect(screen.getByText("DOI 10.1145/3290605.3300233")).toBeTruthy();
    fireEvent.click(screen.getByText("Find"));
    await screen.findByText("Found Paper");
    expect(props.lookups.doi).toHaveBeenCalledWith("10.1145/3290605.3300233");
    expect(screen.getByText("Key kim2024found, added to refs.bib")).toBeTruthy();
    expect(screen.queryByText(NO_FILE_HINT)).toBeNull();
    fireEvent.click(screen.getByText("Add and cite"));
    await waitFor(() => expect(props.onCite).toHaveBeenCalledWith("kim2024found"));
    expect(files["refs.bib"]).toBe("@article{kim2024found,\n  title = {Found Paper},\n  author = {Kim, Lee},\n  year = {2024},\n}\n");
  });

  it("says when the reference is already there, without asking", async () => {
    const { props, type } = setup({}, { "a.bib": "", "b.bib": "@misc{known, eprint = {2301.01234v2}}" });
    await screen.findByText("1 entry");
    type("arXiv:2301.01234");
    fireEvent.click(screen.getByText("Find"));
    expect(screen.getByText("Already in b.bib as known.")).toBeTruthy();
    fireEvent.click(screen.getByText("Cite it"));
    expect(props.onCite).toHaveBeenCalledWith("known");
    expect(props.lookups.arxiv).not.toHaveBeenCalled();
  });

  it.each([
    ["no identifier", "hello", {}, "Paste a DOI such as 10.1145/3290605.3300233, a doi.org link, or an arXiv id such as 2301.01234."],
    [
      "lookup failure",
      "10.1000/x",
      { doi: vi.fn(async () => Promise.reject("No record was found for the DOI 10.1000/x.")), arxiv: vi.fn() },
      "No record was found for the DOI 10.1000/x.",
    ],
    ["DOI answer without entry", "10.1000/x", { doi: vi.fn(async () => "<html>"), arxiv: vi.fn() }, "doi.org didn't return a BibTeX entry for 10.1000/x."],
    [
      "arXiv without paper",
      "2301.01234",
      { doi: vi.fn(), arxiv: vi.fn(async () => "<feed><entry><title>Error</title></entry></feed>") },
      "arXiv has no paper with the id 2301.01234.",
    ],
  ])("shows the error for %s", async (_name, text, lookups, message) => {
    const { type, input } = setup(Object.keys(lookups).length ? { lookups: lookups as BibliographyPanelProps["lookups"] } : {});
    type(text);
    fireEvent.keyDown(input, { key: "Enter" });
    expect((await screen.findByRole("alert")).textContent).toBe(message);
  });

  it("writes nothing when the target exists but can't be read", async () => {
    const { props, type } = setup({}, { "refs.bib": "@misc{a, title={A}}" });
    await screen.findByText("1 entry");
    (props.read as ReturnType<typeof vi.fn>).mockImplementation(async () => {
      throw new Error("refs.bib can't be read");
    });
    type("10.1000/new");
    fireEvent.click(screen.getByText("Find"));
    fireEvent.click(await screen.findByText("Add"));
    expect((await screen.findByRole("alert")).textContent).toBe("refs.bib can't be read");
    expect(props.write).not.toHaveBeenCalled();
  });

  it("offers a file choice with several .bib files and Escape clears the field", async () => {
    const { input, type } = setup({}, { "a.bib": "", "b.bib": "" });
    type("10.1000/x");
    fireEvent.click(screen.getByText("Find"));
    await screen.findByText("Found Paper");
    const select = screen.getByLabelText("Add to file") as HTMLSelectElement;
    expect([...select.options].map((option) => option.value)).toEqual(["a.bib", "b.bib"]);
    expect(select.value).toBe("a.bib");
    fireEvent.keyDown(input, { key: "Escape" });
    expect((input as HTMLInputElement).value).toBe("");
    expect(screen.queryByText("Found Paper")).toBeNull();
  });

  it("filters by use and duplicates and moves through the rows", async () => {
    const bib = "@misc{a, title={One}}\n@misc{b, title={Two}}\n@misc{c, title={one}}";
    const { props } = setup({ cited: new Set(["a"]) }, { "refs.bib": bib });
    await screen.findByText("3 entries");
    expect(screen.getByText("Unused 2")).toBeTruthy();
    fireEvent.click(screen.getByText("Duplicates 1"));
    expect(screen.getAllByRole("option").map((row) => row.querySelector("code")?.textContent)).toEqual(["c"]);
    expect(screen.getByText("Same as a")).toBeTruthy();
    fireEvent.click(screen.getByText("Unused 2"));
    const list = screen.getByRole("listbox");
    fireEvent.keyDown(list, { key: "ArrowDown" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(screen.getAllByRole("option").map((row) => row.getAttribute("aria-selected"))).toEqual(["false", "true"]);
    fireEvent.keyDown(list, { key: "Enter" });
    expect(props.onCite).toHaveBeenCalledWith("c");
    fireEvent.click(within(screen.getAllByRole("option")[1]!).getByText("Open"));
    expect(props.onOpen).toHaveBeenCalledWith("refs.bib", 3);
    fireEvent.change(screen.getByPlaceholderText("Search by author, title, year or key"), { target: { value: "zzz" } });
    expect(screen.getByText("Nothing matches.")).toBeTruthy();
    act(() => {
      fireEvent.click(screen.getByLabelText("Close bibliography"));
    });
    expect(props.onClose).toHaveBeenCalled();
  });

  it("draws only the rows in view, keeps the active one drawn and focused, and narrows searches", async () => {
    const bib = Array.from({ length: 400 }, (_, i) => `@misc{k${i}, title={Entry ${i}}}`).join("\n");
    setup({}, { "refs.bib": bib });
    await screen.findByText("400 entries");
    const drawn = () => screen.getAllByRole("option").map((row) => row.querySelector("code")?.textContent);
    expect(drawn().length).toBeLessThan(60);
    const list = screen.getByRole("listbox");
    for (let i = 0; i < 100; i++) fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(document.activeElement?.querySelector("code")?.textContent).toBe("k100");
    expect(document.activeElement?.getAttribute("aria-posinset")).toBe("101");
    const search = screen.getByPlaceholderText("Search by author, title, year or key");
    // Typing on narrows the earlier matches; deleting back widens them again. Every word must
    // appear, so "entry 39" is every entry with 39 in its number.
    for (const [value, count] of [["entry 3", 157], ["entry 39", 14], ["entry 399", 1], ["entry 39", 14], ["", 400]] as const) {
      fireEvent.change(search, { target: { value } });
      expect(screen.getByRole("listbox").getAttribute("style")).toContain(`height: ${count * 56}px`);
    }
  });
});
