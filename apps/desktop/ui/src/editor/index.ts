// The LaTeX editor: factory, host component, grammar, look and LaTeX queries.
export * from "./core";
export * from "./grammar";
export * from "./queries";
export { editorTheme, latexHighlightStyle, codeHighlightStyle, sourceHeadingMarks } from "./theme";
export { mathEnvironmentNames, algorithmKeywords } from "./marks";
export * from "./render";
