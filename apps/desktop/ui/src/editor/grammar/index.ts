export { latexLanguage, latexSupport, latexParser, mathTag } from "./language";
export {
  listingLanguages,
  listingAliases,
  plainTextListing,
  findListingLanguage,
  editorLanguageFor,
  listingLabel,
  listingSetup,
  type ListingLanguage,
} from "./listings";
export { parseListingHead, parseOptionList, type ListingHead, type OptionEntry } from "./listingHead";
export { environmentBegin, environmentEnd, environmentNameNode } from "./nodes";
export { verbatimDefinitionsIn, type ProjectVerbatim } from "./tokens";
