// Rendering of LaTeX in the rendered modes: the command vocabulary, characters, units and
// acronyms, the one math renderer and its widget, review marks, and the popovers.
export * from "./vocabulary";
export * from "./style";
export * from "./characters";
export * from "./siunitx";
export * from "./acronyms";
export * from "./math";
export * from "./mathWidget";
export * from "./live";
export * from "./review";
export type { RenderContext } from "./context";
export * from "./popovers";
