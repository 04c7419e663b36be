// The LaTeX editor language: the grammar with its highlight tags, folding, comment and bracket
// data, and listing bodies parsed in their own language.
import {
  LRLanguage,
  LanguageSupport,
  ParseContext,
  foldNodeProp,
  foldInside,
} from "@codemirror/language";
import { parseMixed, type SyntaxNodeRef, type Input } from "@lezer/common";
import { styleTags, tags } from "@lezer/highlight";
import { parser as generated } from "./latex.grammar";
import { parseListingHead } from "./listingHead";
import { environmentBegin, environmentEnd } from "./nodes";
import { editorLanguageFor } from "./listings";

// Everything inside math carries this tag unless a node has its own.
export const mathTag = tags.special(tags.string);

// Longest verbatim head worth reading; listing heads are one line.
const headLimit = 2000;

function listingBody(node: SyntaxNodeRef, input: Input) {
  const head = input.read(node.from, Math.min(node.to, node.from + headLimit));
  const parsed = parseListingHead(head, node.from);
  if (!parsed) return null;
  const text = input.read(parsed.headEnd, node.to);
  const newline = text.indexOf("\n");
  if (newline < 0) return null;
  const from = parsed.headEnd + newline + 1;
  const endAt = text.lastIndexOf(`\\end{${parsed.env}}`);
  const to = endAt < 0 ? node.to : parsed.headEnd + endAt;
  if (to <= from) return null;
  return { from, to, language: parsed.language };
}

const nestListings = parseMixed((node, input) => {
  if (node.name !== "VerbatimEnvironment") return null;
  const body = listingBody(node, input);
  if (!body) return null;
  const description = editorLanguageFor(body.language);
  if (!description) return null;
  const overlay = [{ from: body.from, to: body.to }];
  if (description.support) return { parser: description.support.language.parser, overlay };
  return { parser: ParseContext.getSkippingParser(description.load()), overlay };
});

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
  wrap: nestListings,
});

export const latexLanguage = LRLanguage.define({
  name: "latex",
  parser: latexParser,
  languageData: {
    commentTokens: { line: "%" },
    closeBrackets: { brackets: ["{", "["] },
  },
});

export function latexSupport(): LanguageSupport {
  return new LanguageSupport(latexLanguage);
}
