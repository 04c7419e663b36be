// Mermaid-syntax drawings: rendered in the page with strict security and plain SVG labels (the
// PDF converter draws no foreign objects), with the renderer's errors in our own words.
import { diagramTheme, monoFonts, sansFonts, themeVariables } from "./theme";

export interface DiagramDrawing {
  svg: string;
  width: number;
  height: number;
  type: string;
}

export interface DiagramProblem {
  line: number | null;
  column: number | null;
  message: string;
}

export type DiagramResult = DiagramDrawing | DiagramProblem;

export const isProblem = (result: DiagramResult): result is DiagramProblem => "message" in result;

interface RendererError {
  code?: unknown;
  line?: unknown;
  column?: unknown;
  message?: unknown;
}

type Renderer = (id: string, text: string, options: { config: Record<string, unknown> }) => Promise<{ svg: string; width: number; height: number; diagramType: string }>;

let renderer: Promise<Renderer> | null = null;

// The renderer loads on the first drawing; each load has its own registry and defaults.
function loadRenderer(): Promise<Renderer> {
  renderer ??= import("mermaid").then((module) => {
    const instance = module.createMermaid();
    return (id, text, options) => instance.render(id, text, options);
  });
  return renderer;
}

const padding = 8;

function config(): Record<string, unknown> {
  return {
    securityLevel: "strict",
    theme: "base",
    fontFamily: sansFonts,
    themeVariables: { ...themeVariables(diagramTheme), fontFamily: sansFonts, monoFontFamily: monoFonts },
    htmlLabels: false,
    flowchart: { htmlLabels: false, padding },
    sequence: { htmlLabels: false },
  };
}

const unknownType = "Mermaid doesn't know this diagram type. Start with a type such as flowchart or sequenceDiagram.";
const unreadableLine = "Mermaid can't read this line. Check for a missing bracket, arrow or quote.";

export function problemOf(error: unknown): DiagramProblem {
  const details = (typeof error === "object" && error !== null ? error : {}) as RendererError;
  const position = (value: unknown) => (typeof value === "number" && value > 0 ? value : null);
  const message = typeof details.message === "string" ? details.message : String(error);
  if (typeof details.code !== "string") return { line: null, column: null, message };
  const line = position(details.line);
  const column = position(details.column);
  if (details.code === "UNSUPPORTED_DIAGRAM") return { line, column, message: unknownType };
  const first = message.split(/\r?\n/)[0]!.trim();
  if (first === "" || /^(?:Parse error on line \d+|Error at line \d+)/.test(first)) return { line, column, message: unreadableLine };
  return { line, column, message: first.replace(/\s+on line \d+:?$/, "").trim() };
}

export async function renderDiagram(source: string, prefix = "vask"): Promise<DiagramResult> {
  if (source.trim() === "") return { line: null, column: null, message: "The diagram is empty." };
  try {
    const render = await loadRenderer();
    const result = await render(prefix, source, { config: config() });
    return { svg: result.svg, width: result.width, height: result.height, type: result.diagramType };
  } catch (error) {
    return problemOf(error);
  }
}
