// Tidy by topic: the panel's states, its texts, and the flow that proposes groups for the loose
// cards of a board. Late answers of an earlier run are dropped by generation number.
import { dropProposal, proposalsFromTopics, renameProposal, takeOutOfProposal, tidyCandidates, cleanTopicName, type Proposal } from "../research/board/arrangement";
import type { Layout } from "../research/types";
import type { Engine, Proposed } from "./cardIndex";

export type TidyProposal = Proposal;
export { dropProposal, renameProposal, takeOutOfProposal, tidyCandidates };
export const tidyGroupName = cleanTopicName;
export const toProposals = proposalsFromTopics;

export type TidyView =
  | { status: "working" }
  | { status: "preview"; proposals: TidyProposal[]; engine: Engine; left: number }
  | { status: "empty"; reason: "none" | "sorted" | "single"; engine: Engine | null }
  | { status: "failed"; message: string };

export function newGroupId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return `g${[...bytes].map((b) => (b % 36).toString(36)).join("")}`;
}

const count = (n: number) => n.toLocaleString("en-US");
const plural = (n: number, one: string, many: string) => `${count(n)} ${n === 1 ? one : many}`;

export function cardsIn(proposals: readonly TidyProposal[]): number {
  return proposals.reduce((sum, p) => sum + p.cards.length, 0);
}

export function tidyTitle(view: TidyView): string {
  switch (view.status) {
    case "working":
      return "Looking for shared topics...";
    case "preview":
      if (view.proposals.length === 0) return "No groups left";
      return `${plural(view.proposals.length, "group", "groups")} for ${plural(cardsIn(view.proposals), "card", "cards")}`;
    case "empty":
      return view.reason === "none" ? "No shared topics found" : "Nothing to tidy";
    case "failed":
      return "Vask couldn't sort the cards";
  }
}

export function tidyLead(view: TidyView): string {
  switch (view.status) {
    case "working":
      return "Vask reads the titles, notes, topics and saved copies of the cards that aren't in a group yet. Nothing changes until you apply.";
    case "preview":
      return view.proposals.length > 0
        ? "Nothing changes until you apply. Rename a group, take a card out, or drop a group you don't want."
        : "You dropped every proposed group, so nothing changes.";
    case "empty":
      if (view.reason === "sorted") return "Every card is already in a group you named or arranged. Tidy only sorts cards that aren't in one.";
      if (view.reason === "single") return "Only one card isn't in a group yet. Tidy needs at least two to find a shared topic.";
      return "Vask didn't find cards that share a topic. Notes and topics on your cards help it find them.";
    case "failed":
      return view.message;
  }
}

// The local line names this computer: the grouping here never uses a model.
export function tidyFoot(view: TidyView): string | null {
  const engine = view.status === "preview" ? view.engine : view.status === "empty" ? view.engine : null;
  if (engine === "model") return "Grouped on this Mac with Apple's on-device model";
  if (engine === "local") return "Grouped on this computer by the words the cards share";
  return null;
}

export function leftText(left: number): string {
  return left === 1 ? "1 other card doesn't share a topic and stays where it is." : `${count(left)} other cards don't share a topic and stay where they are.`;
}

export function unsortedText(candidates: number): string | null {
  return candidates > 0 ? `${count(candidates)} unsorted` : null;
}

export function appliedMessage(proposals: readonly TidyProposal[]): string {
  const n = count(cardsIn(proposals));
  return proposals.length === 1 ? `Made a group of ${n} cards` : `Made ${count(proposals.length)} groups of ${n} cards`;
}

export interface TidyHost {
  layout(): Layout;
  cardIds(): string[];
  propose(ids: string[]): Promise<Proposed>;
  showProposals(proposals: TidyProposal[]): void;
  endPreview(): void;
  applyProposals(proposals: TidyProposal[]): boolean;
  announce(text: string): void;
  notice(text: string, undo: boolean): void;
  newId?: () => string;
}

// The research view's side of the feature; the panel renders `view`.
export class TidyFlow {
  view: TidyView | null = null;
  generation = 0;
  private candidates: string[] = [];
  private readonly listeners = new Set<(view: TidyView | null) => void>();

  constructor(private readonly host: TidyHost) {}

  subscribe(listener: (view: TidyView | null) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private show(view: TidyView | null): void {
    this.view = view;
    for (const listener of this.listeners) listener(view);
  }

  async start(): Promise<void> {
    if (this.view?.status === "working") return;
    if (this.view?.status === "preview") this.host.endPreview();
    const generation = ++this.generation;
    this.candidates = tidyCandidates(this.host.layout(), this.host.cardIds());
    if (this.candidates.length < 2) {
      this.show({ status: "empty", reason: this.candidates.length === 1 ? "single" : "sorted", engine: null });
      return;
    }
    this.show({ status: "working" });
    try {
      const { groups, engine } = await this.host.propose(this.candidates);
      if (generation !== this.generation) return;
      const proposals = toProposals(groups, this.candidates, this.host.newId ?? newGroupId, engine === "model");
      if (proposals.length === 0) {
        this.show({ status: "empty", reason: "none", engine });
        this.host.announce("No shared topics found");
        return;
      }
      this.preview(proposals, engine);
    } catch (error) {
      if (generation !== this.generation) return;
      this.show({ status: "failed", message: error instanceof Error ? error.message : String(error) });
    }
  }

  private preview(proposals: TidyProposal[], engine: Engine): void {
    const left = Math.max(0, this.candidates.length - cardsIn(proposals));
    this.show({ status: "preview", proposals, engine, left });
    this.host.showProposals(proposals);
  }

  edit(change: (proposals: TidyProposal[]) => TidyProposal[]): void {
    if (this.view?.status !== "preview") return;
    this.preview(change(this.view.proposals), this.view.engine);
  }

  cancel(): void {
    const previewing = this.view?.status === "preview";
    this.generation++;
    this.show(null);
    if (previewing) this.host.endPreview();
  }

  apply(): void {
    if (this.view?.status !== "preview" || this.view.proposals.length === 0) return;
    const proposals = this.view.proposals;
    if (!this.host.applyProposals(proposals)) {
      this.cancel();
      return;
    }
    this.generation++;
    this.show(null);
    const message = appliedMessage(proposals);
    this.host.announce(`${message}. Undo puts the cards back.`);
    this.host.notice(message, true);
  }
}
