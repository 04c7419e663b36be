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
