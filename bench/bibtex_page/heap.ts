// Retained heap of a parse result, ours against the published parser, under node --expose-gc.
import bibtexParse from "@orcid/bibtex-parse-js";
import { parseBibtex } from "../../apps/desktop/ui/src/editor/bibliography/bibtex";
import { generateBib } from "./generate";

const gc = (globalThis as unknown as { gc: () => void }).gc;

function retained(parse: () => unknown): number {
  gc();
  gc();
  const before = process.memoryUsage().heapUsed;
  const kept = parse();
  gc();
  gc();
  const after = process.memoryUsage().heapUsed;
  if (!kept) throw new Error("nothing parsed");
  return after - before;
}

const text = generateBib(10000, false);
parseBibtex(text);
bibtexParse.toJSON(text);
const ours = retained(() => parseBibtex(text));
const reference = retained(() => bibtexParse.toJSON(text));
console.log(
  `bibtex: retained heap of 10,000 parsed entries: parseBibtex ${(ours / 1048576).toFixed(2)} MiB, ` +
    `reference parser ${(reference / 1048576).toFixed(2)} MiB = ${(ours / reference).toFixed(2)}x (target <= 1.2x)`,
);
