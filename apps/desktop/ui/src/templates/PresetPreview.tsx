// A preset card's picture: a rendered first page when one was made, else a drawn sheet.
const pictures = import.meta.glob<string>("./pictures/*.png", { eager: true, query: "?url", import: "default" });

const SHEETS: Readonly<Record<string, { columns: 1 | 2; align: "center" | "left"; heading: number }>> = {
  article: { columns: 1, align: "center", heading: 5 },
  thesis: { columns: 1, align: "left", heading: 10 },
  book: { columns: 1, align: "left", heading: 12 },
  ieee: { columns: 2, align: "center", heading: 5 },
  acm: { columns: 2, align: "left", heading: 6 },
  lncs: { columns: 1, align: "center", heading: 4 },
  elsevier: { columns: 1, align: "left", heading: 5 },
};

export function presetPicture(id: string): string | null {
  return pictures[`./pictures/${id}.png`] ?? null;
}

export function PresetPreview({ id }: { id: string }) {
  const picture = presetPicture(id);
  if (picture) return <img className="preset-picture" src={picture} alt="" draggable={false} />;
  const sheet = SHEETS[id] ?? SHEETS.article!;
  const width = 84;
  const margin = 10;
  const gap = 6;
  const columnWidth = (width - 2 * margin - (sheet.columns - 1) * gap) / sheet.columns;
  const lines = sheet.columns === 2 ? 7 : 6;
  const titleWidth = 40;
  const titleX = sheet.align === "center" ? (width - titleWidth) / 2 : margin;
  const top = margin + sheet.heading + 6;
  return (
    <svg className="preset-sheet" viewBox={`0 0 ${width} 110`} aria-hidden="true" data-columns={sheet.columns}>
      <rect x="0.5" y="0.5" width={width - 1} height="109" rx="2" className="sheet-paper" />
      <rect x={titleX} y={margin} width={titleWidth} height={sheet.heading} rx="1" className="sheet-title" />
      {Array.from({ length: sheet.columns }, (_, column) =>
        Array.from({ length: lines }, (_, line) => (
          <rect
            key={`${column}-${line}`}
            x={margin + column * (columnWidth + gap)}
            y={top + line * 9}
            width={line === lines - 1 ? columnWidth * 0.6 : columnWidth}
            height="3"
            rx="1"
            className="sheet-line"
          />
        )),
      )}
    </svg>
  );
}
