// The document panel benchmark page: the package search per keystroke over a generated
// catalogue, and one preamble edit reparsed and drawn in the preamble section.
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { addPackage, documentPreamble, parsePreamble, type ParsedPreamble } from "../../apps/desktop/ui/src/editor/document/preamble";
import { PreambleSection } from "../../apps/desktop/ui/src/docpanel/PreambleSection";
import { buildChoices, searchPackages, type CatalogAnswer } from "../../apps/desktop/ui/src/docpanel/packages";
import "../../apps/desktop/ui/src/docpanel/docpanel.css";

const sorted = (times: number[]) => [...times].sort((a, b) => a - b);
const p95 = (times: number[]) => sorted(times)[Math.min(times.length - 1, Math.floor(times.length * 0.95))]!;
const median = (times: number[]) => sorted(times)[Math.floor(times.length / 2)]!;
const syllables = ["tik", "ams", "graph", "bib", "font", "math", "tab", "list", "col", "cap", "ref", "geo", "sym", "plot", "draw"];

function catalogue(count: number): CatalogAnswer {
  const packages = [];
  for (let i = 0; i < count; i++) {
    const name = `${syllables[i % 15]}${syllables[(i * 7) % 15]}${i}`;
    packages.push({ name, description: `Package ${name} for ${syllables[(i * 3) % 15]} work`, files: [name], installed: i % 3 !== 0 });
  }
  return { source: "texLive", packages };
}

function preamble(lines: number): string {
  const out = ["\\documentclass[11pt]{article}"];
  for (let i = 1; i < lines; i++) {
    if (i % 3 === 0) out.push(`\\usepackage{pkg${i}}`);
    else if (i % 3 === 1) out.push(`\\newcommand{\\m${String.fromCharCode(97 + (i % 26))}${"x".repeat(1 + (i % 5))}${i.toString(36).replace(/[0-9]/g, "q")}}{\\mathbb{R}}`);
    else out.push(`\\setlength{\\parskip}{${i}pt}`);
  }
  return out.join("\n") + "\n";
}

async function run() {
  const choices = buildChoices(catalogue(10000));
  const names = choices.choices.map((choice) => choice.name.toLowerCase());
  const typed = "tikamsgra";
  const search: number[] = [];
  const scan: number[] = [];
  for (let round = 0; round < 20; round++)
    for (let n = 1; n <= typed.length; n++) {
      const query = typed.slice(0, n);
      let start = performance.now();
      searchPackages(choices, query, new Set(), 40);
      search.push(performance.now() - start);
      start = performance.now();
      names.filter((name) => name.includes(query));
      scan.push(performance.now() - start);
    }

  const host = document.getElementById("host")!;
  const root = createRoot(host);
  let current: ParsedPreamble = parsePreamble(preamble(1000));
  const draw = () =>
    flushSync(() =>
      root.render(
        createElement(PreambleSection, {
          id: "bench",
          preamble: current,
          presetName: null,
          macros: {},
          invoke: () => Promise.reject(new Error("no catalogue")),
          host: { apply() {}, openLayout() {}, leave() {}, undo() {}, redo() {} },
        }),
      ),
    );
  draw();
  const body = `\\begin{document}\n${"Some text of the body.\n".repeat(2000)}\\end{document}\n`;
  const update: number[] = [];
  const parseOnly: number[] = [];
  for (let i = 0; i < 60; i++) {
    const text = addPackage(current, `added${i}`);
    let start = performance.now();
    parsePreamble(text);
    parseOnly.push(performance.now() - start);
    // Read as the panel reads its root file: the whole document, on from the last reading.
    const whole = text + body;
    start = performance.now();
    current = documentPreamble(whole, current)!;
    draw();
    host.getBoundingClientRect();
    update.push(performance.now() - start);
  }
  root.unmount();
  return {
    search: { p95: p95(search), median: median(search) },
    scan: { p95: p95(scan) },
    update: { p95: p95(update), median: median(update) },
    parse: { p95: p95(parseOnly) },
    isolated: self.crossOriginIsolated,
  };
}

(window as unknown as { runPanelsBench: typeof run }).runPanelsBench = run;
