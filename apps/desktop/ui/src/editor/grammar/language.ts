// The LaTeX editor language: the grammar with its highlight tags, folding, comment and bracket
// data, and where a listing's code sits.
import { LRLanguage, LanguageSupport, foldNodeProp, foldInside } from "@codemirror/language";
import type { SyntaxNodeRef } from "@lezer/common";
import { styleTags, tags } from "@lezer/highlight";
import { parser as generated } from "./latex.grammar";
import { parseListingHead } from "./listingHead";
import { environmentBegin, environmentEnd } from "./nodes";
import { verbatimTracker, type ProjectVerbatim } from "./tokens";

// Everything inside math carries this tag unless a node has its own.
export const mathTag = tags.special(tags.string);

// Longest verbatim head worth reading; listing heads are one line.
const headLimit = 2000;

export interface ListingBody {
  from: number;
  to: number;
  language: string | null;
}

// The code between a listing's head line and its \end, with the language its head names.
export function listingBody(
  node: SyntaxNodeRef,
  read: (from: number, to: number) => string,
): ListingBody | null {
  if (node.name !== "VerbatimEnvironment") return null;
  const head = read(node.from, Math.min(node.to, node.from + headLimit));
  const parsed = parseListingHead(head, node.from);
  if (!parsed) return null;
  const text = read(parsed.headEnd, node.to);
  const newline = text.indexOf("\n");
  if (newline < 0) return null;
  const from = parsed.headEnd + newline + 1;
  const endAt = text.lastIndexOf(`\\end{${parsed.env}}`);
  const to = endAt < 0 ? node.to : parsed.headEnd + endAt;
  if (to <= from) return null;
  return { from, to, language: parsed.language };
}

// Listing bodies stay single tokens here. The highlighter parses the visible ones in their
// own language: a nested parse inside this tree was redone over much of a long document on
// every keystroke.
export const latexParser = generated.configure({
  // An edit re-reads the flat node buffers it touches, and the document environment holds
  // nearly the whole file; small buffers keep that re-read to a few lines per keystroke.
  bufferLength: 64,
  props: [
    styleTags({
      "InlineMath/... DisplayMath/...": mathTag,
      CommandName: tags.tagName,
      "BeginCommand EndCommand": tags.keyword,
      // The name is a Text node inside EnvName, so the tag has to reach the children.
      "EnvName/...": tags.className,
      "{ }": tags.brace,
      Special: tags.operator,
      Comment: tags.lineComment,
      "VerbatimEnvironment VerbCommand": tags.monospace,
      "MathShift DisplayShift MathOpen MathClose": tags.processingInstruction,
    }),
    foldNodeProp.add({
      Environment(node) {
        const begin = environmentBegin(node);
        const end = environmentEnd(node);
        if (!begin || !end || end.from < begin.to) return null;
        return { from: begin.to, to: end.from };
      },
      Group: foldInside,
    }),
  ],
});

export const latexLanguage = LRLanguage.define({
  name: "latex",
  parser: latexParser,
  languageData: {
    commentTokens: { line: "%" },
    closeBrackets: { brackets: ["{", "["] },
  },
});

// One language per set of definitions from other files, so that a file whose set is unchanged
// keeps its language, and its tree, when the project's definitions change elsewhere. Sets met
// while a definition is being typed are dropped now and then.
const defaultSupport = new LanguageSupport(latexLanguage);
const projectSupports = new Map<string, LanguageSupport>();
const keptSupports = 32;

/**
 * The LaTeX language; given what other files of the project define, a file's parse starts
 * with their short verbatim characters and verbatim environments known.
 */
export function latexSupport(project: ProjectVerbatim | null = null): LanguageSupport {
  if (project === null || (project.shortVerbs === "" && project.environments.length === 0)) return defaultSupport;
  const key = `${project.shortVerbs}\u0000${[...project.environments].sort().join("\u0000")}`;
  let support = projectSupports.get(key);
  if (!support) {
    if (projectSupports.size >= keptSupports) projectSupports.clear();
    support = new LanguageSupport(latexLanguage.configure({ contextTracker: verbatimTracker(project) }));
    projectSupports.set(key, support);
  }
  return support;
}
