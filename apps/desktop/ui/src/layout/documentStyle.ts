// The citation style a document uses: its preset's choice when a preset lays it out, else what
// its preamble or its class asks for.
import { detectCitationStyle, styleOf, styleOfSetup, type ReferenceStyle } from "./citations";
import { layoutOf, normalizeValues, defaultValues } from "./presets";
import { bodyStart, commandUses, maskComments } from "./tex";
import { readPreset } from "./writer";

const FIXED_STYLES: Readonly<Record<string, (options: Record<string, string>) => string>> = {
  ieee: () => "ieee",
  acm: () => "acm",
  lncs: () => "numeric",
  elsevier: (options) => (options.citations === "authoryear" ? "authoryear" : "numeric"),
};

export function documentCitationStyle(source: string): ReferenceStyle {
  const preset = readPreset(source);
  if (preset) {
    const layout = layoutOf(preset.id)!;
    const values = normalizeValues(layout, { ...defaultValues(layout), ...preset.options });
    if (layout.options.some((option) => option.kind === "citation")) return styleOfSetup(values.citations!);
    const fixed = FIXED_STYLES[layout.id];
    if (fixed) return styleOf(fixed(values))!;
  }
  const detected = detectCitationStyle(source);
  if (detected) return styleOf(detected)!;
  const code = maskComments(source);
  const begin = bodyStart(code);
  const documentClass = commandUses(source, code, "documentclass", 0, begin < 0 ? code.length : begin)[0];
  const name = documentClass?.argument.trim();
  const options = documentClass ? /\[([^\]]*)\]/.exec(code.slice(documentClass.start, documentClass.argumentStart))?.[1] ?? "" : "";
  if (name === "IEEEtran") return styleOf("ieee")!;
  if (name === "acmart") return styleOf("acm")!;
  if (name === "elsarticle" && /\bauthoryear\b/.test(options)) return styleOf("authoryear")!;
  return styleOf("numeric")!;
}
