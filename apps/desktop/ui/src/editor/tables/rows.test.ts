import { describe, expect, it } from "vitest";
import { gridLayout } from "./layout";
import { parseTable } from "./model";
import { covers, rowExtents, rowsIn, spanMergedRows } from "./rows";

function rows(count: number, extra: (r: number) => string = () => ""): string {
  const lines = ["\\begin{tabular}{ll}", "\\toprule"];
  for (let r = 0; r < count; r++) lines.push(`${extra(r) || `a${r} & b${r}`} \\\\`, ...(r === 0 ? ["\\midrule"] : []));
  lines.push("\\bottomrule", "\\end{tabular}");
  return lines.join("\n");
}

describe("row extents", () => {
  it("places rows after the header track and the rule lines of each gap", () => {
    const layout = gridLayout(parseTable(rows(3))!, 0);
    // 18 px header, a 9 px rule line above rows 0 and 1 and below row 2.
    const extents = rowExtents(layout.rowTracks, layout.rowLine, (r) => [30, 40, 50][r]!);
    expect(extents.top).toEqual([27, 66, 106]);
    expect(extents.bottom).toEqual([57, 106, 156]);
  });

  it("keeps a row that isn't drawn at its fixed height", () => {
    const layout = gridLayout(parseTable(rows(3))!, 0, { fixedRow: (r) => (r === 1 ? 44 : null) });
    expect(layout.rowTracks.filter((track) => track !== "9px")).toEqual(["18px", "auto", "44px", "auto"]);
  });
});

describe("rows in a band", () => {
  const extents = { top: [0, 30, 60, 90], bottom: [30, 60, 90, 120] };
  it.each([
    [0, 30, { from: 0, to: 0 }],
    [29, 31, { from: 0, to: 1 }],
    [45, 100, { from: 1, to: 3 }],
    [-500, -100, { from: 0, to: 0 }],
    [500, 900, { from: 3, to: 3 }],
  ])("[%d, %d) meets %j", (from, to, span) => {
    expect(rowsIn(extents, from, to)).toEqual(span);
  });
});

describe("merged cells at the edge of the drawn rows", () => {
  const model = parseTable(rows(8, (r) => (r === 2 ? "\\multirow{3}{*}{m} & x" : r === 3 || r === 4 ? " & y" : "")))!;
  it.each([
    [{ from: 3, to: 5 }, { from: 2, to: 5 }],
    [{ from: 0, to: 2 }, { from: 0, to: 4 }],
    [{ from: 6, to: 7 }, { from: 6, to: 7 }],
  ])("%j is drawn as %j", (span, drawn) => {
    expect(spanMergedRows(model, span)).toEqual(drawn);
  });

  it("asks for more rows only when the band leaves the drawn span", () => {
    expect(covers({ from: 10, to: 40 }, { from: 12, to: 30 })).toBe(true);
    expect(covers({ from: 10, to: 40 }, { from: 30, to: 41 })).toBe(false);
  });
});
