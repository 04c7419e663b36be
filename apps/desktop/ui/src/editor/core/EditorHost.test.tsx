import { act, render } from "@testing-library/react";
import { createRef } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { EditorHandle, EditorOptions } from "./types";

const calls: unknown[][] = [];
let created: EditorOptions | null = null;

vi.mock("./factory", () => ({
  createEditor(options: EditorOptions) {
    created = options;
    return new Proxy(
      {},
      {
        get: (_target, name) =>
          (...args: unknown[]) => {
            calls.push([name, ...args]);
            return name === "applyText" ? true : undefined;
          },
      },
    ) as EditorHandle;
  },
}));

const { EditorHost, includePath } = await import("./EditorHost");
type Props = Parameters<typeof EditorHost>[0];

const base: Props = {
  path: "main.tex",
  text: "hello",
  root: "main.tex",
  mode: "source",
  focus: false,
  diagnostics: [],
  onChange: () => {},
  onCursor: () => {},
};

beforeEach(() => {
  calls.length = 0;
  created = null;
});

describe("EditorHost", () => {
  it("creates the editor once, opens the file, and destroys it on unmount", () => {
    const view = render(<EditorHost {...base} />);
    expect(created!.parent).toBe(view.container.firstChild);
    expect(created!.mode).toBe("source");
    expect(created!.mac).toBe(false);
    expect(calls).toContainEqual(["open", "main.tex", "hello"]);
    view.unmount();
    expect(calls.at(-1)).toEqual(["destroy"]);
  });

  it("turns property changes into editor operations, but not a change of text alone", () => {
    const view = render(<EditorHost {...base} />);
    calls.length = 0;
    view.rerender(<EditorHost {...base} text="edited" />);
    expect(calls).toEqual([]);
    const diagnostics = [{ line: 1, severity: "error" as const, message: "m" }];
    view.rerender(
      <EditorHost {...base} text="other" path="b.tex" root="b.tex" mode="blocks" focus diagnostics={diagnostics} />,
    );
    expect(calls).toEqual([
      ["open", "b.tex", "other"],
      ["setRoot", "b.tex"],
      ["setFocusMode", true],
      ["setMode", "blocks"],
      ["setDiagnostics", diagnostics],
    ]);
    calls.length = 0;
    view.rerender(
      <EditorHost {...base} path="b.tex" root="b.tex" mode="blocks" focus diagnostics={diagnostics} inline={{}} spelling={{}} />,
    );
    expect(calls).toEqual([["refreshInline"], ["refreshSpelling"]]);
  });

  it("forwards the callbacks to the latest properties", () => {
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<EditorHost {...base} onChange={first} />);
    view.rerender(<EditorHost {...base} onChange={second} />);
    created!.onChange("main.tex", "x");
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith("main.tex", "x");
  });

  it("answers setDefinition by whether an editing callback exists", () => {
    const view = render(<EditorHost {...base} />);
    expect(created!.setDefinition!({}, "body")).toBe(false);
    const onEditDefinition = vi.fn();
    view.rerender(<EditorHost {...base} onEditDefinition={onEditDefinition} />);
    expect(created!.setDefinition!({ name: "x" }, "body")).toBe(true);
    expect(onEditDefinition).toHaveBeenCalledWith({ name: "x" }, "body");
  });

  it("opens an included file relative to the root's folder", () => {
    const onOpenFile = vi.fn();
    render(<EditorHost {...base} root="thesis/main.tex" onOpenFile={onOpenFile} />);
    created!.onOpenInclude!("./chapters/intro");
    expect(onOpenFile).toHaveBeenCalledWith("thesis/chapters/intro.tex");
  });

  it("forwards the parent's operations and renames them where the editor's names differ", () => {
    const ref = createRef<import("./EditorHost").EditorHostHandle>();
    render(<EditorHost {...base} ref={ref} />);
    calls.length = 0;
    act(() => {
      expect(ref.current!.applyText("main.tex", "x")).toBe(true);
      ref.current!.renamePath("a.tex", "b.tex");
      ref.current!.forgetPath("c.tex");
      ref.current!.focusEditor();
    });
    expect(calls).toEqual([
      ["applyText", "main.tex", "x"],
      ["rename", "a.tex", "b.tex"],
      ["forget", "c.tex"],
      ["focus"],
    ]);
  });
});

it("answers false or nothing once the editor is gone", () => {
  let handle: import("./EditorHost").EditorHostHandle | null = null;
  const view = render(<EditorHost {...base} ref={(h) => { if (h) handle = h; }} />);
  view.unmount();
  calls.length = 0;
  expect(handle!.applyText("main.tex", "x")).toBe(false);
  expect(handle!.selection()).toBeNull();
  expect(handle!.format("textbf")).toBe(false);
  expect(() => handle!.goToLine(3)).not.toThrow();
  expect(calls).toEqual([]);
});

describe("includePath", () => {
  it.each([
    ["chapters/a", "main.tex", "chapters/a.tex"],
    [" ./a.tex ", "book/main.tex", "book/a.tex"],
    ["fig.pdf_tex", null, "fig.pdf_tex"],
  ])("resolves %j against root %j", (argument, root, expected) => {
    expect(includePath(argument, root)).toBe(expected);
  });
});
