import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FileViewer, type FileViewerProps } from "./FileViewer";
import { byteSize, offersInsert, viewerKind } from "./kinds";

beforeAll(() => {
  URL.createObjectURL = vi.fn(() => "blob:picture");
  URL.revokeObjectURL = vi.fn();
});
afterEach(cleanup);

describe("viewerKind", () => {
  it.each([
    ["fig.PNG", { kind: "picture", type: "image/png" }, true],
    ["a/photo.jpeg", { kind: "picture", type: "image/jpeg" }, true],
    ["logo.svg", { kind: "picture", type: "image/svg+xml" }, true],
    ["anim.gif", { kind: "picture", type: "image/gif" }, false],
    ["paper.pdf", { kind: "pdf" }, true],
    ["plot.eps", { kind: "unsupported", extension: "eps" }, true],
    ["scan.tiff", { kind: "unsupported", extension: "tiff" }, false],
  ])("%s", (path, kind, insert) => {
    expect(viewerKind(path)).toEqual(kind);
    expect(offersInsert(path)).toBe(insert);
  });

  it.each([
    [999, "999 B"],
    [1536, "2 KB"],
    [2048, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
  ])("writes %i bytes as %s", (bytes, text) => {
    expect(byteSize(bytes)).toBe(text);
  });
});

describe("FileViewer", () => {
  function show(overrides: Partial<FileViewerProps> = {}) {
    const props: FileViewerProps = {
      path: "figures/plot.png",
      read: vi.fn(async () => new Uint8Array(2048)),
      renderPage: vi.fn(async () => new Blob(["png"], { type: "image/png" })),
      canInsert: true,
      revealLabel: "Show in Folder",
      onInsert: vi.fn(),
      onReveal: vi.fn(),
      onClose: vi.fn(),
      ...overrides,
    };
    render(<FileViewer {...props} />);
    return props;
  }

  it("shows a picture with its size and focuses Insert as figure", async () => {
    show();
    const image = await screen.findByRole("img", { name: "plot.png" });
    expect(image.getAttribute("src")).toBe("blob:picture");
    expect(screen.getByText("2 KB")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Insert as figure" }));
  });

  it("renders a PDF's first page at 1400 pixels", async () => {
    const props = show({ path: "paper.pdf" });
    await screen.findByText("First page");
    expect(props.renderPage).toHaveBeenCalledWith(expect.any(Uint8Array), 1400);
  });

  it.each<[string, Partial<FileViewerProps>, string]>([
    ["an unreadable PDF", { path: "paper.pdf", renderPage: async () => null }, "This PDF couldn't be read."],
    ["a failed read", { read: async () => Promise.reject("figures/plot.png: Permission denied (os error 13)") }, "figures/plot.png: Permission denied (os error 13)"],
    ["an EPS file", { path: "plot.eps" }, "Vask can't show EPS files."],
  ])("shows a message for %s and keeps its buttons", async (_name, overrides, message) => {
    show(overrides);
    await screen.findByText(message);
    expect(screen.getByRole("button", { name: "Show in Folder" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Insert as figure" })).toHaveProperty("disabled", false);
  });

  it("disables Insert as figure without an open .tex file", () => {
    show({ canInsert: false });
    const button = screen.getByRole("button", { name: "Insert as figure" });
    expect(button).toHaveProperty("disabled", true);
    expect(button.getAttribute("title")).toBe("Open a .tex file first");
  });

  it("presses the focused button on Space, else closes", async () => {
    const props = show();
    const insert = screen.getByRole("button", { name: "Insert as figure" });
    fireEvent.keyDown(insert, { key: " " });
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: " " });
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: " " });
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
  });

  it("gives the focus back when it closes", () => {
    const before = document.createElement("button");
    document.body.append(before);
    before.focus();
    const view = render(<FileViewer path="plot.eps" read={async () => new Uint8Array()} renderPage={async () => null} canInsert={false} revealLabel="Show" onInsert={() => {}} onReveal={() => {}} onClose={() => {}} />);
    expect(document.activeElement).not.toBe(before);
    view.unmount();
    expect(document.activeElement).toBe(before);
    before.remove();
  });
});
