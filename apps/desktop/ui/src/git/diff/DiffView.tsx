// Draws one FileDiff as numbered rows. Rows go into blocks; a block far below the visible part
// stands as an empty box, then as a stand-in, of its height until it comes near, so a diff at
// the native cap still opens quickly. A drawn block stays drawn and laid out: scrolling back
// over it costs only painting.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactElement, type RefObject } from "react";
import type { FileDiff } from "../types";
import { drawRows, gapText } from "./drawRows";
import { diffRows, type DiffRow } from "./rows";
import "./diff.css";

export interface DiffViewProps {
  diff?: FileDiff | null;
  error?: string | null;
  label: string;
  empty: string;
}

// Drawing a block has a cost of its own besides its rows' (about as much as 15 rows on this
// webview), so blocks are long enough for that to matter little while scrolling.
const BLOCK = 80;
// Blocks drawn at once: enough to fill a tall panel.
const FIRST_BLOCKS = 3;
const ROW_EM = 1.6;
const NEAR_MARGIN = "800px 0px";
// Far enough that a stand-in is in place before the block is painted, even scrolling fast.
const FAR_MARGIN = "4000px 0px";

export const TRUNCATED_TEXT = "The rest of this change is too long to show here.";
export const BINARY_TEXT = "This file isn't text, so Vask can't show the changes line by line.";

// What a block about to be drawn shows: its gaps as they will be drawn, and for each run of line
// rows as many blank text lines, laid out to the same height as the rows (a box of n * 1.6em is
// not: rows are laid out in whole pixels). It keeps the height exact where the empty box can't
// be, when the heights couldn't be measured (a view first drawn hidden).
function standIn(rows: DiffRow[]) {
  const parts: ReactElement[] = [];
  let run = 0;
  const flush = (key: number) => {
    if (run > 0) parts.push(<div key={`lines${key}`} className="diff-stand-in">{" \n".repeat(run - 1) + " "}</div>);
    run = 0;
  };
  rows.forEach((row, at) => {
    if (row.kind !== "gap") {
      run++;
      return;
    }
    flush(at);
    parts.push(
      <div key={at} className="diff-gap">
        {gapText(row.count)}
      </div>,
    );
  });
  flush(rows.length);
  return parts;
}

// Observers shared by all the blocks of a view. A block within a few screens of the visible part
// becomes its stand-in; one that comes near it is drawn. Until then it is an empty box: stand-ins
// for all the blocks of a long diff would slow down its first paint.
type Watch = (element: Element, near: () => void) => () => void;
type Stage = "far" | "standing" | "drawn";

// Heights of a one-line row and of a gap with its margins, taken from the rows drawn first. A box
// sized from them is as tall as its rows (unless some of their lines wrap), so the view's height
// doesn't change as blocks are drawn: each change would have the whole visible part painted again.
interface Metrics {
  line: number;
  gap: number;
}

function measure(box: HTMLElement): Metrics | null {
  let line = Infinity;
  const rows = box.querySelectorAll(".diff-block:not(.pending) > .line");
  for (let at = 0; at < Math.min(rows.length, 80); at++) line = Math.min(line, rows[at]!.getBoundingClientRect().height);
  const gap = box.querySelector(".diff-block:not(.pending) > .line + .diff-gap");
  const next = gap?.nextElementSibling;
  if (!gap || !next || !(line > 0) || line === Infinity) return null;
  return { line, gap: next.getBoundingClientRect().top - gap.previousElementSibling!.getBoundingClientRect().bottom };
}

function farHeight(rows: DiffRow[], metrics: Metrics | null): string {
  const gaps = rows.filter((row) => row.kind === "gap").length;
  if (!metrics) return `${rows.length * ROW_EM}em`;
  return `${(rows.length - gaps) * metrics.line + gaps * metrics.gap}px`;
}

function Block({ rows, eager, watchFar, watchNear, metrics }: { rows: DiffRow[]; eager: boolean; watchFar: Watch | null; watchNear: Watch | null; metrics: Metrics | null }) {
  const [stage, setStage] = useState<Stage>(eager || typeof IntersectionObserver === "undefined" ? "drawn" : "far");
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const watch = stage === "far" ? watchFar : stage === "standing" ? watchNear : null;
    if (!watch || !box.current) return;
    return watch(box.current, () => setStage(stage === "far" ? "standing" : "drawn"));
  }, [stage, watchFar, watchNear]);
  useLayoutEffect(() => {
    if (stage === "drawn" && box.current) drawRows(box.current, rows);
  }, [stage, rows]);
  if (stage === "far") return <div ref={box} className="diff-block pending" aria-hidden="true" style={{ height: farHeight(rows, metrics) }} />;
  if (stage === "standing")
    return (
      <div ref={box} className="diff-block pending" aria-hidden="true">
        {standIn(rows)}
      </div>
    );
  // React owns the box and nothing inside it: the effect fills it.
  return <div ref={box} className="diff-block" />;
}

function useWatch(root: RefObject<HTMLDivElement | null>, margin: string): Watch | null {
  const [watch, setWatch] = useState<Watch | null>(null);
  useEffect(() => {
    if (typeof IntersectionObserver === "undefined") return;
    const waiting = new Map<Element, () => void>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          const near = waiting.get(entry.target);
          waiting.delete(entry.target);
          observer.unobserve(entry.target);
          near?.();
        }
      },
      { root: root.current?.closest(".diff-view") ?? null, rootMargin: margin },
    );
    setWatch(() => (element: Element, near: () => void) => {
      waiting.set(element, near);
      observer.observe(element);
      return () => {
        waiting.delete(element);
        observer.unobserve(element);
      };
    });
    return () => observer.disconnect();
  }, [root, margin]);
  return watch;
}

function Rows({ rows, truncated }: { rows: DiffRow[]; truncated: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const watchFar = useWatch(box, FAR_MARGIN);
  const watchNear = useWatch(box, NEAR_MARGIN);
  const [metrics, setMetrics] = useState<Metrics | null>(null);
  useLayoutEffect(() => {
    if (box.current && box.current.querySelector(".diff-block.pending")) setMetrics(measure(box.current));
  }, [rows]);
  const blocks: DiffRow[][] = [];
  for (let i = 0; i < rows.length; i += BLOCK) blocks.push(rows.slice(i, i + BLOCK));
  return (
    <div className="diff-rows" ref={box}>
      {blocks.map((block, index) => (
        <Block key={index} rows={block} eager={index < FIRST_BLOCKS} watchFar={watchFar} watchNear={watchNear} metrics={metrics} />
      ))}
      {truncated ? <div className="diff-gap">{TRUNCATED_TEXT}</div> : null}
    </div>
  );
}

export function DiffView({ diff, error, label, empty }: DiffViewProps) {
  const rows = useMemo(() => (diff ? diffRows(diff) : []), [diff]);
  let content;
  if (error) {
    content = (
      <p className="diff-note diff-error" role="alert">
        {error}
      </p>
    );
  } else if (!diff) content = <p className="diff-note">Loading...</p>;
  else if (diff.binary) content = <p className="diff-note">{BINARY_TEXT}</p>;
  else if (rows.length === 0) content = <p className="diff-note">{empty}</p>;
  else content = <Rows rows={rows} truncated={diff.truncated} />;
  // The border sits on a frame that doesn't scroll: see diff.css.
  return (
    <div className="diff-frame">
      <div className="diff-view" role="region" aria-label={label} tabIndex={-1}>
        {content}
      </div>
    </div>
  );
}
