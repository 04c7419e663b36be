// The spell-checking benchmark page: a 5,000-line document's prose words checked in the spell
// worker, timed from the request to the answer, while keystrokes go on in the editor.
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { latexSupport } from "../../apps/desktop/ui/src/editor/grammar/language";
import { createSpellWorkerClient, proseWords, spellChecking } from "../../apps/desktop/ui/src/editor/spelling";

const stems = (
  "measure repeat settle cite argue persuade explain remain review propose consider observe " +
  "report describe compare estimate derive model sample select collect analyse improve extend " +
  "present suggest assume define compute predict test support reject confirm publish develop " +
  "design build train apply record reduce increase vary limit relate connect follow produce"
).split(" ");
const endings = ["", "s", "d", "r", "ment", "ments", "ing", "able", "ably", "ful", "less", "ness"];
const syllables = "ka lo mi ne ru sa te vo pi da ge ho".split(" ");

// Prose over a vocabulary of a few thousand words, real forms and made-up ones, with the
// citations and math a paper has.
function generate(lines: number): string {
  let seed = 7;
  const random = (n: number) => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return (seed >>> 8) % n;
  };
  const word = () => {
    if (random(4) === 0) return Array.from({ length: 2 + random(3) }, () => syllables[random(syllables.length)]).join("");
    return stems[random(stems.length)]! + endings[random(endings.length)]!;
  };
  const out = ["\\documentclass{article}", "\\begin{document}"];
  for (let n = 0; out.length < lines - 1; n++) {
    if (n % 6 === 5) {
      out.push("");
      continue;
    }
    const words = Array.from({ length: 12 }, word).join(" ");
    out.push(`The ${words}, citing \\cite{key${n}} and $a_{${n}}^2 + b^2$ in the ${word()} text.`);
  }
  out.push("\\end{document}");
  return out.join("\n");
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function run(lines: number) {
  const doc = generate(lines);
  const client = createSpellWorkerClient("en-US", []);
  const service = { check: client.check, suggest: client.suggest, add: client.add };
  const view = new EditorView({
    parent: document.getElementById("host")!,
    state: EditorState.create({
      doc,
      extensions: [
        latexSupport(),
        spellChecking(() => service),
        EditorView.theme({ "&": { height: "900px" }, ".cm-scroller": { overflow: "auto" } }),
      ],
    }),
  });
  const tree = ensureSyntaxTree(view.state, view.state.doc.length, 10000)!;

  // The worker's start: the dictionary is built once per project and language.
  let started = performance.now();
  await client.check(["warm"]);
  const init = performance.now() - started;

  started = performance.now();
  const words = [...new Set(proseWords(view.state, 0, view.state.doc.length, tree).map((w) => w.text))];
  const collect = performance.now() - started;

  view.dispatch({ selection: { anchor: view.state.doc.line(Math.floor(lines / 2)).to } });
  const typeOnce = () => {
    const t = performance.now();
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: "x" }, selection: { anchor: at + 1 }, userEvent: "input.type" });
    view.coordsAtPos(view.state.selection.main.head);
    return performance.now() - t;
  };

  // Keystrokes with the worker idle, for comparison.
  const idle: number[] = [];
  while (idle.length < 20) {
    idle.push(typeOnce());
    await frame();
  }

  // Check the whole document while typing at the caret; each keystroke is timed with its
  // layout pass, so a blocked main thread shows up as a slow keystroke.
  let done = false;
  started = performance.now();
  const checking = client.check(words).then((wrong) => {
    done = true;
    return { wrong: wrong.size, ms: performance.now() - started };
  });
  const keys: number[] = [];
  while (!done || keys.length < 20) {
    keys.push(typeOnce());
    await frame();
  }
  const check = await checking;
  keys.sort((a, b) => a - b);
  idle.sort((a, b) => a - b);
  view.destroy();
  client.dispose();
  return {
    lines,
    words: words.length,
    wrong: check.wrong,
    init,
    collect,
    check: check.ms,
    keystrokes: keys.length,
    p95: keys[Math.min(keys.length - 1, Math.floor(keys.length * 0.95))]!,
    max: keys[keys.length - 1]!,
    idleP95: idle[Math.floor(idle.length * 0.95)]!,
  };
}

declare global {
  interface Window {
    runSpellBench(lines: number): Promise<{ ok: boolean; value?: unknown; error?: string }>;
  }
}

window.runSpellBench = async (lines) => {
  try {
    return { ok: true, value: await run(lines) };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
};
