// Keeps each diagram's PDF beside its source: exports of one source run one after the other.
import { invoke } from "../../bridge";
import { exportableSvg } from "./exportable";
import { renderDiagram, isProblem } from "./render";
import { diagramTheme } from "./theme";

export const outputOf = (source: string) => source.replace(/\.mmd$/, ".pdf");

export interface ExportDeps {
  render: typeof renderDiagram;
  exportPdf(project: string, output: string, svg: string): Promise<unknown>;
  stale(project: string, source: string, output: string): Promise<boolean>;
}

const nativeDeps: ExportDeps = {
  render: renderDiagram,
  exportPdf: (project, output, svg) => invoke("diagram_export", { project, output, svg }),
  stale: (project, source, output) => invoke<boolean>("diagram_stale", { project, source, output }),
};

const queues = new Map<string, Promise<unknown>>();

// Answers true once the PDF is written; a drawing with a problem writes nothing. A rejected
// export rejects, so the editor can say the save failed.
export function exportDiagram(project: string, path: string, text: string, deps: ExportDeps = nativeDeps): Promise<boolean> {
  const key = `${project}\n${path}`;
  const previous = queues.get(key) ?? Promise.resolve();
  const run = previous.catch(() => undefined).then(async () => {
    const drawing = await deps.render(text, "vask");
    if (isProblem(drawing)) return false;
    await deps.exportPdf(project, outputOf(path), exportableSvg(drawing.svg, diagramTheme));
    return true;
  });
  queues.set(key, run);
  void run.catch(() => undefined).finally(() => {
    if (queues.get(key) === run) queues.delete(key);
  });
  return run;
}

export async function exportIfStale(project: string, path: string, text: string, deps: ExportDeps = nativeDeps): Promise<boolean> {
  const stale = await deps.stale(project, path, outputOf(path)).catch(() => false);
  if (!stale) return false;
  return exportDiagram(project, path, text, deps).catch(() => false);
}
