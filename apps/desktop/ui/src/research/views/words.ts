// Texts the research view builds from cards and counts.
import { cardTitle } from "../cards/words";
import type { Card } from "../types";

// A title as announcements quote it: at most 40 characters, else 39 and "...".
export function announcedTitle(card: Card): string {
  const title = cardTitle(card);
  const chars = [...title];
  return chars.length > 40 ? `${chars.slice(0, 39).join("").trimEnd()}...` : title;
}

export function thingsKept(count: number): string {
  return count === 1 ? "1 thing kept" : `${count.toLocaleString("en-US")} things kept`;
}

// A keyboard paste and the paste event it causes are one gesture.
export class PasteGate {
  private last = -Infinity;
  constructor(private readonly clock: () => number = () => Date.now()) {}
  keyboard(): void {
    this.last = this.clock();
  }
  // Whether a paste event stands on its own.
  event(): boolean {
    return this.clock() - this.last > 400;
  }
}
