// The block model over the document the blocks benchmark generates, cut at 500 lines (its mix
// of prose and every block kind, repeated), against the blocks recorded for it. A change that
// means to alter the model rewrites the record with `npx vitest run -u`.
import { expect, it } from "vitest";
import { generate } from "../../../../../../bench/blocks_page/document";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { buildBlocks } from "./model";

it("cuts the benchmark document into the recorded blocks", async () => {
  const blocks = buildBlocks(parsedState({ doc: generate(500), extensions: latexSupport() }));
  await expect(`${blocks.map((block) => JSON.stringify(block)).join("\n")}\n`).toMatchFileSnapshot("fixtures/bench-document.blocks.jsonl");
});

// Pieces whose insertion breaks or adds constructs: unbalanced groups and environments, lines
// that start or stop blocks, other line ends and a managed region.
const pieces = [
  "{", "}", "\n", "\n\n", "%", "% note\n", " ", "\\", "$$", "\\[", "\\]", "$", "\r\n", "\u2028",
  "\\begin{itemize}\n", "\\end{itemize}\n", "\\item ", "\n\\item[x] y\n", "\\begin{figure}", "\\end{figure}",
  "\\label{a}", "\n\\caption{c}\n", "\\includegraphics{p.png}", "\\begin{verbatim}\n", "\\end{verbatim}",
  "\\newpage\n", "\n\\label{s}\n", "\\section{T}\n", "\\ifcase\\mode\n", "\\or\n", "\\fi\n", "\\else\n",
  "\\nomenclature{a}{b}\n", "\\begin{document}\n", "\\end{document}", "\\begin{tabular}{l}\n", "\\end{tabular}\n",
  "\\begin{enumerate}[label=(\\alph*)]\n", "\\end{enumerate}\n", "{\\begin{quote} q \\end{quote}}", "\n\\begin{center}\n",
  "%% BEGIN VASK TITLE\n\\maketitle\n%% END VASK TITLE\n", "\\input{ch}\n", "\\begin{comment}\n", "\\end{comment}\n",
  "\\caption[short]{long}", "\\includegraphics[w", " [x] ", "]", "\\begin {figure}", "\\end{ figure }", "\t\\label{t}\n",
];

// A small seeded generator, so the documents are the same on every run.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function mutate(text: string, next: () => number): string {
  let out = text;
  const edits = 1 + Math.floor(next() * 8);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(next() * (out.length + 1));
    const kind = next();
    if (kind < 0.6) out = out.slice(0, at) + pieces[Math.floor(next() * pieces.length)]! + out.slice(at);
    else if (kind < 0.85) out = out.slice(0, at) + out.slice(at + 1 + Math.floor(next() * 80));
    else {
      const end = Math.min(out.length, at + Math.floor(next() * 400));
      out = out.slice(0, end) + out.slice(at, end) + out.slice(end);
    }
  }
  return out;
}

function digest(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 16777619) >>> 0;
  return hash.toString(16).padStart(8, "0");
}

it("cuts mutated copies of the benchmark document into the recorded blocks", async () => {
  const next = random(26);
  const rows: string[] = [];
  for (let i = 0; i < 120; i++) {
    const doc = mutate(generate(i % 10 === 0 ? 1500 : 200 + Math.floor(next() * 200)), next);
    const blocks = buildBlocks(parsedState({ doc, extensions: latexSupport() }));
    rows.push(`${i} ${digest(doc)} ${blocks.length} blocks ${digest(JSON.stringify(blocks))}`);
  }
  await expect(`${rows.join("\n")}\n`).toMatchFileSnapshot("fixtures/bench-document-mutations.txt");
});
