// The card model of the front end: records, placement, words and citations.
export * from "./records";
export * from "./placement";
export * from "./words";
export * from "./citation";
