// The reader over the research board: a card's saved page text as clean typography. Blocks are
// rendered as text, so nothing from the page can run or load here.
import { useEffect, useRef, useState } from "react";
import { cardTitle, hostOf } from "../research/cards/words";
import type { CardView } from "../research/types";
import { trapFocus } from "../widgets/trapFocus";
import { parseReadableCopy, readingTimeLabel, savedDateLabel, type ReadableBlock, type ReadableCopy } from "./readableCopy";
import "./capture.css";

export interface ReadableCopyViewProps {
  card: CardView;
  read(path: string): Promise<string>;
  onOpenPage(card: CardView): void;
  onClose(): void;
}

function Block({ block }: { block: ReadableBlock }) {
  switch (block.type) {
    case "heading":
      return block.level === 2 ? <h2>{block.text}</h2> : <h3>{block.text}</h3>;
    case "paragraph":
      return <p>{block.text}</p>;
    case "list":
      return (
        <ul>
          {block.items.map((item, index) => (
            <li key={index}>{item}</li>
          ))}
        </ul>
      );
    case "quote":
      return <blockquote>{block.text}</blockquote>;
    case "code":
      return (
        <pre>
          <code>{block.text}</code>
        </pre>
      );
  }
}

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "loaded"; copy: ReadableCopy };

export function ReadableCopyView({ card, read, onOpenPage, onClose }: ReadableCopyViewProps) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const layer = useRef<HTMLDivElement>(null);
  const back = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    back.current?.focus();
    const trap = layer.current ? trapFocus(layer.current) : null;
    return () => {
      trap?.destroy();
      before?.focus?.({ preventScroll: true });
    };
  }, []);

  useEffect(() => {
    let live = true;
    setLoaded({ state: "loading" });
    read(card.path).then(
      (text) => live && setLoaded({ state: "loaded", copy: parseReadableCopy(text) }),
      (error: unknown) => live && setLoaded({ state: "failed", message: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      live = false;
    };
  }, [card.path, read]);

  const site = hostOf(card.url) ?? card.site;
  const copy = loaded.state === "loaded" ? loaded.copy : null;
  const saved = copy?.source?.saved;
  return (
    <div
      ref={layer}
      className="reader-layer"
      role="dialog"
      aria-modal="true"
      aria-labelledby="reader-title"
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopPropagation();
        onClose();
      }}
    >
      <div className="reader-bar" data-drag-region="">
        <button ref={back} type="button" onClick={onClose}>
          ‹ Back to research
        </button>
        <span className="reader-where">{`Readable copy${site ? ` of a page on ${site}` : ""}`}</span>
        {card.url ? (
          <button type="button" onClick={() => onOpenPage(card)}>
            Open the page
          </button>
        ) : null}
      </div>
      <article className="reader-article" aria-busy={loaded.state === "loading" ? true : undefined}>
        <div className="reader-kicker">{site ?? "Saved page"}</div>
        <h1 id="reader-title">{copy?.title ?? cardTitle(card)}</h1>
        {loaded.state === "loading" ? <p>Opening the copy...</p> : null}
        {loaded.state === "failed" ? (
          <div role="alert">
            <strong>Vask couldn't open the readable copy</strong>
            <p>{loaded.message}</p>
          </div>
        ) : null}
        {copy ? (
          <>
            <p className="reader-byline">
              {saved ? `Saved ${savedDateLabel(saved)}. ` : ""}
              {`${readingTimeLabel(copy.words)}. The page may have changed since.`}
            </p>
            {copy.blocks.map((block, index) => (
              <Block key={index} block={block} />
            ))}
          </>
        ) : null}
      </article>
    </div>
  );
}
