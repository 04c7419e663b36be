// The one math renderer of the editor: KaTeX to HTML, cached by style, macro map and LaTeX.
// It never throws: KaTeX draws parse errors itself, and anything else it trips over (nesting
// too deep, internal faults) shows the source as text in the error colour.
import katex from "katex";
import "katex/dist/katex.min.css";

export const mathCacheLimit = 600;

// Insertion order is eviction order; a hit does not refresh an entry.
const cache = new Map<string, string>();

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

export function mathCacheKey(latex: string, display: boolean, macrosKey: string): string {
  return `${display ? "d" : "i"}|${macrosKey}|${latex}`;
}

export function renderMath(
  latex: string,
  display: boolean,
  macros: Readonly<Record<string, string>> = {},
  macrosKey = "",
): string {
  const key = mathCacheKey(latex, display, macrosKey);
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  let html: string;
  try {
    html = katex.renderToString(latex, {
      displayMode: display,
      throwOnError: false,
      errorColor: "var(--err)",
      macros: { ...macros },
      strict: "ignore",
      trust: false,
      output: "html",
    });
  } catch {
    html = `<span class="cm-math-error" style="color: var(--err)">${escapeHtml(latex)}</span>`;
  }
  if (cache.size >= mathCacheLimit) cache.delete(cache.keys().next().value!);
  cache.set(key, html);
  return html;
}

// For tests: whether a formula is cached, without touching the cache.
export function isMathCached(latex: string, display: boolean, macrosKey = ""): boolean {
  return cache.has(mathCacheKey(latex, display, macrosKey));
}
