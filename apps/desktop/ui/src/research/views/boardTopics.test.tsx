import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TopicModel } from "../../topics/api";
import { CardIndex } from "../../topics/cardIndex";
import type { ResearchApi } from "../api";
import { ResearchStore } from "../store";
import { testCard } from "../testing/cards";
import { defaultLayout, type CardView, type Layout } from "../types";
import { ResearchView } from "./ResearchView";

// Two cards about the same thing and one about something else.
const bread = [
  testCard({ id: "a", note: "Sourdough starter feeding schedule with rye flour" }),
  testCard({ id: "b", note: "Feeding a sourdough starter: rye flour twice a day" }),
  testCard({ id: "c", note: "Tax return deadline for freelancers" }),
];
const places = { a: { x: 0, y: 0 }, b: { x: 600, y: 300 }, c: { x: 1200, y: 0 } };

async function board(layout: Partial<Layout> = {}, cards: CardView[] = bread, model: TopicModel | null = null) {
  const api = {
    load: vi.fn().mockResolvedValue({ exists: true, cards, layout: { ...defaultLayout(), cards: places, ...layout }, problems: [] }),
    save: vi.fn(async (_project: string, path: string, card: object) => ({ ...(card as CardView), path, page: null, fileSize: null })),
    saveLayout: vi.fn(async () => null),
  };
  const store = new ResearchStore("/p", { api: api as unknown as ResearchApi, autoFetch: false, layoutDelay: 10_000, viewDelay: 10_000 });
  await store.load();
  const makeCardIndex = (s: ResearchStore) =>
    new CardIndex({
      project: s.project,
      cards: () => s.cards,
      texts: async () => [],
      startWorker: () => {
        throw new Error("no workers here");
      },
      settings: { indexDelay: 0 },
    });
  const onNotice = vi.fn();
  const view = render(<ResearchView store={store} title="Paper" makeCardIndex={makeCardIndex} model={model} onNotice={onNotice} />);
  return { store, api, onNotice, view };
}

const live = () => document.querySelector("[data-research-live]")?.textContent;
const press = (element: Element) => {
  fireEvent.pointerDown(element, { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
  fireEvent.pointerUp(element, { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
};

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(800);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("tidy by topic on the board", () => {
  it.each([
    ["Apply", true],
    ["Cancel", false],
  ])("previews the proposal without storing it; %s decides", async (button, kept) => {
    const { store } = await board();
    expect(screen.getByText("3 unsorted")).toBeTruthy();
    fireEvent.click(screen.getByText("Tidy by topic"));
    await screen.findByText("1 group for 2 cards");
    expect(screen.getByText("Grouped on this computer by the words the cards share")).toBeTruthy();
    expect(screen.getByText("1 other card doesn't share a topic and stays where it is.")).toBeTruthy();
    await waitFor(() => expect(screen.getByLabelText(/^Proposed group .+, 2 cards\. Edit it in the Tidy panel\.$/)).toBeTruthy());
    expect(store.layout.groups).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(screen.queryByLabelText("Tidy by topic", { selector: "aside" })).toBeNull();
    if (!kept) {
      expect(store.layout.groups).toEqual([]);
      expect(store.canUndo).toBe(false);
      return;
    }
    expect(store.layout.groups).toEqual([expect.objectContaining({ cards: expect.arrayContaining(["a", "b"]), named: true, arranged: true })]);
    expect(store.undoLabel).toBe("Tidy by topic");
    await waitFor(() => expect(live()).toBe("Made a group of 2 cards. Undo puts the cards back."));
    act(() => void store.undo());
    expect(store.layout.groups).toEqual([]);
    expect(store.layout.cards.b).toEqual(places.b);
  });

  it("a press on a proposed card focuses its name in the panel and moves nothing", async () => {
    const { store } = await board();
    fireEvent.click(screen.getByText("Tidy by topic"));
    const name = await screen.findByLabelText("Name of group 1");
    press(document.querySelector("button[data-card='a']")!);
    await waitFor(() => expect(document.activeElement).toBe(name));
    expect(store.layout.cards.a).toEqual(places.a);
  });

  it("cards all in named groups have nothing to tidy", async () => {
    await board({ groups: [{ id: "g1", name: "Mine", cards: ["a", "b", "c"], named: true, arranged: true }] });
    fireEvent.click(screen.getByText("Tidy by topic"));
    expect(await screen.findByText("Nothing to tidy")).toBeTruthy();
    expect(screen.getByText(/^Every card is already in a group you named/)).toBeTruthy();
  });
});

describe("topics in the card panel", () => {
  it("lists the related card and takes or declines a suggested topic", async () => {
    const { store, api } = await board();
    press(document.querySelector("button[data-card='a']")!);
    const related = await screen.findByRole("region", { name: "Related" });
    expect(related.textContent).toContain("Also about rye flour");
    expect(related.textContent).not.toContain("Tax return");

    const declined = await screen.findByLabelText("Ignore the suggested topic Sourdough starter");
    fireEvent.click(declined);
    expect(store.layout.ignoredTopics).toEqual({ a: ["Sourdough starter"] });
    expect(live()).toBe("");
    await waitFor(() => expect(live()).toBe("Ignored the suggested topic Sourdough starter"));

    fireEvent.click(screen.getByLabelText("Add the suggested topic Rye flour"));
    await waitFor(() => expect(api.save).toHaveBeenCalledWith("/p", "a.md", expect.objectContaining({ topics: ["Rye flour"] })));
    await waitFor(() => expect(live()).toBe("Added the topic Rye flour"));
  });
});

describe("suggested connections in the graph", () => {
  it("draws the pair dashed, gives its reason, and an ignored pair goes away", async () => {
    const { store } = await board({ view: { ...defaultLayout().view, mode: "graph" } });
    await waitFor(() => expect(document.querySelectorAll("line[stroke-dasharray='5 5']")).toHaveLength(1));
    expect(screen.getByText("Suggested on this computer")).toBeTruthy();

    fireEvent.click(document.querySelector("button[data-node='a']")!);
    const section = await screen.findByRole("region", { name: "Connections" });
    expect(section.textContent).toContain("Both mention rye flour and sourdough starter");
    fireEvent.click(screen.getByRole("button", { name: /^Ignore the suggestion / }));
    expect(store.layout.ignoredLinks).toEqual([["a", "b"]]);
    await waitFor(() => expect(document.querySelectorAll("line[stroke-dasharray='5 5']")).toHaveLength(0));
    expect(screen.getByText("No connections yet. Choose Connect to... on a card to link it to another.")).toBeTruthy();
  });

  it("on a Mac the model words the reason, and a failed answer keeps the computed one", async () => {
    for (const [answer, reason] of [
      [async () => "Both are about bread", "Both are about bread"],
      [async () => Promise.reject(new Error("unavailable")), "Both mention rye flour and sourdough starter"],
    ] as const) {
      const linkReason = vi.fn<(first: string, second: string) => Promise<string>>(answer);
      await board({ view: { ...defaultLayout().view, mode: "graph" } }, bread, { topics: vi.fn(), linkReason });
      expect(await screen.findByText("Suggested on this Mac")).toBeTruthy();
      fireEvent.click(await waitFor(() => document.querySelector("button[data-node='a']")!));
      await waitFor(() => expect(screen.getByRole("region", { name: "Connections" }).textContent).toContain(reason));
      expect(linkReason).toHaveBeenCalledTimes(1);
      expect(linkReason.mock.calls[0]![0]).toContain("Sourdough starter feeding schedule with rye flour");
      cleanup();
    }
  });
});
