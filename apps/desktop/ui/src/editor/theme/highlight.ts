// Highlight styles: one for LaTeX trees, one for the code nested into listing bodies.
import { HighlightStyle, languageDataProp } from "@codemirror/language";
import type { Highlighter } from "@lezer/highlight";
import { tags as t } from "@lezer/highlight";
import type { NodeType } from "@lezer/common";
import { latexLanguage, mathTag } from "../grammar/language";

// The math rule comes first so that a node's own tag wins inside math.
export const latexHighlightStyle = HighlightStyle.define(
  [
    { tag: mathTag, color: "var(--accent)" },
    {
      tag: [t.tagName, t.keyword, t.brace, t.operator, t.processingInstruction],
      color: "var(--mute)",
    },
    { tag: t.className, color: "var(--ink)", fontWeight: "500" },
    { tag: t.lineComment, color: "var(--mute)", fontStyle: "italic" },
    { tag: t.monospace, color: "var(--ink)" },
    { tag: t.invalid, color: "var(--err)" },
  ],
  { scope: latexLanguage },
);

export const codeHighlightStyle = HighlightStyle.define([
  {
    tag: [
      t.keyword,
      t.controlKeyword,
      t.operatorKeyword,
      t.definitionKeyword,
      t.moduleKeyword,
      t.modifier,
      t.self,
      t.bool,
      t.null,
      t.atom,
    ],
    color: "var(--code-keyword)",
  },
  {
    tag: [t.string, t.special(t.string), t.regexp, t.character, t.attributeValue],
    color: "var(--code-string)",
  },
  { tag: [t.number, t.integer, t.float, t.unit, t.escape], color: "var(--code-number)" },
  {
    tag: [
      t.function(t.variableName),
      t.function(t.propertyName),
      t.function(t.definition(t.variableName)),
      t.macroName,
    ],
    color: "var(--code-function)",
  },
  {
    tag: [t.typeName, t.className, t.namespace, t.tagName, t.standard(t.typeName)],
    color: "var(--code-type)",
  },
  { tag: [t.attributeName, t.propertyName, t.labelName], color: "var(--ink)" },
  {
    tag: [t.comment, t.lineComment, t.blockComment, t.docComment, t.meta],
    color: "var(--code-comment)",
    fontStyle: "italic",
  },
  { tag: [t.operator, t.punctuation, t.bracket, t.separator], color: "var(--mute)" },
  { tag: t.invalid, color: "var(--err)" },
]);

// Applies the code style to every tree that is not LaTeX; its CSS is mounted on its own.
export const codeHighlighter: Highlighter = {
  style: (tags) => codeHighlightStyle.style(tags),
  scope: (type: NodeType) => type.prop(languageDataProp) !== latexLanguage.data,
};
