import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import type { BuildProblem } from "../build";
import type { PreviewCommands } from "./commands";
import type { PreviewZoom } from "./zoom";

// The viewer draws with pdf.js on canvases, which this environment lacks; the pane's part is
// what it asks of the viewer.
const viewers: FakeViewer[] = [];
class FakeViewer {
  pageCount = 0;
  scale = 1;
  zoom: PreviewZoom;
  setZoom = vi.fn((zoom: PreviewZoom) => (this.zoom = zoom));
  search = vi.fn();
  findNext = vi.fn();
  endSearch = vi.fn();
  highlight = vi.fn();
  reveal = vi.fn();
  destroy = vi.fn();
  constructor(
    readonly container: HTMLElement,
    readonly options: { zoom: PreviewZoom; onZoom: (scale: number, zoom: PreviewZoom) => void; onPages: (count: number) => void },
  ) {
    this.zoom = options.zoom;
    viewers.push(this);
  }
  open = vi.fn(async () => {
    this.pageCount = 2;
    this.options.onPages(2);
  });
}
vi.mock("./PdfViewer", () => ({ PdfViewer: FakeViewer }));

const { PreviewPane } = await import("./PreviewPane");
type Props = Parameters<typeof PreviewPane>[0];

const pdf = { bytes: new Uint8Array([37, 80, 68, 70]), build: 1 };

function commandsFake(destination: string | null = "/out/Paper.pdf") {
  return {
    chooseDestination: vi.fn(async () => destination),
    exportPdf: vi.fn(async () => undefined),
    printPdf: vi.fn(async () => Promise.reject("Printing isn't available on this platform yet.")),
    showError: vi.fn(async () => undefined),
  } satisfies PreviewCommands;
}

function props(overrides: Partial<Props> = {}): Props {
  return {
    pdf: null,
    highlight: null,
    building: false,
    stale: false,
    installHint: null,
    downloading: false,
    failure: null,
    problems: [],
    problemsOpen: false,
    missing: null,
    projectDir: "/p",
    projectName: "Paper",
    keyLabel: (id) => (id === "pdf-search" ? "Ctrl+F" : null),
    onLocate: vi.fn(),
    onOpenProblem: vi.fn(),
    onToggleProblems: vi.fn(),
    onOpenUrl: vi.fn(),
    commands: commandsFake(),
    storage: () => localStorage,
    ...overrides,
  };
}

async function mount(overrides: Partial<Props> = {}) {
  const ref = createRef<import("./PreviewPane").PreviewPaneHandle>();
  const all = props(overrides);
  const view = render(<PreviewPane ref={ref} {...all} />);
  await act(async () => undefined);
  return { ref, view, all, viewer: viewers[viewers.length - 1]! };
}

beforeEach(() => {
  localStorage.clear();
  viewers.length = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("preview pane zoom", () => {
  it("opens a project at its stored zoom and stores the zoom chosen from the menu", async () => {
    localStorage.setItem("vask.preview.zoom:/p", "fit-page");
    const { viewer } = await mount({ pdf });
    expect(viewer.options.zoom).toEqual({ kind: "fit-page" });
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole("button", { name: "Zoom" }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /125%/ }));
    expect(viewer.setZoom).toHaveBeenLastCalledWith({ kind: "level", scale: 1.25 });
    act(() => void vi.advanceTimersByTime(300));
    expect(localStorage.getItem("vask.preview.zoom:/p")).toBe("1.25");
    fireEvent.click(screen.getByRole("button", { name: "Zoom" }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /Fit width/ }));
    act(() => void vi.advanceTimersByTime(300));
    expect(localStorage.getItem("vask.preview.zoom:/p")).toBeNull();
  });

  it("keeps a pinch zoom as a level and marks no menu entry for it", async () => {
    const { viewer } = await mount({ pdf });
    vi.useFakeTimers();
    act(() => viewer.options.onZoom(1.3, { kind: "level", scale: 1.3 }));
    act(() => void vi.advanceTimersByTime(300));
    expect(localStorage.getItem("vask.preview.zoom:/p")).toBe("1.3");
    const trigger = screen.getByRole("button", { name: "Zoom" });
    expect(trigger.textContent).toBe("130%");
    fireEvent.click(trigger);
    expect(screen.getAllByRole("menuitemradio").filter((item) => item.getAttribute("aria-checked") === "true")).toEqual([]);
  });

  it("applies the other project's stored zoom when the project changes", async () => {
    localStorage.setItem("vask.preview.zoom:/q", "0.2");
    const { view, all, viewer } = await mount({ pdf });
    view.rerender(<PreviewPane {...all} projectDir="/q" />);
    expect(viewer.setZoom).toHaveBeenLastCalledWith({ kind: "level", scale: 0.5 });
  });

  it("steps the zoom from the scale in effect", async () => {
    const { ref, viewer } = await mount({ pdf });
    viewer.scale = 0.996;
    act(() => ref.current!.zoomIn());
    expect(viewer.setZoom).toHaveBeenLastCalledWith({ kind: "level", scale: 1.1 });
  });
});

describe("preview pane export and print", () => {
  it("sends nothing when the save dialog is cancelled", async () => {
    const commands = commandsFake(null);
    const { ref } = await mount({ pdf, commands });
    await act(async () => ref.current!.exportPdf());
    expect(commands.chooseDestination).toHaveBeenCalledWith({ title: "Export PDF", defaultPath: "/p/Paper.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] });
    expect(commands.exportPdf).not.toHaveBeenCalled();
  });

  it("shows export and print failures in their dialogs", async () => {
    const commands = commandsFake("/out/Paper.pdf");
    commands.exportPdf.mockRejectedValueOnce("/out/Paper.pdf: Permission denied (os error 13)");
    const { ref } = await mount({ pdf, commands });
    await act(async () => ref.current!.exportPdf());
    expect(commands.exportPdf).toHaveBeenCalledWith(pdf.bytes, "/out/Paper.pdf");
    expect(commands.showError).toHaveBeenCalledWith("Export failed", "/out/Paper.pdf: Permission denied (os error 13)");
    await act(async () => ref.current!.print());
    expect(commands.printPdf).toHaveBeenCalledWith(pdf.bytes, "Paper");
    expect(commands.showError).toHaveBeenLastCalledWith("Couldn't print", "Printing isn't available on this platform yet.");
  });

  it("does nothing without a PDF", async () => {
    const commands = commandsFake();
    const { ref } = await mount({ commands });
    await act(async () => {
      ref.current!.exportPdf();
      ref.current!.print();
    });
    expect(commands.chooseDestination).not.toHaveBeenCalled();
    expect(commands.printPdf).not.toHaveBeenCalled();
  });
});

describe("preview pane find", () => {
  it("opens the find field on Ctrl+F only while the PDF has pages", async () => {
    const { view, all } = await mount();
    fireEvent.keyDown(screen.getByRole("document", { name: "PDF pages" }), { key: "f", ctrlKey: true });
    expect(screen.queryByRole("textbox", { name: "Find in PDF" })).toBeNull();

    view.rerender(<PreviewPane {...all} pdf={pdf} />);
    await act(async () => undefined);
    expect(screen.getByText("2 pages")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Find in PDF" }).title).toBe("Find in PDF (Ctrl+F)");
    fireEvent.keyDown(screen.getByRole("button", { name: "Zoom" }), { key: "f", ctrlKey: true });
    const field = screen.getByRole("textbox", { name: "Find in PDF" });
    expect(document.activeElement).toBe(field);
  });

  it("passes the query after typing stops and steps on Enter with the pending text first", async () => {
    const { viewer } = await mount({ pdf });
    act(() => screen.getByRole("button", { name: "Find in PDF" }).click());
    vi.useFakeTimers();
    const field = screen.getByRole("textbox", { name: "Find in PDF" });
    fireEvent.change(field, { target: { value: "coop" } });
    act(() => void vi.advanceTimersByTime(119));
    expect(viewer.search).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    expect(viewer.search).toHaveBeenCalledWith("coop");
    expect(viewer.findNext).toHaveBeenCalledWith(-1);
    fireEvent.keyDown(field, { key: "Escape" });
    expect(viewer.endSearch).toHaveBeenCalled();
    expect(screen.queryByRole("textbox", { name: "Find in PDF" })).toBeNull();
  });
});

const problem = (severity: BuildProblem["severity"], file: string | null, line: number | null, message: string): BuildProblem => ({
  severity,
  file,
  line,
  message,
  hint: null,
});

describe("preview pane build state", () => {
  it("lists problems, focuses the first that can be opened and opens it", async () => {
    const problems = [problem("warning", "main.tex", 3, "Overfull"), problem("error", null, null, "Emergency stop"), problem("error", "main.tex", null, "Undefined control sequence")];
    const onOpenProblem = vi.fn();
    await mount({ problems, problemsOpen: true, onOpenProblem });
    expect(screen.getByRole("button", { name: "2 errors" }).getAttribute("aria-expanded")).toBe("true");
    const buttons = screen.getAllByRole("button").filter((button) => button.classList.contains("problem"));
    expect(buttons.map((button) => button.querySelector(".problem-place")!.textContent)).toEqual(["Location unknown", "main.tex", "main.tex:3"]);
    expect(buttons[0]!.hasAttribute("disabled")).toBe(true);
    expect(document.activeElement).toBe(buttons[1]);
    fireEvent.click(buttons[1]!);
    expect(onOpenProblem).toHaveBeenCalledWith(problems[2]);
  });

  it("shows the notices in their order while there is no PDF", async () => {
    const { view, all } = await mount({ downloading: true, failure: "stopped" });
    expect(screen.getByText("Preparing the first build")).toBeTruthy();
    view.rerender(<PreviewPane {...all} downloading={false} />);
    expect(screen.getByText("No preview yet")).toBeTruthy();
    expect(screen.getByText("stopped")).toBeTruthy();
    view.rerender(<PreviewPane {...all} downloading={false} failure={null} problems={[problem("error", "main.tex", 1, "x")]} />);
    expect(screen.getByText("Fix the errors to build the first PDF.")).toBeTruthy();
    view.rerender(<PreviewPane {...all} downloading={false} building failure={null} problems={[problem("error", "main.tex", 1, "x")]} />);
    expect(screen.queryByText("No preview yet")).toBeNull();
    expect(screen.getByText("Building...")).toBeTruthy();
  });

  it("keeps a stale PDF faded under its badge with the failure below", async () => {
    await mount({ pdf, stale: true, failure: "The build failed." });
    expect(screen.getByText("Last good build")).toBeTruthy();
    expect(screen.getByRole("document", { name: "PDF pages" }).classList.contains("stale")).toBe(true);
    expect(screen.getByRole("alert").textContent).toBe("The build failed.");
  });

  it("opens each new PDF from a copy of its bytes and destroys the viewer on removal", async () => {
    const { view, all, viewer } = await mount({ pdf });
    const next = { bytes: new Uint8Array([37, 80, 68, 70, 49]), build: 2 };
    view.rerender(<PreviewPane {...all} pdf={next} />);
    await act(async () => undefined);
    expect(viewer.open).toHaveBeenCalledTimes(2);
    const opened = viewer.open.mock.calls[1] as unknown as [Uint8Array];
    expect([...opened[0]]).toEqual([...next.bytes]);
    expect(opened[0]).not.toBe(next.bytes);
    view.unmount();
    expect(viewer.destroy).toHaveBeenCalled();
  });
});
