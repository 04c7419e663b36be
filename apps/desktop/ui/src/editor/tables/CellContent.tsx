// One cell's rendered content, and the small alignment pictures of the grid.
import { Fragment, type ReactNode } from "react";
import { cachedCellRuns, type CellRun } from "./cells";
import type { Align } from "./model";

function breakable(text: string): ReactNode {
  const parts = text.split(/(?<=\/)(?=[^\s/])/);
  if (parts.length === 1) return text;
  return parts.map((part, k) => (
    <Fragment key={k}>
      {part}
      {k < parts.length - 1 ? <wbr /> : null}
    </Fragment>
  ));
}

function runClass(run: Extract<CellRun, { kind: "text" }>): string {
  return ["run", run.bold && "bold", run.italic && "italic", run.mono && "mono", run.smallcaps && "smallcaps", run.underline && "underline", run.muted && "muted"]
    .filter(Boolean)
    .join(" ");
}

export function CellContent({ content, renderMath }: { content: string; renderMath: (latex: string) => string }) {
  const runs = cachedCellRuns(content);
  const only = runs.length === 1 ? runs[0]! : null;
  // Most cells are one plain run: drawn as bare text, which keeps big tables light.
  if (only && only.kind === "text" && !only.muted && !only.bold && !only.italic && !only.mono && !only.smallcaps && !only.underline) return <>{breakable(only.text)}</>;
  return (
    <>
      {runs.map((run, k) => {
        switch (run.kind) {
          case "break":
            return <br key={k} />;
          case "rule":
            return <span key={k} className="rule" role="img" aria-label="Line" style={{ width: `${Math.max(4, run.width)}em`, maxWidth: `${run.width}em` }} />;
          case "placeholder":
            return (
              <span key={k} className="placeholder" title={`\\${run.name} is empty`}>
                {run.name}
              </span>
            );
          case "math":
            return <span key={k} className={run.bold ? "math bold" : "math"} dangerouslySetInnerHTML={{ __html: renderMath(run.latex) }} />;
          default:
            return (
              <span key={k} className={runClass(run)}>
                {breakable(run.text)}
              </span>
            );
        }
      })}
    </>
  );
}

const strokes: Record<string, [number, number][]> = {
  left: [[2, 14], [2, 10], [2, 12]],
  center: [[2, 14], [4, 12], [3, 13]],
  right: [[2, 14], [6, 14], [4, 14]],
  paragraph: [[2, 14], [2, 14], [2, 9]],
};

export function AlignmentIcon({ alignment }: { alignment: Align | string }) {
  if (alignment === "fill") {
    return (
      <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
        <path d="M2 8h12M4.5 5.5 2 8l2.5 2.5M11.5 5.5 14 8l-2.5 2.5" stroke="currentColor" strokeWidth="1.4" fill="none" />
      </svg>
    );
  }
  if (alignment === "number") {
    return (
      <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
        <path d="M6 4.5 8 3v9" stroke="currentColor" strokeWidth="1.4" fill="none" />
        <circle cx="11" cy="12" r="1" fill="currentColor" />
      </svg>
    );
  }
  const lines = strokes[alignment] ?? strokes.left!;
  const heights = [4.5, 8, 11.5];
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      {lines.map(([x1, x2], k) => (
        <line key={k} x1={x1} x2={x2} y1={heights[k]} y2={heights[k]} stroke="currentColor" strokeWidth="1.4" />
      ))}
    </svg>
  );
}
