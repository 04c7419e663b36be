import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Layout } from "../research/types";
import type { Proposed } from "./cardIndex";
import { TidyPanel } from "./TidyPanel";
import { TidyFlow, appliedMessage, tidyTitle, type TidyHost, type TidyProposal, type TidyView } from "./tidy";

function layoutWith(cards: string[], groups: Layout["groups"] = []): Layout {
  return { cards: Object.fromEntries(cards.map((id, i) => [id, { x: i * 10, y: 0 }])), groups } as unknown as Layout;
}

function host(layout: Layout, ids: string[], propose: TidyHost["propose"]) {
  let n = 0;
  return {
    layout: () => layout,
    cardIds: () => ids,
    propose: vi.fn(propose),
    showProposals: vi.fn(),
    endPreview: vi.fn(),
    applyProposals: vi.fn(() => true),
    announce: vi.fn(),
    notice: vi.fn(),
    newId: () => `g${++n}`,
  };
}

const local = (groups: Proposed["groups"]): Proposed => ({ groups, engine: "local", elapsed: 1 });

describe("TidyFlow", () => {
  it.each([
    [["a"], "single"],
    [[], "sorted"],
  ])("shows nothing to tidy for candidates %o without asking for groups", async (cards, reason) => {
    const h = host(layoutWith(cards), cards, async () => local([]));
    const flow = new TidyFlow(h);
    await flow.start();
    expect(flow.view).toEqual({ status: "empty", reason, engine: null });
    expect(h.propose).not.toHaveBeenCalled();
  });

  it("leaves cards without a position or in a named group out, and says when nothing is shared", async () => {
    const layout = layoutWith(["a", "b", "c"], [{ id: "g0", name: "Mine", cards: ["c"], named: true, arranged: false }] as Layout["groups"]);
    const h = host(layout, ["b", "a", "c", "nowhere"], async () => local([]));
    const flow = new TidyFlow(h);
    await flow.start();
    expect(h.propose).toHaveBeenCalledWith(["a", "b"]);
    expect(flow.view).toEqual({ status: "empty", reason: "none", engine: "local" });
    expect(h.announce).toHaveBeenCalledWith("No shared topics found");
  });

  it("turns model groups into proposals without reused, foreign or single cards, in sentence case", async () => {
    const h = host(layoutWith(["a", "b", "c", "d"]), ["a", "b", "c", "d"], async () => ({
      engine: "model",
      elapsed: 1,
      groups: [
        { name: "Machine Learning Basics", cards: ["a", "b", "zz"] },
        { name: "Reuse", cards: ["b", "c"] },
        { name: "Pair", cards: ["c", "d"] },
      ],
    }));
    const flow = new TidyFlow(h);
    await flow.start();
    expect(flow.view).toEqual({
      status: "preview",
      engine: "model",
      left: 0,
      proposals: [
        { id: "g1", name: "Machine learning basics", cards: ["a", "b"] },
        { id: "g2", name: "Pair", cards: ["c", "d"] },
      ],
    });
    expect(h.showProposals).toHaveBeenCalledTimes(1);
  });

  it("never shows a cancelled run's answer", async () => {
    const answers: ((p: Proposed) => void)[] = [];
    const h = host(layoutWith(["a", "b", "c"]), ["a", "b", "c"], () => new Promise((resolve) => answers.push(resolve)));
    const flow = new TidyFlow(h);
    const first = flow.start();
    flow.cancel();
    const second = flow.start();
    answers[1]!(local([{ name: "Second Run", cards: ["a", "b"] }]));
    await second;
    answers[0]!(local([{ name: "first", cards: ["a", "b", "c"] }]));
    await first;
    expect(flow.view).toMatchObject({ status: "preview", proposals: [{ name: "Second Run" }], left: 1 });
  });

  it("applies as one step and announces it, or closes when applying fails", async () => {
    const h = host(layoutWith(["a", "b", "c", "d"]), ["a", "b", "c", "d"], async () => local([{ name: "x", cards: ["a", "b"] }, { name: "y", cards: ["c", "d"] }]));
    const flow = new TidyFlow(h);
    await flow.start();
    flow.apply();
    expect(h.applyProposals).toHaveBeenCalledTimes(1);
    expect(flow.view).toBeNull();
    expect(h.announce).toHaveBeenLastCalledWith("Made 2 groups of 4 cards. Undo puts the cards back.");
    expect(h.notice).toHaveBeenCalledWith("Made 2 groups of 4 cards", true);

    await flow.start();
    h.applyProposals.mockReturnValue(false);
    flow.apply();
    expect(flow.view).toBeNull();
    expect(h.endPreview).toHaveBeenCalled();
  });

  it("refuses a start while working, and reports a failure", async () => {
    const h = host(layoutWith(["a", "b"]), ["a", "b"], async () => {
      throw new Error("disk gone");
    });
    const flow = new TidyFlow(h);
    const run = flow.start();
    void flow.start();
    await run;
    expect(h.propose).toHaveBeenCalledTimes(1);
    expect(flow.view).toEqual({ status: "failed", message: "disk gone" });
  });
});

describe("tidy texts", () => {
  it.each([
    [{ status: "preview", engine: "local", left: 0, proposals: [{ id: "g", name: "", cards: Array(1200).fill("x") }] }, "1 group for 1,200 cards"],
    [{ status: "preview", engine: "local", left: 0, proposals: [] }, "No groups left"],
    [{ status: "empty", reason: "single", engine: null }, "Nothing to tidy"],
  ] as [TidyView, string][])("titles %#", (view, title) => expect(tidyTitle(view)).toBe(title));

  it("counts the applied cards", () => {
    expect(appliedMessage([{ id: "g", name: "", cards: ["a", "b"] }])).toBe("Made a group of 2 cards");
  });
});

describe("TidyPanel", () => {
  const actions = () => ({
    titleOf: (id: string) => (id === "gone" ? null : `Card ${id}`),
    onRename: vi.fn(), onTakeOut: vi.fn(), onDrop: vi.fn(), onApply: vi.fn(), onCancel: vi.fn(), onRetry: vi.fn(), onShowCard: vi.fn(),
  });

  it("shows proposals with their cards, the left-over count and the computer's foot line", () => {
    const a = actions();
    render(<TidyPanel view={{ status: "preview", engine: "local", left: 1, proposals: [{ id: "g1", name: "", cards: ["a", "gone"] }] }} {...a} />);
    expect(screen.getByRole("heading").textContent).toBe("1 group for 2 cards");
    expect(screen.getByText("Grouped on this computer by the words the cards share")).toBeTruthy();
    expect(screen.getByText("1 other card doesn't share a topic and stays where it is.")).toBeTruthy();
    expect(screen.getByText("Removed card")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Name of group 1"), { target: { value: "Pasta" } });
    expect(a.onRename).toHaveBeenCalledWith("g1", "Pasta");
    fireEvent.click(screen.getByLabelText("Take Card a out of the group"));
    expect(a.onTakeOut).toHaveBeenCalledWith("g1", "a");
    fireEvent.click(screen.getByLabelText("Drop the group Untitled group"));
    expect(a.onDrop).toHaveBeenCalledWith("g1");
    fireEvent.keyDown(screen.getByLabelText("Name of group 1"), { key: "Escape" });
    expect(a.onCancel).toHaveBeenCalled();
  });

  it("after taking a card out the focus goes to the next card's button, the previous one, the first name, then the title", () => {
    cleanup();
    const a = actions();
    const preview = (proposals: TidyProposal[]): TidyView => ({ status: "preview", engine: "local", left: 0, proposals });
    const { rerender } = render(<TidyPanel view={preview([{ id: "g1", name: "One", cards: ["a", "b", "c"] }, { id: "g2", name: "Two", cards: ["d", "e"] }])} {...a} />);
    const steps: [string, TidyProposal[], string][] = [
      ["Take Card a out of the group", [{ id: "g1", name: "One", cards: ["b", "c"] }, { id: "g2", name: "Two", cards: ["d", "e"] }], "Take Card b out of the group"],
      ["Take Card c out of the group", [{ id: "g1", name: "One", cards: ["b"] }, { id: "g2", name: "Two", cards: ["d", "e"] }], "Take Card b out of the group"],
      ["Take Card b out of the group", [{ id: "g2", name: "Two", cards: ["d", "e"] }], "Name of group 1"],
      ["Drop the group Two", [], "Tidy by topic"],
    ];
    for (const [press, after, focused] of steps) {
      fireEvent.click(screen.getByLabelText(press));
      rerender(<TidyPanel view={preview(after)} {...a} />);
      expect(document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.closest("aside")?.getAttribute("aria-label")).toBe(focused);
    }
    cleanup();
  });

  it("offers Try again and Close after a failure", () => {
    const a = actions();
    render(<TidyPanel view={{ status: "failed", message: "disk gone" }} {...a} />);
    expect(screen.getByText("disk gone")).toBeTruthy();
    fireEvent.click(screen.getByText("Try again"));
    expect(a.onRetry).toHaveBeenCalled();
    expect(screen.getByText("Close")).toBeTruthy();
  });
});
