// Connecting a card with another card of its space: a small ranked search over the others.
import { useEffect, useMemo, useRef, useState } from "react";
import { cardSubtitle, cardTitle, kindLabel } from "../cards/words";
import { areConnected } from "../connections";
import type { CardView as CardRecord } from "../types";

const LISTED = 80;

function termScore(title: string, words: readonly string[], term: string): number {
  if (title.startsWith(term)) return 4;
  if (words.some((word) => word.startsWith(term))) return 3;
  return title.includes(term) ? 2 : 1;
}

// The other cards matching every term, best first, at most 80; `cards` in the store's order.
export function rankCandidates(card: CardRecord, cards: readonly CardRecord[], query: string): CardRecord[] {
  const others = cards.filter((other) => other.id !== card.id);
  const terms = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (terms.length === 0) return others.slice(0, LISTED);
  const scored: { card: CardRecord; score: number; index: number }[] = [];
  others.forEach((other, index) => {
    const title = cardTitle(other).toLowerCase();
    const rest = [other.site, other.description, other.url, other.note, other.quote, other.topics.join(" "), kindLabel(other)]
      .filter(Boolean)
      .join(" ")
      .toLowerCase();
    const haystack = `${title} ${rest}`;
    if (!terms.every((term) => haystack.includes(term))) return;
    const words = title.split(/[^\p{L}\p{N}]+/u).filter(Boolean);
    scored.push({ card: other, score: terms.reduce((sum, term) => sum + termScore(title, words, term), 0), index });
  });
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  return scored.slice(0, LISTED).map((entry) => entry.card);
}

export interface ConnectDialogProps {
  card: CardRecord;
  cards: readonly CardRecord[];
  now: Date;
  onConnect(card: CardRecord): void;
  onClose(): void;
}

export function ConnectDialog({ card, cards, now, onConnect, onClose }: ConnectDialogProps) {
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const options = useMemo(() => rankCandidates(card, cards, query), [card, cards, query]);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const lastPointer = useRef<{ x: number; y: number } | null>(null);
  const hasOthers = cards.some((other) => other.id !== card.id);
  const connected = (other: CardRecord) => areConnected(card, other);

  useEffect(() => setHighlight(0), [query]);
  useEffect(() => {
    list.current?.children[highlight]?.scrollIntoView?.({ block: "nearest" });
  }, [highlight]);
  useEffect(() => {
    const outside = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("pointerdown", outside, true);
    return () => window.removeEventListener("pointerdown", outside, true);
  }, [onClose]);

  const choose = (other: CardRecord | undefined) => {
    if (other && !connected(other)) onConnect(other);
  };
  const allConnected = options.length > 0 && options.every(connected);

  return (
    <div className="connect-dialog" role="dialog" aria-modal="true" aria-labelledby="connect-title" ref={root}>
      <p className="eyebrow">Connect</p>
      <h2 id="connect-title">{cardTitle(card)}</h2>
      <input
        autoFocus
        type="search"
        placeholder="Find a card by title, site, note or topic"
        aria-label="Find a card to connect"
        aria-controls="connect-options"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" && options.length) setHighlight((highlight + 1) % options.length);
          else if (event.key === "ArrowUp" && options.length) setHighlight((highlight - 1 + options.length) % options.length);
          else if (event.key === "Enter") choose(options[highlight]);
          else if (event.key === "Escape") onClose();
          else return;
          event.preventDefault();
          event.stopPropagation();
        }}
      />
      {options.length === 0 ? (
        <p className="connect-empty">{hasOthers ? `No card matches "${query.trim()}".` : "There's no other card to connect yet."}</p>
      ) : (
        <ul id="connect-options" role="listbox" ref={list} aria-label="Cards">
          {options.map((other, index) => (
            <li
              key={other.id}
              role="option"
              aria-selected={index === highlight}
              aria-disabled={connected(other) || undefined}
              onPointerMove={(event) => {
                const last = lastPointer.current;
                lastPointer.current = { x: event.screenX, y: event.screenY };
                if (last && (last.x !== event.screenX || last.y !== event.screenY)) setHighlight(index);
              }}
              onPointerDown={(event) => {
                event.preventDefault();
                choose(other);
              }}
            >
              <span className="title">{cardTitle(other)}</span>
              <span className="line">{[kindLabel(other), cardSubtitle(other, now)].filter(Boolean).join(" · ")}</span>
              {connected(other) ? <span className="connected">Connected</span> : null}
            </li>
          ))}
        </ul>
      )}
      <p className="connect-footer">{allConnected ? "Every card shown is already connected." : "Enter connects the highlighted card. Undo takes it back."}</p>
    </div>
  );
}
