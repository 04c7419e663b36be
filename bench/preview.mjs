// Measures the PDF preview in the real webview (WebKitGTK's MiniBrowser under WebKitWebDriver):
// a 300-page pdflatex PDF is opened in the viewer and scrolled through page by page.
// Targets: first page under 300 ms; p95 page render under 50 ms.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { modules, runPageBench } from "./page_bench.mjs";

await runPageBench({
  page: "preview_page",
  vite: { resolve: { alias: [{ find: /^(pdfjs-dist)(.*)$/, replacement: path.join(modules, "pdfjs-dist") + "$2" }] } },
  // 300 pages of text and display maths, built once with pdflatex.
  prepare: (out) => {
    const tex = path.join(out, "long.tex");
    const paragraph = (n) =>
      `\\section*{Part ${n}} The preview draws only the pages near the viewport, so a long document scrolls as quickly as a short one. ` +
      `Each page holds some running text and a formula, \\[ \\int_0^{${n}} x^2\\,dx = \\frac{${n}^3}{3}, \\] followed by more text that wraps over several lines ` +
      `to give the renderer a realistic amount of glyphs to place.\n\n`;
    fs.writeFileSync(
      tex,
      "\\documentclass{article}\n\\begin{document}\n" +
        Array.from({ length: 300 }, (_, i) => paragraph(i + 1).repeat(4) + "\\newpage\n").join("") +
        "\\end{document}\n",
    );
    execFileSync("pdflatex", ["-interaction=nonstopmode", "-halt-on-error", "long.tex"], { cwd: out, stdio: "ignore" });
  },
  run: async (client, base) => {
    await client.waitFor("return typeof window.runPreviewBench === 'function';");
    const result = await client.execute("return await window.runPreviewBench(arguments[0]);", `${base}/long.pdf`);
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    const { pages, worker, warm, firstPage, swap, rendered, median, p95, slowFrames, missed } = result.value;
    console.log(`preview: the pdf.js worker is ready ${worker.toFixed(0)} ms after the viewer's module loaded, warmed up after ${warm.toFixed(0)} ms`);
    console.log(`preview: ${pages} pages, first page ${firstPage.toFixed(0)} ms (target < 300 ms)`);
    console.log(`preview: ${rendered} page renders, median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms (target p95 < 50 ms)`);
    console.log(`preview: an unchanged rebuild of all ${pages} pages replaces the view in ${swap.toFixed(0)} ms`);
    console.log(`preview: ${slowFrames} frames over 50 ms while scrolling${missed ? `, ${missed} pages not drawn within 5 s` : ""}`);
  },
});
