// Warnings about what won't build under a chosen preset, before the layout is applied.
import { readBlocks, withoutBlocks } from "./blocks";
import { bibtexAlternative, citationStyleLabel, effectiveSetup, setupOf, styleOf } from "./citations";
import { layoutOf, normalizeValues, defaultValues } from "./presets";
import { bodyStart, loadedPackages, maskComments } from "./tex";
import type { DocumentMeta, LayoutPreset, OptionValues } from "./types";

export interface LayoutWarning {
  severity: "warning" | "info";
  message: string;
  option?: string;
}

const CLASS_COMMANDS: readonly [string, string][] = [
  ["IEEEPARstart", "ieee"],
  ["IEEEauthorblockN", "ieee"],
  ["IEEEauthorblockA", "ieee"],
  ["IEEEmembership", "ieee"],
  ["acmConference", "acm"],
  ["acmYear", "acm"],
  ["ccsdesc", "acm"],
  ["setcopyright", "acm"],
  ["institute", "lncs"],
  ["inst", "lncs"],
  ["ead", "elsevier"],
  ["tnoteref", "elsevier"],
  ["journal", "elsevier"],
];

const BLOCK_WORDS = { PREAMBLE: "preamble", TITLE: "title block", BIBLIOGRAPHY: "bibliography commands" } as const;

const uses = (code: string, name: string) => new RegExp(`\\\\${name}(?![A-Za-z@])`).test(code);

export function checkLayout(
  source: string,
  layout: LayoutPreset,
  values: OptionValues,
  environment: { biber: boolean; bibFiles: readonly string[] },
  meta: DocumentMeta | null,
): LayoutWarning[] {
  const warnings: LayoutWarning[] = [];
  const push = (warning: LayoutWarning) => {
    if (!warnings.some((other) => other.message === warning.message)) warnings.push(warning);
  };
  const rest = withoutBlocks(source);
  const code = maskComments(rest);
  const begin = bodyStart(code);
  const preamble = begin < 0 ? rest : rest.slice(0, begin);
  const preambleCode = begin < 0 ? code : code.slice(0, begin);
  const bodyCode = begin < 0 ? "" : code.slice(begin);
  const normal = normalizeValues(layout, { ...defaultValues(layout), ...values });

  if (!layout.chapters && uses(bodyCode, "chapter"))
    push({ severity: "warning", message: `${layout.name} has no chapters, so the \\chapter commands in this document won't build.` });

  const packages = new Set(loadedPackages(preamble, preambleCode));
  for (const name of layout.forbiddenPackages)
    if (packages.has(name)) push({ severity: "warning", message: `${layout.className} doesn't work with the ${name} package. Remove it from your preamble.` });

  if (!environment.biber && layout.usesBiber(normal)) {
    const setup = effectiveSetup(normal.citations);
    const style = styleOf(setup.family);
    const alternative = bibtexAlternative(setup.value);
    const other = alternative ? setupOf(alternative) : null;
    const advice = !other
      ? "Pick a BibTeX citation style"
      : other.family === setup.family
        ? "Switch to its BibTeX version"
        : `Switch to ${citationStyleLabel(styleOf(other.family)!)} with BibTeX`;
    push({
      severity: "warning",
      option: "citations",
      message: `${style ? citationStyleLabel(style) : "This citation style"} needs Biber, which isn't working on this computer. ${advice}, or reinstall Biber.`,
    });
  }

  for (const part of [bodyCode, preambleCode])
    for (const [command, owner] of CLASS_COMMANDS)
      if (owner !== layout.id && uses(part, command))
        push({ severity: "warning", message: `\\${command} only exists in ${layoutOf(owner)!.className}.` });

  for (const block of Object.values(readBlocks(source)))
    if (block.edited)
      push({ severity: "info", message: `Your edits to the managed ${BLOCK_WORDS[block.name]} will be replaced. The title, abstract and keywords are kept.` });

  if (layout.id === "acm" && meta?.authors.some((author) => author.affiliation.trim() !== "" && !author.country?.trim()))
    push({ severity: "warning", message: "ACM needs a country for every affiliation. Add one to each author." });

  if (environment.bibFiles.length === 0 && /\\cite[A-Za-z]*\*?(?:\[[^\]]*\])*\{/.test(bodyCode))
    push({ severity: "info", message: "The document cites sources, but the project has no .bib file, so no bibliography is added." });
  return warnings;
}

