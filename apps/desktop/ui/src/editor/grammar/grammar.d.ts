declare module "*.grammar" {
  import type { LRParser } from "@lezer/lr";
  export const parser: LRParser;
}

declare module "*.grammar.terms" {
  export const VerbatimEnvironment: number;
  export const VerbCommand: number;
  export const blankLine: number;
  export const mathText: number;
  export const CommandName: number;
  export const StrayDocumentEnd: number;
  export const literalDollar: number;
  export const textRun: number;
  export const stringCommand: number;
}
