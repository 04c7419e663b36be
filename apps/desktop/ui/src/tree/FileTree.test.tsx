import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FileTree, type TreeActions, type TreeFile } from "./FileTree";
import { expandedKey } from "./model";

const PROJECT = "/home/me/paper";
const ENTRIES = [
  { path: "ch", folder: true },
  { path: "ch/notes.tex", folder: false },
  { path: "fig", folder: true },
  { path: "fig/plot.png", folder: false },
  { path: "fig/sub", folder: true },
  { path: "main.tex", folder: false },
  { path: "main.pdf", folder: false },
];
const FILES: TreeFile[] = [
  { path: "main.tex", dirty: false, root: true },
  { path: "ch/notes.tex", dirty: true, root: false },
];

function actions(overrides: Partial<TreeActions> = {}): TreeActions {
  return {
    project: PROJECT,
    mac: false,
    revision: 0,
    request: null,
    onRequestHandled: vi.fn(),
    tree: vi.fn(async () => ENTRIES),
    create: vi.fn(async () => null),
    rename: vi.fn(async () => null),
    move: vi.fn(async () => null),
    remove: vi.fn(async () => true),
    reveal: vi.fn(),
    preview: vi.fn(),
    importFiles: vi.fn(async () => []),
    copy: vi.fn(),
    rootCandidate: vi.fn(() => false),
    setRoot: vi.fn(),
    ...overrides,
  };
}

async function mount(tree: TreeActions = actions(), active: string | null = null) {
  const onOpenFile = vi.fn();
  const view = render(<FileTree files={FILES} active={active} onOpenFile={onOpenFile} status={null} actions={tree} />);
  await screen.findByRole("treeitem", { name: /main\.tex/ });
  return { onOpenFile, tree, view };
}

const row = (path: string) => document.querySelector<HTMLElement>(`[data-path="${path}"]`)!;
const shown = () => [...document.querySelectorAll<HTMLElement>("[data-row]")].map((element) => element.dataset.path ?? element.dataset.row);

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe("the file tree", () => {
  it("lists folders first and leaves out the root's PDF", async () => {
    await mount();
    expect(shown()).toEqual(["ch", "fig", "main.tex"]);
    expect(row("main.tex").textContent).toContain("root");
    expect([row("ch").tabIndex, row("main.tex").tabIndex]).toEqual([0, -1]);
  });

  it("moves with the keys and keeps expanded folders for the project", async () => {
    const { view } = await mount();
    row("ch").focus();
    fireEvent.keyDown(row("ch"), { key: "ArrowRight" });
    expect(shown()).toEqual(["ch", "ch/notes.tex", "fig", "main.tex"]);
    expect(localStorage.getItem(expandedKey(PROJECT))).toBe('["ch"]');
    fireEvent.keyDown(row("ch"), { key: "ArrowDown" });
    await waitFor(() => expect(document.activeElement).toBe(row("ch/notes.tex")));
    fireEvent.keyDown(row("ch/notes.tex"), { key: "ArrowLeft" });
    await waitFor(() => expect(document.activeElement).toBe(row("ch")));
    view.unmount();
    await mount();
    expect(shown()).toEqual(["ch", "ch/notes.tex", "fig", "main.tex"]);
  });

  it("opens a listed file, previews a picture and shows the dirty mark", async () => {
    const { onOpenFile, tree } = await mount(actions(), "ch/notes.tex");
    expect(row("ch/notes.tex").querySelector('[title="Unsaved changes"]')).not.toBeNull();
    fireEvent.keyDown(row("ch/notes.tex"), { key: "Enter" });
    expect(onOpenFile).toHaveBeenCalledWith("ch/notes.tex");
    fireEvent.keyDown(row("fig"), { key: "Enter" });
    fireEvent.keyDown(row("fig/plot.png"), { key: " " });
    expect(tree.preview).toHaveBeenCalledWith("fig/plot.png");
  });

  it("checks a rename's name before asking, and asks with the full path", async () => {
    const { tree } = await mount(actions(), "ch/notes.tex");
    fireEvent.keyDown(row("ch/notes.tex"), { key: "F2" });
    const field = screen.getByRole("textbox", { name: "Rename ch/notes.tex" }) as HTMLInputElement;
    expect(field.value).toBe("notes.tex");
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 5]);
    fireEvent.change(field, { target: { value: "../out.tex" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect((await screen.findByRole("alert")).textContent).toBe("Use a path inside the project.");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    fireEvent.change(field, { target: { value: "intro.tex" } });
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(tree.rename).toHaveBeenCalledWith("ch/notes.tex", "ch/intro.tex");
  });

  it("shows a failed rename's message in the field", async () => {
    const { tree } = await mount(actions({ rename: vi.fn(async () => "ch/x.tex already exists.") }), "ch/notes.tex");
    fireEvent.keyDown(row("ch/notes.tex"), { key: "F2" });
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "x.tex" } });
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(tree.rename).toHaveBeenCalled();
    expect(screen.getByRole("alert").textContent).toBe("ch/x.tex already exists.");
  });

  it.each([
    ["Main.TEX", "Main.TEX already exists.", null],
    [".git", "Names that start with a dot are hidden.", null],
    ["a/b.tex", null, "a/b.tex"],
  ])("a new file named %s at the top", async (value, error, created) => {
    const tree = actions({ request: { kind: "file", token: 1 } });
    await mount(tree);
    expect(tree.onRequestHandled).toHaveBeenCalled();
    const field = screen.getByRole("textbox", { name: "New file in the project" });
    expect(field.getAttribute("placeholder")).toBe("File name, like notes.tex");
    fireEvent.change(field, { target: { value } });
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    if (error) expect(screen.getByRole("alert").textContent).toBe(error);
    if (created) expect(tree.create).toHaveBeenCalledWith(created, false);
    else expect(tree.create).not.toHaveBeenCalled();
  });

  it("offers the copy forms of a tex file in its menu", async () => {
    const { tree } = await mount(actions(), "ch/notes.tex");
    fireEvent.contextMenu(row("ch/notes.tex"), { clientX: 10, clientY: 10 });
    const menu = screen.getByRole("menu", { name: "Actions for ch/notes.tex" });
    expect([...menu.querySelectorAll('[role="menuitem"]')].map((item) => item.querySelector(".menu-label")?.textContent)).toEqual([
      "Open",
      "New file...",
      "New folder...",
      "Rename...",
      "Show in Folder",
      "Copy path",
      "Copy as \\input",
      "Move to Trash",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy as \\input" }));
    expect(tree.copy).toHaveBeenCalledWith("\\input{ch/notes}");
  });

  it("moves the focus past a trashed folder to the next item", async () => {
    const { tree } = await mount();
    fireEvent.keyDown(row("ch"), { key: "ArrowRight" });
    await act(async () => fireEvent.keyDown(row("ch"), { key: "Delete", ctrlKey: true }));
    expect(tree.remove).toHaveBeenCalledWith("ch");
    await waitFor(() => expect(document.activeElement).toBe(row("fig")));
  });

  it("refuses a drop into the item's own folder and moves it into another", async () => {
    const { tree } = await mount();
    fireEvent.keyDown(row("fig"), { key: "ArrowRight" });
    const data = { types: ["application/x-vask-path"], setData: vi.fn(), dropEffect: "none", effectAllowed: "none", files: [] };
    fireEvent.dragStart(row("fig/plot.png"), { dataTransfer: data });
    fireEvent.dragOver(row("fig"), { dataTransfer: data });
    expect(data.dropEffect).toBe("none");
    fireEvent.dragOver(row("ch"), { dataTransfer: data });
    expect(data.dropEffect).toBe("move");
    await act(async () => fireEvent.drop(row("ch"), { dataTransfer: data }));
    expect(tree.move).toHaveBeenCalledWith("fig/plot.png", "ch/plot.png");
  });

  it.each([
    ["a folder onto itself", "fig", "fig"],
    ["a folder into its subfolder", "fig", "fig/sub"],
    ["a folder onto its own parent", "fig/sub", "fig"],
  ])("shows no drop effect for %s", async (_name, source, target) => {
    await mount();
    fireEvent.keyDown(row("fig"), { key: "ArrowRight" });
    const data = { types: ["application/x-vask-path"], setData: vi.fn(), dropEffect: "move", effectAllowed: "none", files: [] };
    fireEvent.dragStart(row(source), { dataTransfer: data });
    fireEvent.dragOver(row(target), { dataTransfer: data });
    expect(data.dropEffect).toBe("none");
  });

  it("loads again for a new revision, not for every new actions object", async () => {
    const tree = vi.fn(async () => ENTRIES);
    const { view, onOpenFile } = await mount(actions({ tree }));
    const again = (revision: number) =>
      view.rerender(<FileTree files={FILES} active={null} onOpenFile={onOpenFile} status={null} actions={actions({ tree, revision })} />);
    again(0);
    again(0);
    expect(tree).toHaveBeenCalledTimes(1);
    await act(async () => again(1));
    expect(tree).toHaveBeenCalledTimes(2);
  });
});
