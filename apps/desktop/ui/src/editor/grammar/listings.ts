// The code-listing languages the editor offers, how a language name written in a document is
// resolved, and the \lstdefinelanguage text for languages the listings package lacks.
import { LanguageDescription } from "@codemirror/language";
import { languages } from "@codemirror/language-data";

export interface ListingLanguage {
  id: string;
  label: string;
  editor: string | null;
  define: string | null;
}

export const scriptKeywords = [
  "async", "await", "break", "case", "catch", "class", "const", "continue", "default", "delete",
  "do", "else", "export", "extends", "false", "finally", "for", "from", "function", "if",
  "import", "in", "instanceof", "let", "new", "null", "of", "return", "static", "super",
  "switch", "this", "throw", "true", "try", "typeof", "undefined", "var", "void", "while",
  "yield",
];

export const commonListingSettings = [
  "sensitive=true,",
  "morecomment=[l]{//},",
  "morecomment=[s]{/*}{*/},",
  'morestring=[b]",',
];

const scriptSettings = [...commonListingSettings, "morestring=[b]',", "morestring=[b]`"];

function definition(id: string, keywords: string[], settings: string[]): string {
  const lines = [`  morekeywords={${keywords.join(",")}},`, ...settings.map((line) => `  ${line}`)];
  return `\\lstdefinelanguage{${id}}{\n${lines.join("\n")}\n}`;
}

const words = (text: string) => text.split(" ");

const definitions: Record<string, string> = {
  JavaScript: definition("JavaScript", scriptKeywords, scriptSettings),
  TypeScript: definition(
    "TypeScript",
    [
      ...scriptKeywords,
      ...words(
        "abstract any as boolean declare enum implements interface keyof namespace never number " +
          "private protected public readonly string type unknown",
      ),
    ],
    scriptSettings,
  ),
  Rust: definition(
    "Rust",
    words(
      "as async await break const continue crate dyn else enum extern false fn for if impl in " +
        "let loop match mod move mut pub ref return self Self static struct super trait true " +
        "type unsafe use where while",
    ),
    commonListingSettings,
  ),
  Go: definition(
    "Go",
    words(
      "break case chan const continue default defer else fallthrough false for func go goto if " +
        "import interface map nil package range return select struct switch true type var",
    ),
    [...commonListingSettings, "morestring=[b]`"],
  ),
  Kotlin: definition(
    "Kotlin",
    words(
      "as break class continue do else false for fun if import in interface is null object " +
        "package return super this throw true try typealias val var when while data enum " +
        "override private public sealed suspend",
    ),
    commonListingSettings,
  ),
  Julia: definition(
    "Julia",
    words(
      "abstract begin break catch const continue do else elseif end export false finally for " +
        "function global if import let local macro module mutable nothing quote return struct " +
        "true try using while",
    ),
    ["sensitive=true,", "morecomment=[l]{\\#},", "morecomment=[s]{\\#=}{=\\#},", 'morestring=[b]",'],
  ),
  CSS: definition("CSS", words("important inherit initial none auto"), [
    "sensitive=false,",
    "morecomment=[s]{/*}{*/},",
    'morestring=[b]",',
    "morestring=[b]',",
  ]),
  JSON: definition("JSON", words("true false null"), ["sensitive=true,", 'morestring=[b]",']),
  YAML: definition("YAML", words("true false null yes no"), [
    "sensitive=false,",
    "morecomment=[l]{\\#},",
    'morestring=[b]",',
    "morestring=[b]',",
  ]),
};

const table: [id: string, label: string, editor: string][] = [
  ["Python", "Python", "Python"],
  ["C", "C", "C"],
  ["C++", "C++", "C++"],
  ["Java", "Java", "Java"],
  ["JavaScript", "JavaScript", "JavaScript"],
  ["TypeScript", "TypeScript", "TypeScript"],
  ["Rust", "Rust", "Rust"],
  ["Go", "Go", "Go"],
  ["Kotlin", "Kotlin", "Kotlin"],
  ["bash", "Shell", "Shell"],
  ["SQL", "SQL", "SQL"],
  ["R", "R", "R"],
  ["Matlab", "MATLAB", "Octave"],
  ["Julia", "Julia", "Julia"],
  ["Haskell", "Haskell", "Haskell"],
  ["Ruby", "Ruby", "Ruby"],
  ["PHP", "PHP", "PHP"],
  ["Scala", "Scala", "Scala"],
  ["HTML", "HTML", "HTML"],
  ["XML", "XML", "XML"],
  ["CSS", "CSS", "CSS"],
  ["JSON", "JSON", "JSON"],
  ["YAML", "YAML", "YAML"],
  ["[LaTeX]TeX", "LaTeX", "LaTeX"],
];

export const listingLanguages: readonly ListingLanguage[] = table.map(([id, label, editor]) => ({
  id,
  label,
  editor,
  define: definitions[id] ?? null,
}));

// The entry menus show before the table.
export const plainTextListing: ListingLanguage = {
  id: "",
  label: "Plain text",
  editor: null,
  define: null,
};

export const listingAliases: Readonly<Record<string, string>> = {
  "c++": "C++",
  cpp: "C++",
  sh: "bash",
  shell: "bash",
  zsh: "bash",
  js: "JavaScript",
  ts: "TypeScript",
  latex: "[LaTeX]TeX",
  tex: "[LaTeX]TeX",
  octave: "Matlab",
  matlab: "Matlab",
  golang: "Go",
  yml: "YAML",
  rs: "Rust",
  py: "Python",
  python3: "Python",
};

const byLowerId = new Map(listingLanguages.map((entry) => [entry.id.toLowerCase(), entry]));

function lookUp(lower: string): ListingLanguage | undefined {
  const direct = byLowerId.get(lower);
  if (direct) return direct;
  const alias = listingAliases[lower];
  return alias === undefined ? undefined : byLowerId.get(alias.toLowerCase());
}

function withoutBraces(name: string): string {
  const trimmed = name.trim();
  const inner = /^\{(.*)\}$/s.exec(trimmed);
  return (inner ? inner[1]! : trimmed).trim();
}

function withoutDialect(name: string): string {
  return name.replace(/^\[[^\]]*\]/, "");
}

export function findListingLanguage(name: string | null | undefined): ListingLanguage | undefined {
  if (!name) return undefined;
  const bare = withoutBraces(name);
  if (!bare) return undefined;
  return lookUp(bare.toLowerCase()) ?? lookUp(withoutDialect(bare).toLowerCase());
}

export function editorLanguageFor(
  name: string | null | undefined,
  descriptions: readonly LanguageDescription[] = languages,
): LanguageDescription | undefined {
  if (!name) return undefined;
  const entry = findListingLanguage(name);
  if (entry) {
    if (!entry.editor) return undefined;
    return LanguageDescription.matchLanguageName(descriptions, entry.editor, false) ?? undefined;
  }
  const bare = withoutDialect(withoutBraces(name)).trim();
  if (!bare) return undefined;
  return LanguageDescription.matchLanguageName(descriptions, bare, false) ?? undefined;
}

export function listingLabel(name: string | null | undefined): string {
  if (!name || !withoutBraces(name)) return plainTextListing.label;
  return findListingLanguage(name)?.label ?? withoutBraces(name);
}

// The preamble setup a listing in this language needs, when the listings package lacks it.
export function listingSetup(name: string): { present: string; text: string } | null {
  const entry = findListingLanguage(name);
  if (!entry?.define) return null;
  return { present: `\\lstdefinelanguage{${entry.id}}`, text: entry.define };
}
