// The title-page data as written to the document: trimmed, blank authors and keywords dropped.
import type { Author, DocumentMeta } from "../layout";

export function cleanLayoutMeta(meta: DocumentMeta, keywordsText: string): DocumentMeta {
  const authors: Author[] = [];
  for (const author of meta.authors) {
    const name = author.name.trim();
    if (!name) continue;
    const cleaned: Author = { name, affiliation: author.affiliation.trim(), email: author.email.trim() };
    const country = author.country?.trim();
    if (country) cleaned.country = country;
    authors.push(cleaned);
  }
  return {
    ...meta,
    title: meta.title.trim(),
    abstract: meta.abstract.trim(),
    keywords: keywordsText.split(",").map((word) => word.trim()).filter(Boolean),
    authors,
  };
}

export function copyMeta(meta: DocumentMeta): DocumentMeta {
  return { ...meta, authors: meta.authors.map((author) => ({ ...author })), keywords: [...meta.keywords] };
}
