// A 60-node flowchart drawn the way the editor draws it and made plain for the PDF converter.
import { exportableSvg } from "../../apps/desktop/ui/src/pictures/diagrams/exportable";
import { isProblem, renderDiagram } from "../../apps/desktop/ui/src/pictures/diagrams/render";
import { diagramTheme } from "../../apps/desktop/ui/src/pictures/diagrams/theme";

export function flowchart(nodes: number): string {
  const lines = ["flowchart TD"];
  for (let i = 1; i < nodes; i++) {
    const parent = Math.floor((i - 1) / 3);
    lines.push(`  n${parent}[Step ${parent}] -->|go ${i}| n${i}${i % 4 === 0 ? `{Check ${i}?}` : `[Step ${i}]`}`);
  }
  return `${lines.join("\n")}\n`;
}

export async function exportable(nodes: number): Promise<string> {
  const drawing = await renderDiagram(flowchart(nodes));
  if (isProblem(drawing)) throw new Error(drawing.message);
  return exportableSvg(drawing.svg, diagramTheme);
}
