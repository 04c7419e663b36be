import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { typefaces } from "../layout";
import { CitationPicker, FontPicker, fontPreview } from "./pickers";

afterEach(cleanup);

const familySelect = () => screen.getByRole("combobox") as HTMLSelectElement;

describe("citation style picker", () => {
  it.each([
    [false, "apa-bibtex"],
    [true, "apa"],
  ])("choosing APA with Biber working %s selects %s", (biber, expected) => {
    const onChange = vi.fn();
    render(<CitationPicker value="natbib-authoryear" biber={biber} onChange={onChange} />);
    fireEvent.change(familySelect(), { target: { value: "apa" } });
    expect(onChange).toHaveBeenCalledWith(expected);
  });

  it("warns about a Biber setup without Biber and offers the BibTeX fallback", () => {
    const onChange = vi.fn();
    render(<CitationPicker value="apa" biber={false} onChange={onChange} />);
    expect(screen.getByRole("note").textContent).toContain("APA 7th needs Biber, which isn't working on this computer.");
    fireEvent.click(screen.getByText("Use the BibTeX version"));
    expect(onChange).toHaveBeenCalledWith("apa-bibtex");
    cleanup();
    render(<CitationPicker value="chicago-notes" biber={false} onChange={onChange} />);
    expect(screen.getByRole("button", { name: /^Use .* with BibTeX$/ })).toBeTruthy();
    cleanup();
    render(<CitationPicker value="apa" biber onChange={onChange} />);
    expect(screen.queryByRole("note")).toBeNull();
  });

  it("shows a single setup's tool as text and several as a segmented control", () => {
    render(<CitationPicker value="mla" biber onChange={() => undefined} />);
    expect(screen.queryByRole("radio")).toBeNull();
    expect(screen.getByText("biblatex and Biber")).toBeTruthy();
    cleanup();
    const onChange = vi.fn();
    render(<CitationPicker value="ieee" biber onChange={onChange} />);
    expect(screen.getByRole("radio", { name: "biblatex" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("radio", { name: "BibTeX" }));
    expect(onChange).toHaveBeenCalledWith("ieee-bibtex");
  });

  it("samples Nature with a superscript before the full stop and numbered styles with a marker", () => {
    render(<CitationPicker value="nature" biber onChange={() => undefined} />);
    expect(screen.getByRole("group", { name: "Example of Nature" }).textContent).toContain("takes care¹.");
    cleanup();
    render(<CitationPicker value="numeric" biber onChange={() => undefined} />);
    expect(document.querySelector(".citation-marker")?.textContent?.trim()).toBe("[1]");
    cleanup();
    render(<CitationPicker value="unknown-setup" biber onChange={() => undefined} />);
    expect(familySelect().value).toBe("authoryear");
  });
});

describe("font picker", () => {
  it("has a rendered sample for every typeface of the catalogue", () => {
    expect(typefaces.filter((face) => fontPreview(face.value) === null).map((face) => face.value)).toEqual([]);
  });

  it("filters by tab, chooses with the keyboard and returns the focus to the trigger", () => {
    const onChange = vi.fn();
    render(<FontPicker choices={typefaces} value="lmodern" id="f" onChange={onChange} />);
    const trigger = screen.getByRole("button", { name: /Latin Modern/ });
    expect(trigger.querySelector("img")).not.toBeNull();
    fireEvent.click(trigger);
    expect(document.activeElement?.getAttribute("data-value")).toBe("lmodern");
    fireEvent.click(screen.getByRole("tab", { name: "Serif" }));
    const values = screen.getAllByRole("option").map((option) => option.getAttribute("data-value"));
    expect(values).toContain("times");
    expect(values).not.toContain("helvetica");
    const list = screen.getByRole("listbox");
    fireEvent.keyDown(list, { key: "End" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    const last = typefaces.filter((face) => face.family === "serif").at(-1)!.value;
    expect(document.activeElement?.getAttribute("data-value")).toBe(last);
    fireEvent.keyDown(list, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith(last);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });
});
