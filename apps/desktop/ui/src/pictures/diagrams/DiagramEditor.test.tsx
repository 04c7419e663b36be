import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../bridge/testing";
import type { MermaidBlockProps } from "../../editor/blocks/diagrams";
import type { FileAccess } from "../host";
import { DiagramEditor, type DiagramFileDeps } from "./DiagramEditor";

let shell: FakeShell;
beforeAll(() => {
  URL.createObjectURL = vi.fn(() => "blob:drawing");
  URL.revokeObjectURL = vi.fn();
});
beforeEach(() => {
  shell = installFakeShell();
  shell.handle("diagram_stale", () => false);
  shell.handle("diagram_export", () => null);
});
afterEach(cleanup);

function setUp(deps: Partial<DiagramFileDeps> = {}) {
  const props: MermaidBlockProps = { key: "k", file: "diagrams/flow.pdf", source: "diagrams/flow.mmd", fraction: 0.5, selected: false, select: vi.fn(), fallback: vi.fn(), undo: vi.fn(), redo: vi.fn() };
  const files: FileAccess = { rootDir: "paper/", project: "/p", pending: () => Promise.resolve(), changed: vi.fn() };
  const written: string[] = [];
  const fileDeps: DiagramFileDeps = {
    readText: async () => "flowchart LR\n  A --> B\n",
    writeText: async (_project, path, contents) => void written.push(`${path}:${contents}`),
    ...deps,
  };
  render(<DiagramEditor props={props} files={files} deps={fileDeps} />);
  return { props, files, written };
}

describe("DiagramEditor", () => {
  it("falls back to the thumbnail when the source can't be read", async () => {
    const { props } = setUp({ readText: () => Promise.reject("missing") });
    await waitFor(() => expect(props.fallback).toHaveBeenCalled());
  });

  it("saves typed text and its PDF after a pause, then reads Saved", async () => {
    const { files, written } = setUp();
    await waitFor(() => expect(screen.getByAltText("Mermaid diagram from diagrams/flow.mmd")).toBeTruthy());
    fireEvent.click(screen.getByLabelText("Edit diagram"));
    const area = screen.getByLabelText("Mermaid source in diagrams/flow.mmd");
    fireEvent.change(area, { target: { value: "flowchart LR\n  A --> C\n" } });
    await waitFor(() => expect(files.changed).toHaveBeenCalled());
    expect(screen.getByText("Saved")).toBeTruthy();
    expect(written).toEqual(["paper/diagrams/flow.mmd:flowchart LR\n  A --> C\n"]);
    const exported = shell.calls.find((call) => call.name === "diagram_export")!.args as { output: string; svg: string };
    expect(exported.output).toBe("paper/diagrams/flow.pdf");
    expect(exported.svg).not.toContain("var(");
    expect(files.changed).toHaveBeenCalledTimes(1);
  });

  it("says the save failed when the export is refused, and shows a problem under the drawing", async () => {
    shell.handle("diagram_export", () => Promise.reject("disk full"));
    const { written } = setUp();
    await waitFor(() => expect(screen.getByAltText("Mermaid diagram from diagrams/flow.mmd")).toBeTruthy());
    fireEvent.click(screen.getByLabelText("Edit diagram"));
    fireEvent.change(screen.getByLabelText("Mermaid source in diagrams/flow.mmd"), { target: { value: "flowchart LR\n  A -->\n" } });
    await waitFor(() => expect(written).toHaveLength(1));
    await waitFor(() => expect(screen.getByText("Mermaid can't read this line. Check for a missing bracket, arrow or quote.")).toBeTruthy());
    expect(screen.getByText("Line 2")).toBeTruthy();
    // The last good drawing stays; a drawing with a problem exports nothing, so the write alone decides.
    expect(screen.getByAltText("Mermaid diagram from diagrams/flow.mmd")).toBeTruthy();
    await waitFor(() => expect(screen.getByText("Saved")).toBeTruthy());
    fireEvent.change(screen.getByLabelText("Mermaid source in diagrams/flow.mmd"), { target: { value: "flowchart LR\n  A --> D\n" } });
    await waitFor(() => expect(screen.getByText("Couldn't save the file")).toBeTruthy());
  });
});
