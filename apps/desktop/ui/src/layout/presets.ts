// The seven layout presets with their options, and the normalising of option values.
import { citationChoices, DEFAULT_SETUP, effectiveSetup, type Choice } from "./citations";
import { renderAcm, renderElsevier, renderFree, renderIeee, renderLncs, type FreeClass } from "./render";
import { DEFAULT_TYPEFACE, typefaces } from "./typefaces";
import type { ChoiceOption, DocumentMeta, LayoutPreset, NumberOption, OptionValues, PresetOption, RenderContext, RenderedLayout } from "./types";

const choice = (
  id: string,
  group: PresetOption["group"],
  label: string,
  description: string,
  choices: Choice[],
  fallback: string,
): ChoiceOption => ({ kind: "choice", id, group, label, description, choices, default: fallback });

const pick = (value: string, label: string, description?: string): Choice => (description ? { value, label, description } : { value, label });

const margin = (id: string, label: string, description: string, fallback: string): NumberOption => ({
  kind: "number",
  id,
  group: "page",
  label,
  description,
  min: 10,
  max: 80,
  step: 1,
  unit: "mm",
  default: fallback,
  visibleWhen: { option: "margins", values: ["custom"] },
});

const paper = (fallback: string) =>
  choice("paper", "page", "Paper", "The paper size the PDF is laid out for.", [pick("a4", "A4"), pick("letter", "US Letter")], fallback);

function freeOptions(preset: FreeClass, sides: "one" | "two", chapters: boolean): PresetOption[] {
  const { memoir } = preset;
  const size: PresetOption = memoir
    ? choice(
        "size",
        "type",
        "Font size",
        "The size of the body text. Headings and notes scale with it.",
        ["9", "10", "11", "12", "14", "17"].map((n) => pick(n, `${n} pt`)),
        "11",
      )
    : { kind: "number", id: "size", group: "type", label: "Font size", description: "The size of the body text. Headings and notes scale with it.", min: 8, max: 20, step: 0.5, unit: "pt", default: "11" };
  return [
    paper("a4"),
    choice(
      "sides",
      "page",
      "Printing",
      "Two-sided mirrors the margins and page numbers for printing on both sides of the paper.",
      [pick("one", "One-sided", "The same margins on every page."), pick("two", "Two-sided", "Inner and outer margins swap between left and right pages.")],
      sides,
    ),
    choice(
      "margins",
      "page",
      "Margins",
      "Space between the text and the paper edge.",
      [
        pick("narrow", "Narrow", "20 mm on every side."),
        pick("normal", "Normal", memoir ? "The memoir default layout." : "Computed by KOMA-Script from the paper and font size."),
        pick("wide", "Wide", "35 mm on every side."),
        pick("custom", "Custom", "Set each margin yourself."),
      ],
      "normal",
    ),
    margin("marginTop", "Top", "Space above the text.", "25"),
    margin("marginBottom", "Bottom", "Space below the text.", "30"),
    margin("marginInner", "Inner", "Space on the binding side, which is the left edge on one-sided pages.", "25"),
    margin("marginOuter", "Outer", "Space on the outside edge, which is the right edge on one-sided pages.", "25"),
    { kind: "font", id: "font", group: "type", label: "Typeface", description: "The typeface for body text, headings and math.", default: DEFAULT_TYPEFACE },
    size,
    choice(
      "spacing",
      "type",
      "Line spacing",
      "Space between the lines of body text.",
      [pick("single", "Single"), pick("relaxed", "1.15"), pick("onehalf", "1.5"), pick("double", "Double")],
      "single",
    ),
    choice(
      "paragraphs",
      "type",
      "Paragraphs",
      "How a new paragraph starts.",
      [
        pick("indent", "Indented", "The first line moves in, with no space between paragraphs."),
        pick("spaced", "Spaced", "A blank half line between paragraphs, with no indent."),
      ],
      "indent",
    ),
    choice(
      "language",
      "type",
      "Language",
      "Sets hyphenation and the words the class prints, such as Contents and Chapter.",
      [pick("english", "English (US)"), pick("british", "English (UK)"), pick("ngerman", "German")],
      "english",
    ),
    choice(
      "numbering",
      "structure",
      "Heading numbers",
      "Which heading levels get a number. Unnumbered headings still appear in the table of contents.",
      [
        pick("none", "None"),
        ...(chapters ? [pick("chapters", "Chapters")] : []),
        pick("sections", "Down to sections"),
        pick("subsections", "Down to subsections"),
        pick("subsubsections", "Down to subsubsections"),
      ],
      preset.numbering,
    ),
    { kind: "citation", id: "citations", group: "references", label: "Citations", description: "How sources are cited in the text and listed at the end.", default: DEFAULT_SETUP },
    choice(
      "links",
      "references",
      "Links",
      "How links, cross-references and citations look in the PDF. They stay clickable in every style.",
      [
        pick("hidden", "Plain", "Links look like the surrounding text."),
        pick("blue", "Blue", "Links are dark blue and stay legible in print."),
        pick("red", "Red", "Links are dark red and stay legible in print."),
      ],
      "hidden",
    ),
  ];
}

const FIXED_FORBIDDEN = ["geometry", "titlesec", "fancyhdr", "setspace", "titling"];

function free(
  spec: FreeClass,
  rest: { name: string; description: string; details: string[]; category: LayoutPreset["category"]; sides: "one" | "two"; chapters: boolean },
): LayoutPreset {
  return {
    id: spec.id,
    name: rest.name,
    description: rest.description,
    details: rest.details,
    category: rest.category,
    className: spec.className,
    options: freeOptions(spec, rest.sides, rest.chapters),
    chapters: rest.chapters,
    forbiddenPackages: [],
    usesBiber: (values) => effectiveSetup(values.citations).tool === "biber",
    render: (values, meta, context) => renderFree(spec, values, meta, context),
  };
}

export const layouts: readonly LayoutPreset[] = [
  free(
    { id: "article", className: "scrartcl", memoir: false, numbering: "subsubsections" },
    {
      name: "Article",
      description: "A KOMA-Script article for papers, reports and notes.",
      details: [
        "Built on scrartcl from KOMA-Script",
        "Sections, with the title and abstract on the first page",
        "Any font size from 8 to 20 pt and free choice of typeface, margins and spacing",
        "Citations with natbib or biblatex",
      ],
      category: "papers",
      sides: "one",
      chapters: false,
    },
  ),
  free(
    { id: "thesis", className: "scrbook", memoir: false, numbering: "subsections" },
    {
      name: "Thesis",
      description: "A KOMA-Script book for theses, dissertations and long reports.",
      details: [
        "Built on scrbook from KOMA-Script",
        "Chapters that start on a right-hand page",
        "Title page, abstract and table of contents",
        "Any font size from 8 to 20 pt and free choice of typeface, margins and spacing",
      ],
      category: "books",
      sides: "two",
      chapters: true,
    },
  ),
  free(
    { id: "book", className: "memoir", memoir: true, numbering: "sections" },
    {
      name: "Book",
      description: "A memoir book for long-form writing with full control over the page.",
      details: [
        "Built on the memoir class",
        "Chapters, front matter and a table of contents",
        "Font sizes of 9, 10, 11, 12, 14 or 17 pt",
        "Free choice of typeface, margins and spacing",
      ],
      category: "books",
      sides: "two",
      chapters: true,
    },
  ),
  {
    id: "ieee",
    name: "IEEE",
    description: "The IEEEtran class for IEEE conferences and transactions.",
    details: [
      "Two-column IEEE conference or journal format",
      "Times typeface and margins fixed by IEEE",
      "Numbered citations with IEEEtran.bst",
      "Author blocks with name and affiliation",
    ],
    category: "journals",
    className: "IEEEtran",
    options: [
      choice(
        "format",
        "page",
        "Format",
        "Conference papers and journal articles use different title blocks, headings and spacing.",
        [pick("conference", "Conference", "For papers in IEEE conference proceedings."), pick("journal", "Journal", "For articles in IEEE transactions and journals.")],
        "conference",
      ),
      paper("letter"),
    ],
    chapters: false,
    forbiddenPackages: [...FIXED_FORBIDDEN, "natbib", "biblatex"],
    usesBiber: () => false,
    render: renderIeee,
  },
  {
    id: "acm",
    name: "ACM",
    description: "The acmart class for ACM conferences and journals.",
    details: [
      "Official ACM format for conferences, journals and manuscripts",
      "Libertine typeface and layout fixed by ACM",
      "Numbered citations with ACM-Reference-Format.bst",
      "Every affiliation needs a country",
    ],
    category: "journals",
    className: "acmart",
    options: [
      choice(
        "format",
        "page",
        "Format",
        "The ACM template for the venue you submit to.",
        [
          pick("sigconf", "Conference (sigconf)", "Two-column proceedings format for most ACM conferences."),
          pick("acmsmall", "Journal (acmsmall)", "Single-column format for ACM journals and transactions."),
          pick("manuscript", "Manuscript", "Single-column draft format for any submission."),
        ],
        "sigconf",
      ),
      choice(
        "review",
        "page",
        "Review copy",
        "Adds line numbers in the margin so reviewers can point to a line.",
        [pick("off", "Off"), pick("on", "Line numbers for review")],
        "off",
      ),
    ],
    chapters: false,
    forbiddenPackages: [...FIXED_FORBIDDEN, "cite", "biblatex"],
    usesBiber: () => false,
    render: renderAcm,
  },
  {
    id: "lncs",
    name: "Springer LNCS",
    description: "The llncs class for Springer Lecture Notes in Computer Science.",
    details: [
      "Single-column Springer proceedings format",
      "Typeface and margins fixed by Springer",
      "Numbered citations with splncs04.bst",
      "Authors grouped by institute",
    ],
    category: "journals",
    className: "llncs",
    options: [],
    chapters: false,
    forbiddenPackages: [...FIXED_FORBIDDEN, "biblatex"],
    usesBiber: () => false,
    render: renderLncs,
  },
  {
    id: "elsevier",
    name: "Elsevier",
    description: "The elsarticle class for Elsevier journals.",
    details: [
      "Preprint, review and two-column journal layouts",
      "Typeface and margins fixed by Elsevier",
      "Numbered or author and year citations",
      "Front matter with authors, affiliations and keywords",
    ],
    category: "journals",
    className: "elsarticle",
    options: [
      choice(
        "format",
        "page",
        "Format",
        "The page layout elsarticle produces.",
        [
          pick("preprint", "Preprint", "Single column, for submission and preprint servers."),
          pick("review", "Review", "Single column with double spacing, for peer review."),
          pick("5p", "Two-column (5p)", "The two-column layout of the final journal page."),
        ],
        "preprint",
      ),
      choice(
        "citations",
        "references",
        "Citations",
        "How citations look in the text, with the matching Elsevier bibliography style.",
        [
          pick("numeric", "Numbered", "Citations like [1], with elsarticle-num."),
          pick("authoryear", "Author and year", "Citations like (Knuth, 1984), with elsarticle-harv."),
        ],
        "numeric",
      ),
    ],
    chapters: false,
    forbiddenPackages: [...FIXED_FORBIDDEN, "biblatex"],
    usesBiber: () => false,
    render: renderElsevier,
  },
];

export function layoutOf(id: string): LayoutPreset | null {
  return layouts.find((layout) => layout.id === id) ?? null;
}

export function defaultValues(layout: LayoutPreset): OptionValues {
  return Object.fromEntries(layout.options.map((option) => [option.id, option.default]));
}

const NUMBER = /^\s*-?(?:\d+(?:\.\d*)?|\.\d+)\s*$/;

function normalNumber(option: NumberOption, value: string | undefined): string {
  if (value === undefined || !NUMBER.test(value)) return option.default;
  const clamped = Math.min(option.max, Math.max(option.min, Number(value)));
  const snapped = Math.min(option.max, option.min + Math.round((clamped - option.min) / option.step) * option.step);
  return String(Number(snapped.toFixed(4)));
}

const ALIASES: Readonly<Record<string, Readonly<Record<string, string>>>> = { margins: { default: "normal" } };

// One option's value as the renderer uses it.
export function effectiveOption(option: PresetOption, value: string | undefined): string {
  switch (option.kind) {
    case "number":
      return normalNumber(option, value);
    case "font":
      return typefaces.some((face) => face.value === value) ? value! : option.default;
    case "citation":
      return citationChoices().some((entry) => entry.value === value) ? value! : option.default;
    case "choice": {
      const aliased = value === undefined ? value : (Object.hasOwn(ALIASES[option.id] ?? {}, value) ? ALIASES[option.id]![value]! : value);
      return option.choices.some((entry) => entry.value === aliased) ? aliased! : option.default;
    }
  }
}

export function normalizeValues(layout: LayoutPreset, values: OptionValues): OptionValues {
  const normal: OptionValues = { ...values };
  for (const option of layout.options) normal[option.id] = effectiveOption(option, values[option.id]);
  return normal;
}

const CLASS_PRESETS: Readonly<Record<string, string>> = {
  article: "article",
  scrartcl: "article",
  amsart: "article",
  report: "thesis",
  scrreprt: "thesis",
  scrbook: "thesis",
  book: "book",
  memoir: "book",
  IEEEtran: "ieee",
  acmart: "acm",
  llncs: "lncs",
  elsarticle: "elsevier",
};

export function layoutOfClass(className: string): string | null {
  const name = className.trim();
  return Object.hasOwn(CLASS_PRESETS, name) ? CLASS_PRESETS[name]! : null;
}

export function renderLayout(layout: LayoutPreset, values: OptionValues, meta: DocumentMeta, context: RenderContext): RenderedLayout {
  return layout.render(values, meta, context);
}
