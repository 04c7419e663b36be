// A macro's definition drawn by KaTeX, for the document panel: kept apart from the preamble's
// parser so that reading a preamble doesn't bring KaTeX in.
import katex from "katex";
import { argumentLetters, type MacroEdit } from "./preamble";

const previewCache = new Map<string, string | null>();
// One serialisation per macro map, not one per preview drawn with it.
const macroKeys = new WeakMap<Record<string, string>, string>();
function macrosKey(macros: Record<string, string>): string {
  let key = macroKeys.get(macros);
  if (key === undefined) macroKeys.set(macros, (key = JSON.stringify(macros)));
  return key;
}

export function macroPreview(macro: MacroEdit, macros: Record<string, string>): string | null {
  const latex =
    macro.kind === "DeclareMathOperator"
      ? `\\operatorname${macro.star ? "*" : ""}{${macro.definition}}`
      : macro.definition.replace(/#([1-9])/g, (whole, digit: string) =>
          Number(digit) <= macro.args ? argumentLetters[Number(digit) - 1]! : whole,
        );
  if (!latex.trim()) return null;
  const key = `${macrosKey(macros)}|${latex}`;
  if (previewCache.has(key)) return previewCache.get(key)!;
  let html: string | null;
  try {
    html = katex.renderToString(latex, {
      displayMode: false,
      throwOnError: true,
      macros: { ...macros },
      strict: "ignore",
      trust: false,
      output: "html",
    });
  } catch {
    html = null;
  }
  if (previewCache.size >= 400) previewCache.delete(previewCache.keys().next().value!);
  previewCache.set(key, html);
  return html;
}
