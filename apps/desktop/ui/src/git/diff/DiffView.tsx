// Draws one FileDiff as numbered rows. Rows go into blocks that the engine may skip laying
// out while they are off screen, so a diff at the native cap still opens and scrolls quickly.
import { useMemo } from "react";
import type { FileDiff } from "../types";
import { diffRows, type DiffRow } from "./rows";
import "./diff.css";

export interface DiffViewProps {
  diff?: FileDiff | null;
  error?: string | null;
  label: string;
  empty: string;
}

const BLOCK = 200;

export const TRUNCATED_TEXT = "The rest of this change is too long to show here.";
export const BINARY_TEXT = "This file isn't text, so Vask can't show the changes line by line.";

export const gapText = (count: number) => `${count} unchanged ${count === 1 ? "line" : "lines"}`;

function Row({ row }: { row: DiffRow }) {
  if (row.kind === "gap") return <div className="diff-gap">{gapText(row.count)}</div>;
  const sign = row.kind === "added" ? "+" : row.kind === "removed" ? "\u2212" : "";
  const prefix = row.kind === "added" ? "Added: " : row.kind === "removed" ? "Removed: " : "";
  return (
    <div className={`line ${row.kind}`}>
      <span className="diff-number">{row.old ?? ""}</span>
      <span className="diff-number">{row.new ?? ""}</span>
      <span className="diff-sign" aria-hidden="true">
        {sign}
      </span>
      <span className="diff-code">
        {prefix ? <span className="diff-hidden">{prefix}</span> : null}
        {row.segments ? row.segments.map((segment, index) => (segment.changed ? <mark key={index}>{segment.text}</mark> : segment.text)) : row.text}
      </span>
    </div>
  );
}

function Rows({ rows, truncated }: { rows: DiffRow[]; truncated: boolean }) {
  const blocks: DiffRow[][] = [];
  for (let i = 0; i < rows.length; i += BLOCK) blocks.push(rows.slice(i, i + BLOCK));
  return (
    <div className="diff-rows">
      {blocks.map((block, index) => (
        <div key={index} className="diff-block" style={{ containIntrinsicBlockSize: `auto ${block.length * 1.6}em` }}>
          {block.map((row, at) => (
            <Row key={at} row={row} />
          ))}
        </div>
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
  return (
    <div className="diff-view" role="region" aria-label={label} tabIndex={-1}>
      {content}
    </div>
  );
}
