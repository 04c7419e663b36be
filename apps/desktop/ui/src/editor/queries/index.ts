export * from "./vocabulary";
export * from "./tree";
