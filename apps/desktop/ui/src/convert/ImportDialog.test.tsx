import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConversionClient, ImportPreview } from "./ConversionClient";
import { ImportDialog, projectPath, proposedName, type ImportDialogProps } from "./ImportDialog";

afterEach(cleanup);

const preview: ImportPreview = {
  staging: "/cache/convert/import-9-2",
  source: "docx",
  suggestedName: "Paper",
  body: "\\section{Intro}\nText.\n",
  preamble: [],
  title: "On Things",
  authors: ["Ada Lovelace"],
  date: "",
  abstract: "",
  bibliography: true,
  figures: 2,
  notes: ["Word comments were left out: 2 comments."],
};

// A client whose answers the test gives one at a time.
function drivenClient() {
  const pending: Record<"import" | "create", { resolve(value: unknown): void; reject(reason: unknown): void }[]> = { import: [], create: [] };
  const wait = (kind: "import" | "create") => new Promise<never>((resolve, reject) => pending[kind].push({ resolve: resolve as (v: unknown) => void, reject }));
  const client = {
    stage: vi.fn(async () => "/staged"),
    import: vi.fn(() => wait("import")),
    create: vi.fn(() => wait("create")),
    discard: vi.fn(async () => {}),
    cancel: vi.fn(async () => {}),
    inspect: vi.fn(() => wait("import")),
    export: vi.fn(() => wait("import")),
    reveal: vi.fn(async () => {}),
  } satisfies ConversionClient;
  const settle = (kind: "import" | "create", outcome: "resolve" | "reject", value: unknown) =>
    act(async () => {
      const next = pending[kind].shift();
      if (!next) throw new Error(`No ${kind} call is waiting.`);
      next[outcome](value);
    });
  return { client, settle };
}

function opened(client: ConversionClient, overrides: Partial<ImportDialogProps> = {}) {
  const props: ImportDialogProps = {
    source: "/home/me/Paper.docx",
    kind: "docx",
    location: "/home/me/Documents",
    mac: false,
    pickLocation: vi.fn(async () => "/home/me/Projects"),
    onOpen: vi.fn(),
    onClose: vi.fn(),
    client,
    ...overrides,
  };
  render(<ImportDialog {...props} />);
  return props;
}

const importButton = () => screen.getByRole("button", { name: "Import" });
const heading = () => document.getElementById("import-title")?.textContent;
const alert = () => screen.queryByRole("alert")?.textContent ?? null;

describe("ImportDialog", () => {
  it.each([
    ["/home/me/Paper.final.docx", "Paper.final"],
    ["/home/me/.docx", "Imported"],
    ["/home/me/  notes  .md", "notes"],
    ["C:\\Users\\me\\Bericht.docx", "Bericht"],
    ["/cache/convert/staged-1-0/README", "README"],
  ])("proposes a project name for %s", (source, name) => {
    expect(proposedName(source)).toBe(name);
  });

  it.each([
    ["/home/me/Documents/", "Paper", "/home/me/Documents/Paper"],
    ["C:\\Users\\me\\Documents\\", "Paper", "C:\\Users\\me\\Documents\\Paper"],
    ["/", "Paper", "/Paper"],
  ])("places the project in %s", (location, name, path) => {
    expect(projectPath(location, name)).toBe(path);
  });

  it("converts, creates, opens and then reports what came across", async () => {
    const { client, settle } = drivenClient();
    const props = opened(client);
    expect(heading()).toBe("Import Word document");
    expect(screen.getByLabelText("Project name")).toHaveProperty("value", "Paper");
    expect(screen.getByText("~/Documents/Paper")).toBeTruthy();

    fireEvent.click(importButton());
    expect(screen.getByText("Converting with Pandoc...")).toBeTruthy();
    expect(screen.getByRole("dialog").getAttribute("aria-busy")).toBe("true");
    expect(client.import).toHaveBeenCalledWith("/home/me/Paper.docx");
    await settle("import", "resolve", preview);
    expect(screen.getByText("Creating the project...")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveProperty("disabled", true);
    const [staging, parent, name, main] = client.create.mock.calls[0] as unknown as string[];
    expect([staging, parent, name]).toEqual(["/cache/convert/import-9-2", "/home/me/Documents", "Paper"]);
    expect(main).toContain("\\title{On Things}");

    await settle("create", "resolve", "/home/me/Documents/Paper");
    expect(props.onOpen).toHaveBeenCalledWith("/home/me/Documents/Paper");
    expect(heading()).toBe("Imported Paper.docx");
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "Text, headings, lists, footnotes and links in main.tex",
      "2 images in figures",
      "The bibliography in refs.bib",
      "Title and authors",
      "The Article layout, which you can change in Document settings",
      "Word comments were left out: 2 comments.",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(props.onClose).toHaveBeenCalled();
    cleanup();
    expect(client.discard).not.toHaveBeenCalled();
  });

  it("keeps the preview after a failed creation, so the next Import only creates", async () => {
    const { client, settle } = drivenClient();
    opened(client);
    fireEvent.click(importButton());
    await settle("import", "resolve", preview);
    await settle("create", "reject", "A folder named Paper already exists in /home/me/Documents.");
    expect(alert()).toBe("A folder named Paper already exists in /home/me/Documents.");
    expect(importButton()).toHaveProperty("disabled", false);

    fireEvent.change(screen.getByLabelText("Project name"), { target: { value: " Paper 2 " } });
    fireEvent.keyDown(screen.getByLabelText("Project name"), { key: "Enter" });
    expect(screen.getByText("Creating the project...")).toBeTruthy();
    expect(alert()).toBeNull();
    expect(client.import).toHaveBeenCalledTimes(1);
    expect(client.create.mock.calls[1]?.slice(0, 3)).toEqual(["/cache/convert/import-9-2", "/home/me/Documents", "Paper 2"]);
  });

  it.each([
    ["the Cancel button", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
  ])("cancels a running conversion with %s and returns to ready without an error", async (_how, press) => {
    const { client, settle } = drivenClient();
    const props = opened(client);
    fireEvent.click(importButton());
    press();
    expect(client.cancel).toHaveBeenCalledTimes(1);
    await settle("import", "reject", "The conversion was cancelled.");
    expect(alert()).toBeNull();
    expect(importButton()).toHaveProperty("disabled", false);
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("discards the converted copy when closed before the project was made", async () => {
    const { client, settle } = drivenClient();
    const props = opened(client);
    fireEvent.click(importButton());
    await settle("import", "resolve", preview);
    await settle("create", "reject", "Permission denied");
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(props.onClose).toHaveBeenCalled();
    cleanup();
    expect(client.discard).toHaveBeenCalledWith("/cache/convert/import-9-2");
  });

  it("cancels the conversion when the dialog goes away during it, and discards a preview that arrives late", async () => {
    const { client, settle } = drivenClient();
    opened(client);
    fireEvent.click(importButton());
    cleanup();
    expect(client.cancel).toHaveBeenCalledTimes(1);
    await settle("import", "resolve", preview);
    expect(client.discard).toHaveBeenCalledWith("/cache/convert/import-9-2");
    expect(client.create).not.toHaveBeenCalled();
  });

  it("offers the Pandoc download when Pandoc is missing and imports again once it is installed", async () => {
    const { client, settle } = drivenClient();
    let installed = () => {};
    const Pandoc = ({ onInstalled }: { onClose(): void; onInstalled?(): void }) => {
      installed = () => onInstalled?.();
      return <div role="dialog" aria-modal="true" aria-label="Download Pandoc" />;
    };
    opened(client, { pandocDialog: Pandoc });
    fireEvent.click(importButton());
    await settle("import", "reject", "pandoc-missing:Converting documents needs Pandoc, which isn't installed yet.");
    expect(screen.getByRole("dialog", { name: "Download Pandoc" })).toBeTruthy();
    expect(alert()).toBeNull();
    // The import dialog leaves its keys to the Pandoc dialog.
    fireEvent.keyDown(screen.getByRole("dialog", { name: "Import Word document" }), { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Import Word document" })).toBeTruthy();

    await act(async () => installed());
    expect(screen.queryByRole("dialog", { name: "Download Pandoc" })).toBeNull();
    expect(client.import).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Converting with Pandoc...")).toBeTruthy();
  });

  it("waits for a location when none is known, and takes the chosen folder", async () => {
    const { client } = drivenClient();
    const props = opened(client, { location: "" });
    expect(importButton()).toHaveProperty("disabled", true);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter", ctrlKey: true });
    expect(client.import).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Change" })));
    expect(props.pickLocation).toHaveBeenCalled();
    expect(screen.getByText("~/Projects/Paper")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter", ctrlKey: true });
    expect(client.import).toHaveBeenCalledTimes(1);
  });

  it("refuses a name of only spaces", () => {
    const { client } = drivenClient();
    opened(client, { source: "/home/me/notes.md", kind: "markdown", mac: true });
    expect(heading()).toBe("Import Markdown file");
    expect(screen.getByText(/⌘↵/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Project name"), { target: { value: "   " } });
    expect(importButton()).toHaveProperty("disabled", true);
    fireEvent.keyDown(screen.getByLabelText("Project name"), { key: "Enter" });
    expect(client.import).not.toHaveBeenCalled();
  });
});
