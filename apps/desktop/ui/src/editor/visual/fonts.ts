// The formula fonts nearly every formula draws with (letters, digits and operators, and the
// big operators of displayed equations), asked for once, when the page is next idle after the
// rendered layers are set up. Their faces are declared to block: the first formulas drawn
// would otherwise stay invisible until the files arrive, and be laid out again then.
export const formulaFonts = ["1em KaTeX_Main", "italic 1em KaTeX_Math", "1em KaTeX_Size1", "1em KaTeX_Size2"];

let asked = false;

type Idle = (run: () => void) => void;
const whenIdle: Idle = (run) => {
  if (typeof requestIdleCallback === "function") requestIdleCallback(run, { timeout: 500 });
  else setTimeout(run, 50);
};

export function preloadFormulaFonts(fonts: Pick<FontFaceSet, "load"> | undefined = globalThis.document?.fonts, later: Idle = whenIdle): void {
  if (asked || !fonts || typeof fonts.load !== "function") return;
  asked = true;
  later(() => {
    for (const font of formulaFonts) fonts.load(font).catch(() => undefined);
  });
}
