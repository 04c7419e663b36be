export { JsonRpcConnection, LanguageServerError, CONNECTION_CLOSED } from "./connection";
export type { MessageChannel, RequestHandler, NotificationHandler } from "./connection";
export { LanguageServerClient, texlabSettings } from "./client";
export type { Definition } from "./client";
export { completionItems, contextKind, typedWord } from "./completion";
export type { CompletionItem, CompletionKind, LspPosition, LspRange } from "./completion";
export { fileUri, rootUri, projectPathOf, normalizeFolder } from "./uri";
export { languageServerFeature, languageServerFeatureName, syncDelayMs, shutdownGraceMs } from "./sessionFeature";
export type { LanguageServerFeature, LanguageServerStarter } from "./sessionFeature";
