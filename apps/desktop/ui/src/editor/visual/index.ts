// Visual mode: prose with its markup hidden, chips for citations and references, and caret
// motion over what is on screen.
export * from "./types";
export * from "./ranges";
export * from "./fragments";
export * from "./model";
export * from "./decorations";
export * from "./widgets";
export * from "./motion";
export * from "./mode";
export { visualTheme, visualRenderTheme } from "./theme";
