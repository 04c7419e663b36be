import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyLayout, emptyTitleMeta, layoutOf, readPreset } from "../layout";
import { typedNumber } from "../templates/OptionsEditor";
import { DocumentPanel, type DocumentPanelProps } from "./DocumentPanel";
import { cleanLayoutMeta } from "./meta";

afterEach(cleanup);

const article = layoutOf("article")!;
const plain = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\nHi\n\\end{document}\n";
const withPreset = applyLayout(plain, article, {}, emptyTitleMeta(), []).text;

const catalogue = { source: "builtin", packages: [{ name: "booktabs", description: "Tables", files: ["booktabs"], installed: true }] };

function Harness({ initial, spy, props = {} }: { initial: string; spy: (text: string) => void; props?: Partial<DocumentPanelProps> }) {
  const [source, setSource] = useState(initial);
  (Harness as unknown as { set: (text: string) => void }).set = setSource;
  return (
    <DocumentPanel
      source={source}
      bibFiles={[]}
      biber={false}
      changePresetKeys="Ctrl+Shift+L"
      macros={{}}
      onApply={(text) => {
        spy(text);
        setSource(text);
      }}
      onChangePreset={() => undefined}
      onClose={() => undefined}
      onEditLatex={() => undefined}
      onUndo={() => undefined}
      onRedo={() => undefined}
      invoke={async () => catalogue}
      {...props}
    />
  );
}
const setSource = (text: string) => act(() => (Harness as unknown as { set: (text: string) => void }).set(text));

describe("typed numbers", () => {
  const size = article.options.find((option) => option.id === "size")!;
  it.each([
    ["12,5", "12.5"],
    ["12.3", "12.5"],
    ["abc", null],
    ["", null],
    ["99", String((size as { max: number }).max)],
    ["11.0", "11"],
  ])("%s gives %s", (typed, written) => {
    expect(typedNumber(size as never, typed)).toBe(written);
  });
});

describe("cleanLayoutMeta", () => {
  it("trims, drops blank authors, blank countries and empty keywords", () => {
    const meta = { ...emptyTitleMeta(), title: "  T ", abstract: " A\n", authors: [
      { name: " Ada ", affiliation: " Lab ", email: " a@x ", country: "  " },
      { name: "  ", affiliation: "Nowhere", email: "" },
      { name: "Bo", affiliation: "", email: "", country: " NO " },
    ] };
    expect(cleanLayoutMeta(meta, " x, ,y ,")).toEqual({
      ...meta,
      title: "T",
      abstract: "A",
      keywords: ["x", "y"],
      authors: [{ name: "Ada", affiliation: "Lab", email: "a@x" }, { name: "Bo", affiliation: "", email: "", country: "NO" }],
    });
  });
});

describe("document panel", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("without a preset offers one, and without a preamble shows no preamble section", () => {
    render(<Harness initial={plain} spy={() => undefined} />);
    expect(screen.getByText("No layout preset yet")).toBeTruthy();
    expect(screen.getByText("Packages and macros")).toBeTruthy();
    cleanup();
    render(<Harness initial={"\\documentclass{article}\nno document here\n"} spy={() => undefined} />);
    expect(screen.queryByText("Packages and macros")).toBeNull();
  });

  it("writes three quick option changes once, 120 ms after the last", () => {
    const spy = vi.fn();
    render(<Harness initial={withPreset} spy={spy} />);
    const field = screen.getByLabelText("Font size") as HTMLInputElement;
    for (const value of ["12", "12.5", "13"]) {
      fireEvent.change(field, { target: { value } });
      fireEvent.blur(field);
      act(() => vi.advanceTimersByTime(50));
    }
    expect(spy).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(120));
    expect(spy).toHaveBeenCalledTimes(1);
    expect(readPreset(spy.mock.calls[0]![0])!.options.size).toBe("13");
  });

  it("reloads after an outside change (an undo) unless a write is pending", () => {
    const spy = vi.fn();
    render(<Harness initial={withPreset} spy={spy} />);
    const field = () => screen.getByLabelText("Font size") as HTMLInputElement;
    fireEvent.change(field(), { target: { value: "14" } });
    fireEvent.blur(field());
    act(() => vi.advanceTimersByTime(200));
    expect(field().value).toBe("14");
    setSource(withPreset);
    expect(field().value).toBe(String(article.options.find((option) => option.id === "size")!.default));
    // Pending: the panel's own value wins and is written.
    fireEvent.change(field(), { target: { value: "15" } });
    fireEvent.blur(field());
    setSource(applyLayout(withPreset, article, { size: "9" }, emptyTitleMeta(), []).text);
    expect(field().value).toBe("15");
    act(() => vi.advanceTimersByTime(200));
    expect(readPreset(spy.mock.calls.at(-1)![0])!.options.size).toBe("15");
  });

  it("writes a title typed just before the panel goes away, without a blank author", () => {
    const spy = vi.fn();
    const { unmount } = render(<Harness initial={withPreset} spy={spy} />);
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "On Tides" } });
    fireEvent.click(screen.getByText("Add author"));
    act(() => vi.advanceTimersByTime(100));
    expect(spy).not.toHaveBeenCalled();
    unmount();
    expect(spy).toHaveBeenCalledTimes(1);
    const meta = readPreset(spy.mock.calls[0]![0])!.meta;
    expect(meta.title).toBe("On Tides");
    expect(meta.authors).toEqual([]);
  });

  it("lets the frame carry out a pending write before closing", () => {
    const spy = vi.fn();
    let flush: (() => void) | null = null;
    render(<Harness initial={withPreset} spy={spy} props={{ registerFlush: (value) => (flush = value) }} />);
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Quit now" } });
    act(() => flush!());
    expect(readPreset(spy.mock.calls[0]![0])!.meta.title).toBe("Quit now");
  });
});
