// The math benchmark page: the same distinct formulas through plain KaTeX and through the
// editor's cached renderer, then the most recent ones again, which the cache holds.
import katex from "katex";
import { renderMath } from "../../apps/desktop/ui/src/editor/render/math";

// Fractions, sums, matrices and aligned equations; `n` makes each one distinct.
function formula(n: number): string {
  const a = n % 97;
  const b = (n * 7) % 31;
  switch (n % 4) {
    case 0:
      return `\\frac{x_{${a}} + \\sqrt{y^{${b}}}}{1 + \\frac{1}{z_{${n}}}}`;
    case 1:
      return `\\sum_{k=${a}}^{${n}} \\binom{${n}}{k} \\frac{x^k}{k!} = \\int_0^{${b}} e^{-t} \\, dt`;
    case 2:
      return `\\begin{pmatrix} ${a} & x_{${n}} & 0 \\\\ y^{${b}} & 1 & \\alpha \\\\ 0 & \\beta & ${n} \\end{pmatrix}`;
    default:
      return `\\begin{aligned} f(x_{${n}}) &= ${a}x^2 + ${b} \\\\ &= \\lim_{h \\to 0} \\frac{g(x + h) - g(x)}{h} \\end{aligned}`;
  }
}

const options = {
  displayMode: true,
  throwOnError: false,
  errorColor: "var(--err)",
  strict: "ignore" as const,
  trust: false,
  output: "html" as const,
};

function timed(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

async function runMathBench(count: number, hitCount: number) {
  // Untimed warm-up on formulas of their own, so both sides run compiled code.
  for (let n = 0; n < 400; n++) {
    katex.renderToString(formula(1_000_000 + n), { ...options, macros: {} });
    renderMath(formula(2_000_000 + n), true);
  }
  const rounds = 3;
  const chunk = 50;
  const ratios: number[] = [];
  let plain = 0;
  let cold = 0;
  let hitCold = 0;
  let hits = 0;
  for (let round = 0; round < rounds; round++) {
    const formulas = Array.from({ length: count }, (_, i) => formula(round * count + i));
    // Short alternating stretches, so both sides meet the same machine load (the order within
    // a stretch alternates too); the median of the stretches' ratios is not moved by a load
    // spike from another process.
    for (let from = 0; from < count; from += chunk) {
      const part = formulas.slice(from, from + chunk);
      const reference = () => {
        for (const latex of part) katex.renderToString(latex, { ...options, macros: {} });
      };
      const cached = () => {
        for (const latex of part) renderMath(latex, true);
      };
      const first = (from / chunk) % 2 === 0;
      const before = first ? timed(reference) : 0;
      const took = timed(cached);
      const after = first ? 0 : timed(reference);
      plain += before + after;
      ratios.push(took / (before + after));
      cold += took;
      if (from >= count - hitCount) hitCold += took;
    }
    // The median of five passes over the hits, so one collector pause does not decide it.
    const recent = formulas.slice(-hitCount);
    const passes = Array.from({ length: 5 }, () =>
      timed(() => {
        for (const latex of recent) renderMath(latex, true);
      }),
    ).sort((a, b) => a - b);
    hits += passes[2]!;
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  ratios.sort((a, b) => a - b);
  const median = ratios[Math.floor(ratios.length / 2)]!;
  return { formulas: count, rounds, plain, cold, median, stretches: ratios.length, hitCount, hitCold, hits, isolated: self.crossOriginIsolated };
}

(window as unknown as { runMathBench: typeof runMathBench }).runMathBench = runMathBench;
