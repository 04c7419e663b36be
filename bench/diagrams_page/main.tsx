// The TikZ canvas benchmark page: a 40-node picture on the canvas, one node dragged over 120
// frames, beside the idle page's frames and the idle canvas's frames. Counts the source writes the drag made.
import { createRoot } from "react-dom/client";
import { installFakeShell } from "../../apps/desktop/ui/src/bridge/testing";
import { TikzPicture } from "../../apps/desktop/ui/src/pictures/canvas/TikzPicture";
import type { TikzBlockProps } from "../../apps/desktop/ui/src/editor/blocks/diagrams";
import "../../apps/desktop/ui/src/pictures/pictures.css";

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))]!;
const cm = 28.45274;

function picture(count: number): { source: string; marks: string[]; svg: string } {
  const lines = ["\\begin{tikzpicture}"];
  const marks = [`ex:${cm},0`, `ey:0,${cm}`, "o:0,0"];
  for (let i = 0; i < count; i++) {
    const x = (i % 8) * 1.5;
    const y = -Math.floor(i / 8) * 1.5;
    lines.push(`  \\node[draw] (n${i}) at (${x},${y}) {${i}};`);
    if (i > 0) lines.push(`  \\draw[->] (n${i - 1}) -- (n${i});`);
    const cx = x * cm;
    const cy = y * cm;
    marks.push(`n:n${i}:sw:${cx - 8},${cy - 6}`, `n:n${i}:ne:${cx + 8},${cy + 6}`, `n:n${i}:c:${cx},${cy}`);
  }
  lines.push("\\end{tikzpicture}");
  const width = 7 * 1.5 * cm + 16;
  const height = 4 * 1.5 * cm + 12;
  marks.splice(3, 0, "sw:-8,-" + (height - 6), `ne:${width - 8},6`);
  return { source: lines.join("\n"), marks, svg: pictureSvg(count, width + 8, height + 8) };
}

// The picture as the TeX renderer draws it: glyphs as outlines placed by <use>, a framed box
// around each label and an arrow between neighbours, so a drag is measured over a picture the
// size of a real one rather than a blank page.
function pictureSvg(count: number, width: number, height: number): string {
  const ring = (r: number, n: number) => {
    const points = Array.from({ length: n }, (_, i) => {
      const a = (i / n) * 2 * Math.PI;
      const k = i % 2 ? 0.8 : 1;
      return `${(Math.cos(a) * r * k).toFixed(3)} ${(Math.sin(a) * r * 1.4 * k).toFixed(3)}`;
    });
    return `M${points[0]}` + points.slice(1).map((p, i) => (i % 2 ? `L${p}` : `Q${p} ${points[(i + 2) % n]}`)).join("") + "Z";
  };
  const glyphs = Array.from({ length: 10 }, (_, d) => `<path id="g-${d}" d="${ring(2.2, 24 + 2 * d)}${ring(1.2, 16)}"/>`).join("");
  const body: string[] = [];
  const place = (i: number) => ({ x: 12 + (i % 8) * 1.5 * cm, y: 10 + Math.floor(i / 8) * 1.5 * cm });
  for (let i = 0; i < count; i++) {
    const { x, y } = place(i);
    body.push(`<path d="M${x - 8} ${y - 6}h16v12h-16Z" fill="none" stroke="#000" stroke-width=".3985"/>`);
    String(i).split("").forEach((digit, at, all) => body.push(`<use href="#g-${digit}" x="${(x - (all.length - 1) * 2.5 + at * 5).toFixed(3)}" y="${y.toFixed(3)}"/>`));
    if (i > 0) {
      const from = place(i - 1);
      body.push(`<path d="M${from.x + 8} ${from.y}L${x - 9} ${y}" fill="none" stroke="#000" stroke-width=".3985"/>`);
      body.push(`<path d="M${x - 8} ${y}l-2.5 -1.5v3Z"/>`);
    }
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}"><defs>${glyphs}</defs><rect width="100%" height="100%" fill="#fff"/>${body.join("")}</svg>`;
}

async function frames(n: number, step: (i: number) => void): Promise<number[]> {
  const out: number[] = [];
  let last = await frame();
  for (let i = 0; i < n; i++) {
    step(i);
    const now = await frame();
    out.push(now - last);
    last = now;
  }
  return out;
}

declare global {
  interface Window {
    runDiagramsBench(count: number): Promise<unknown>;
  }
}

window.runDiagramsBench = async (count) => {
  const data = picture(count);
  const shell = installFakeShell();
  shell.handle("snippet_render", () => ({ status: "rendered", svg: data.svg, pdf: null, marks: data.marks, errors: [], cached: false, millis: 1 }));
  let writes = 0;
  const props: TikzBlockProps = {
    key: "bench", source: data.source, visual: true, active: true,
    apply: () => (writes++, true), setVisual: () => {}, showLine: () => {}, edit: () => {}, leave: () => {}, undo: () => {}, redo: () => {},
  };
  const idle = await frames(300, () => undefined);
  const element = document.getElementById("root")!;
  createRoot(element).render(<TikzPicture props={props} context={{ project: () => "/bench", root: () => "main.tex", rootText: () => "" }} />);
  while (!element.querySelector("[data-node=n9]")) await frame();
  await frame();
  // Half a second for the picture to be decoded and drawn, then the canvas as it stands.
  for (let i = 0; i < 30; i++) await frame();
  const still = await frames(120, () => undefined);
  const node = element.querySelector<SVGElement>("[data-node=n9]")!;
  const box = node.getBoundingClientRect();
  const at = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  node.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerId: 3, clientX: at.x, clientY: at.y }));
  const overlay = element.querySelector<SVGElement>(".vask-tikz-overlay")!;
  const steps: number[] = [];
  const drag = await frames(120, (i) => {
    const start = performance.now();
    overlay.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerId: 3, clientX: at.x + i * 2, clientY: at.y + i }));
    steps.push(performance.now() - start);
  });
  overlay.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, pointerId: 3, clientX: at.x + 238, clientY: at.y + 119 }));
  await frame();
  const summary = (values: number[]) => ({ p95: percentile(values, 0.95), max: Math.max(...values), over50: values.filter((v) => v > 50).length });
  return { count, idle: summary(idle), still: summary(still), drag: summary(drag), writes, handler: summary(steps) };
};
