import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ZoteroConnectorApi } from "./api";
import { mergeZoteroEntries, splitBibEntries, usesBiblatex } from "./cite";
import { CiteFromZoteroDialog, type CiteFromZoteroDialogProps } from "./CiteFromZoteroDialog";
import { citedNotice } from "./mount";

afterEach(cleanup);

describe("usesBiblatex", () => {
  it.each([
    ["\\usepackage[backend=biber]{biblatex}\n\\begin{document}", true],
    ["\\usepackage [style=apa] {biblatex}", true],
    ["\\begin{document}\n\\usepackage{biblatex}", false],
    ["\\usepackage{biblatex,xcolor}", false],
    ["\\usepackage{biblatex-chicago}", false],
  ])("%j → %s", (text, expected) => expect(usesBiblatex(text)).toBe(expected));
});

describe("splitBibEntries", () => {
  it("starts entries at line starts only and drops comments, strings and preambles", () => {
    const text = "@comment{x}\n  @article{a, title={A}} see @book{inline}\n@string{s = \"S\"}\n\t@Book (b, title={B})\n";
    expect(splitBibEntries(text)).toEqual(["@article{a, title={A}} see @book{inline}", "@Book (b, title={B})"]);
  });
});

describe("mergeZoteroEntries", () => {
  const existing = "@article{known, title={K}, doi={10.1/ABC}}\n";
  it("adds new entries once, cites known keys and maps a known DOI to its entry's key", () => {
    const exported = [
      "@article{fresh, title={Fresh}}",
      "@article{known, title={Again}}",
      "@article{other, title={Same paper}, doi={10.1/abc}}",
      "@article{fresh, title={Fresh}}",
      "@book{unpicked, title={U}}",
    ].join("\n");
    const merged = mergeZoteroEntries(existing, "", exported, ["fresh", "known", "other", "fresh"]);
    expect(merged.cite).toEqual(["fresh", "known"]);
    expect(merged.added).toEqual(["fresh", "unpicked"]);
    expect(merged.known).toEqual(["known", "known", "fresh"]);
    expect(merged.text.startsWith("@article{known, title={K}, doi={10.1/ABC}}\n\n@article{fresh,")).toBe(true);
    expect(merged.text.match(/@article\{fresh,/g)).toHaveLength(1);
    expect(merged.text).toContain("@book{unpicked,");
    expect(merged.text.endsWith("}\n")).toBe(true);
  });

  it("keys in the other bibliography files count as known; nothing new leaves the text alone", () => {
    const merged = mergeZoteroEntries("", "@misc{elsewhere, title={E}}", "@misc{elsewhere, title={E}}", ["elsewhere"]);
    expect(merged).toEqual({ text: "", cite: ["elsewhere"], added: [], known: ["elsewhere"] });
  });
});

function connector(overrides: Partial<ZoteroConnectorApi> = {}): ZoteroConnectorApi {
  return {
    probe: vi.fn(async () => "ready" as const),
    pick: vi.fn(async () => ["a", "b"]),
    cancel: vi.fn(async () => undefined),
    export: vi.fn(async () => "@article{a, title={A}}\n@article{b, title={B}}"),
    ...overrides,
  };
}

function open(props: Partial<CiteFromZoteroDialogProps>) {
  const all: CiteFromZoteroDialogProps = {
    target: "refs.bib",
    biblatex: false,
    read: vi.fn(async () => "@article{b, title={B}}\n"),
    others: vi.fn(async () => ""),
    write: vi.fn(async () => undefined),
    openUrl: vi.fn(),
    onDone: vi.fn(),
    onClose: vi.fn(),
    connector: connector(),
    ...props,
  };
  render(<CiteFromZoteroDialog {...all} />);
  return all;
}

describe("CiteFromZoteroDialog", () => {
  it("picks, exports, appends the new entries and hands back the keys", async () => {
    const props = open({});
    await act(async () => {});
    expect(props.write).toHaveBeenCalledWith("refs.bib", expect.stringContaining("@article{a,"));
    expect(props.onDone).toHaveBeenCalledWith({ cite: ["a", "b"], added: ["a"], target: "refs.bib" });
    expect(citedNotice({ cite: ["a", "b"], added: ["a"], target: "refs.bib" })).toEqual({
      text: "Cited a, b",
      detail: "Added 1 new entry to refs.bib.",
    });
  });

  it("an empty pick closes without exporting", async () => {
    const api = connector({ pick: vi.fn(async () => []) });
    const props = open({ connector: api });
    await act(async () => {});
    expect(api.export).not.toHaveBeenCalled();
    expect(props.onClose).toHaveBeenCalled();
  });

  it("a missing target reads as empty, but one that can't be read stops in the error phase", async () => {
    const missing = open({ read: vi.fn(async () => Promise.reject("refs.bib: No such file")), exists: async () => false });
    await act(async () => {});
    expect(missing.write).toHaveBeenCalled();
    cleanup();
    const unreadable = open({ read: vi.fn(async () => Promise.reject("refs.bib: Permission denied")), exists: async () => true });
    await act(async () => {});
    expect(unreadable.write).not.toHaveBeenCalled();
    expect(unreadable.onDone).not.toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe("refs.bib: Permission denied");
  });

  it("shows why Zotero is missing and tries again", async () => {
    const probe = vi.fn().mockResolvedValueOnce("notRunning").mockResolvedValue("noBetterBibtex");
    open({ connector: connector({ probe }) });
    await act(async () => {});
    expect(screen.getByText(/Zotero isn't running\. Open Zotero with the Better BibTeX add-on/)).toBeTruthy();
    fireEvent.click(screen.getByText("Try again"));
    await act(async () => {});
    expect(screen.getByText(/Better BibTeX isn't installed\. Vask reads citations/)).toBeTruthy();
  });

  it("cancelling while waiting asks the connector to stop, and removal asks again", async () => {
    const api = connector({ pick: vi.fn(() => new Promise<string[] | null>(() => {})) });
    const props = open({ connector: api });
    await act(async () => {});
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(api.cancel).toHaveBeenCalledTimes(1);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    cleanup();
    expect(api.cancel).toHaveBeenCalledTimes(2);
  });

  it("a failed write shows its message and cites nothing", async () => {
    const props = open({ write: vi.fn(async () => Promise.reject(new Error("disk full"))) });
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("disk full");
    expect(props.onDone).not.toHaveBeenCalled();
  });
});
