import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConversionClient, ExportReport } from "./ConversionClient";
import { ExportDialog, type ExportDialogProps } from "./ExportDialog";

afterEach(cleanup);

const report: ExportReport = {
  title: "On Things",
  authors: ["Ann"],
  bibliography: ["refs.bib"],
  missingBibliography: [],
  handBibliography: false,
  citations: 2,
  equations: 1,
  numberedEquations: 1,
  tables: 0,
  figures: 3,
  missingFigures: [],
  pdfFigures: ["figs/plot.pdf"],
  vectorFigures: [],
  lost: [],
  referenceDoc: null,
};

function setup(overrides: Partial<ExportDialogProps> = {}, inspected: Promise<ExportReport> = Promise.resolve(report)) {
  let finish: { resolve(value: unknown): void; reject(reason: unknown): void } | null = null;
  const client = {
    stage: vi.fn(async () => "/cache/convert/staged-1-0/plot.png"),
    import: vi.fn(),
    create: vi.fn(),
    discard: vi.fn(async () => {}),
    cancel: vi.fn(async () => {}),
    inspect: vi.fn(() => inspected),
    export: vi.fn((..._args: unknown[]) => new Promise((resolve, reject) => (finish = { resolve, reject }))),
    reveal: vi.fn(async () => {}),
  };
  const asClient = client as unknown as ConversionClient;
  const figures = { read: vi.fn(async () => new Uint8Array([1])), firstPage: vi.fn(async () => new Blob([new Uint8Array([80, 78, 71])])) };
  const props: ExportDialogProps = {
    format: "docx",
    dir: "/home/me/paper",
    root: "main.tex",
    rootText: "\\documentclass{article}\n",
    projectName: "paper",
    mac: false,
    prepare: vi.fn(async () => {}),
    onClose: vi.fn(),
    client: asClient,
    choose: vi.fn(async () => "/home/me/out/main.docx"),
    figures,
    pandocDialog: (p: { onClose(): void }) => (
      <button type="button" onClick={p.onClose}>
        Close Pandoc
      </button>
    ),
    ...overrides,
  };
  render(<ExportDialog {...props} />);
  const settle = (outcome: "resolve" | "reject", value: unknown) =>
    act(async () => {
      finish![outcome](value);
    });
  return { props, client, figures, settle };
}

const exportButton = () => screen.getByRole("button", { name: "Export..." });

describe("ExportDialog", () => {
  it("turns the PDF figure into an image, exports and shows Pandoc's notes", async () => {
    const { props, client, figures, settle } = setup();
    await screen.findByText("3 figures, the PDF one as an image");
    expect(props.prepare).toHaveBeenCalledTimes(1);
    await act(async () => fireEvent.click(exportButton()));
    expect(props.choose).toHaveBeenCalledWith({
      title: "Export as Word document",
      defaultPath: "/home/me/paper/paper.docx",
      filters: [{ name: "Word document", extensions: ["docx"] }],
    });
    expect(figures.read).toHaveBeenCalledWith("/home/me/paper", "figs/plot.pdf");
    expect(figures.firstPage).toHaveBeenCalledWith(expect.any(Uint8Array), 1800);
    expect(client.stage).toHaveBeenCalledWith("plot.png", new Uint8Array([80, 78, 71]));
    expect(screen.getByText("Converting with Pandoc...")).toBeTruthy();
    const [, , output, options] = client.export.mock.calls[0]!;
    expect(output).toBe("/home/me/out/main.docx");
    expect(options).toMatchObject({ format: "docx", rasters: { "figs/plot.pdf": "/cache/convert/staged-1-0/plot.png" }, fallbackTitle: "paper", referenceDoc: null, font: "Cambria", fontSize: 11 });
    await settle("resolve", { output: "/home/me/out/main.docx", notes: ["Pandoc couldn't find plot.png."] });
    expect(screen.getByText(/Saved main\.docx/)).toBeTruthy();
    expect(screen.getByText("Pandoc noted")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show in Folder" }));
    expect(client.reveal).toHaveBeenCalledWith("/home/me/out/main.docx");
  });

  it("shows no error for a cancelled export and goes back to ready", async () => {
    const { client, settle } = setup({ figures: { read: vi.fn(async () => { throw new Error("unreadable"); }), firstPage: vi.fn() } });
    await screen.findByText("Keeps");
    await act(async () => fireEvent.click(exportButton()));
    expect(client.stage).not.toHaveBeenCalled();
    expect((client.export.mock.calls[0]![3] as { rasters: object }).rasters).toEqual({});
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(client.cancel).toHaveBeenCalled();
    await settle("reject", "The conversion was cancelled.");
    expect(screen.queryByRole("alert")).toBeNull();
    expect((exportButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it("offers Pandoc instead when it is missing, and closing that closes the export", async () => {
    const { props } = setup({}, Promise.reject("pandoc-missing:Converting documents needs Pandoc, which isn't installed yet."));
    fireEvent.click(await screen.findByRole("button", { name: "Close Pandoc" }));
    expect(props.onClose).toHaveBeenCalled();
  });

  it("offers keys with the Pandoc flavour only and sends them only then", async () => {
    const { client } = setup({ format: "markdown", choose: vi.fn(async () => "/o/paper.md") });
    await screen.findByText("Keeps");
    fireEvent.click(screen.getByRole("button", { name: "Keys" }));
    expect(screen.getByText("2 citations as [@key], with refs.bib")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "GitHub" }));
    expect(screen.queryByRole("button", { name: "Keys" })).toBeNull();
    await act(async () => fireEvent.click(exportButton()));
    expect(client.export.mock.calls[0]![3]).toMatchObject({ flavor: "github", keepCitationKeys: false });
    expect(screen.queryByText("Equation numbering. Numbers are written after each equation instead.")).toBeNull();
  });
});
