// The destinations of a submission and the switches each one sets.
import type { SubmissionOptions } from "../bridge";

export type Preset = "arxiv" | "journal" | "custom";

export const PRESETS: Record<"arxiv" | "journal", SubmissionOptions> = {
  arxiv: { flatten: false, includeBbl: true, stripComments: true },
  journal: { flatten: false, includeBbl: true, stripComments: false },
};

// The first destination whose switches equal `options`, else custom.
export function presetOf(options: SubmissionOptions): Preset {
  for (const preset of ["arxiv", "journal"] as const) {
    const values = PRESETS[preset];
    if (
      values.flatten === options.flatten &&
      values.includeBbl === options.includeBbl &&
      values.stripComments === options.stripComments
    )
      return preset;
  }
  return "custom";
}

export const SWITCHES: { key: keyof SubmissionOptions; label: string; hint: string }[] = [
  {
    key: "includeBbl",
    label: "Include the .bbl file",
    hint: "arXiv and many journals don't run BibTeX or Biber. Build once before packaging.",
  },
  {
    key: "stripComments",
    label: "Remove comments",
    hint: "Your % notes stay out of the public source. Verbatim blocks are kept as they are.",
  },
  {
    key: "flatten",
    label: "Merge into one .tex file",
    hint: "Replaces \\input and \\include with the files' text, for journals that want a single file.",
  },
];
