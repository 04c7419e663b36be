// Runs the program's own preview benchmark (`vask --benchmark`) on the 300-page PDF of the
// preview benchmark and prints its figures.
// Targets: first page under 300 ms; p95 page render under 50 ms; scrolling while a search
// runs keeps its p95 frame interval within 1.5 times that of plain scrolling.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const binary = process.argv[2];
const out = fs.mkdtempSync(path.join(os.tmpdir(), "vask-preview-cli-"));
try {
  // The same document as bench/preview: text and display maths on each of 300 pages.
  const paragraph = (n) =>
    `\\section*{Part ${n}} The preview draws only the pages near the viewport, so a long document scrolls as quickly as a short one. ` +
    `Each page holds some running text and a formula, \\[ \\int_0^{${n}} x^2\\,dx = \\frac{${n}^3}{3}, \\] followed by more text that wraps over several lines ` +
    `to give the renderer a realistic amount of glyphs to place.\n\n`;
  fs.writeFileSync(
    path.join(out, "long.tex"),
    "\\documentclass{article}\n\\begin{document}\n" +
      Array.from({ length: 300 }, (_, i) => paragraph(i + 1).repeat(4) + "\\newpage\n").join("") +
      "\\end{document}\n",
  );
  execFileSync("pdflatex", ["-interaction=nonstopmode", "-halt-on-error", "long.tex"], { cwd: out, stdio: "ignore" });

  // A session bus of its own, so a running Vask doesn't take the start over; the report is
  // the program's standard output alone.
  const report = path.join(out, "report.json");
  execFileSync("dbus-run-session", ["--", "sh", "-c", '"$0" --benchmark "$1" > "$2"', binary, path.join(out, "long.pdf"), report], {
    stdio: "ignore",
    timeout: 180000,
  });
  const result = JSON.parse(fs.readFileSync(report, "utf8"));
  if (result.error) throw new Error(result.error);
  const ratio = result.scroll.p95 > 0 ? result.searchScroll.p95 / result.scroll.p95 : 0;
  console.log(`preview_cli: ${result.pages} pages opened in ${result.openMs.toFixed(0)} ms, first page ${result.firstPageMs.toFixed(0)} ms (target < 300 ms)`);
  console.log(`preview_cli: page renders median ${result.render.median.toFixed(1)} ms, p95 ${result.render.p95.toFixed(1)} ms (target p95 < 50 ms)`);
  console.log(`preview_cli: re-layout median ${result.swap.median.toFixed(1)} ms`);
  console.log(`preview_cli: scrolling p95 ${result.scroll.p95.toFixed(1)} ms, ${result.scroll.slowFrames} slow frames of ${result.scroll.count}`);
  console.log(
    `preview_cli: scrolling while searching p95 ${result.searchScroll.p95.toFixed(1)} ms, ${ratio.toFixed(2)}x plain scrolling (target <= 1.5x); ` +
      `${result.search.matches} matches, search done ${result.search.doneMs === null ? "not within the scroll" : `after ${result.search.doneMs.toFixed(0)} ms`}`,
  );
} finally {
  fs.rmSync(out, { recursive: true, force: true });
}
