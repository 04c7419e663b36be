// Snippets: the trigger table offered by completion and the slash menu.
export { snippets, snippetTemplate, type Snippet } from "./table";
