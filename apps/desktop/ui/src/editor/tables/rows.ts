// Which rows of a long grid are drawn: those near the view, grown so that a merged cell
// reaching into them is drawn from its first row. Rows not drawn keep their height as a fixed
// grid track, so the grid's size and the place of every drawn row stay as they were.
import { findMergeAnchor, type TableModel } from "./model";

// Grids with more rows than this draw only the rows near the view.
export const windowedFrom = 80;
// Rows drawn before the grid has been measured.
export const initialRows = 40;
// A row's height before it has been drawn: the cells' least height.
export const rowEstimate = 31;

export interface RowSpan {
  from: number;
  to: number;
}

export interface RowExtents {
  top: number[];
  bottom: number[];
}

// Each table row's top and bottom in the grid, from the grid's row tracks (fixed rule lines
// and header in px, a table row's track at `rowLine`) and each row's height.
export function rowExtents(tracks: string[], rowLine: number[], height: (row: number) => number): RowExtents {
  const rowAt = new Map<number, number>();
  rowLine.forEach((line, row) => rowAt.set(line - 1, row));
  const top: number[] = [];
  const bottom: number[] = [];
  let y = 0;
  tracks.forEach((track, index) => {
    const row = rowAt.get(index);
    if (row === undefined) {
      y += Number.parseFloat(track) || 0;
      return;
    }
    top[row] = y;
    y += height(row);
    bottom[row] = y;
  });
  return { top, bottom };
}

// The rows that meet the band [from, to) of the grid; the nearest row when none does.
export function rowsIn(extents: RowExtents, from: number, to: number): RowSpan {
  const count = extents.top.length;
  if (count === 0) return { from: 0, to: -1 };
  // The first row whose bottom is below `from`.
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (extents.bottom[mid]! > from) high = mid;
    else low = mid + 1;
  }
  const first = low;
  // The last row whose top is above `to`.
  low = first;
  high = count - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (extents.top[mid]! < to) low = mid;
    else high = mid - 1;
  }
  return { from: first, to: Math.max(first, low) };
}

// Grows a span of rows so that every merged cell it shows part of is drawn whole.
export function spanMergedRows(model: TableModel, span: RowSpan): RowSpan {
  const rows = model.rows;
  if (rows.length === 0) return { from: 0, to: -1 };
  let from = Math.max(0, Math.min(span.from, rows.length - 1));
  let to = Math.max(from, Math.min(span.to, rows.length - 1));
  const columns = model.spec.columns.length;
  for (let c = 0; c < columns; c++) {
    const anchor = findMergeAnchor(model, from, c);
    if (anchor && anchor.row < from) from = anchor.row;
  }
  for (let r = from; r <= to; r++) {
    for (const cell of rows[r]!.cells) if (cell && r + cell.rowspan - 1 > to) to = Math.min(rows.length - 1, r + cell.rowspan - 1);
  }
  return { from, to };
}

// Whether the drawn span still covers the band around the view.
export function covers(drawn: RowSpan, needed: RowSpan): boolean {
  return needed.from >= drawn.from && needed.to <= drawn.to;
}
