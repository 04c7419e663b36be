// Citing a research card in the paper from the main window: the key comes from the
// bibliography when it already has the card, else from a DOI or arXiv lookup, else from an
// @online entry made for the card; then "\cite{key}" goes in at the cursor or on the clipboard.
import { parseBibtex } from "../../editor/bibliography/bibtex";
import { DOI_HOST, appendBibEntry, arxivAtomToBibtex, findExistingEntry, prepareReferenceEntry } from "../references";
import { cardCitationKey, citationSource, citeCommand, entryForUrl, hasEntry, localDate, onlineEntry } from "../cards/citation";
import type { Card } from "../types";

export interface CiteHost {
  // The bibliography files in order, and where a new entry goes when there is none.
  files(): string[];
  defaultTarget(): string;
  read(path: string): Promise<string>;
  write(path: string, text: string): Promise<void>;
  lookupDoi(doi: string): Promise<unknown>;
  lookupArxiv(id: string): Promise<unknown>;
  // Keeps the key on the card so the next cite finds it again.
  remember(key: string): Promise<unknown>;
  insert(key: string): Promise<"inserted" | "copied">;
  today?(): string;
}

export interface Cited {
  key: string;
  inserted: boolean;
  notice: { text: string; detail: string };
}

export const NOT_CITABLE = "Only links, and quotes from a page, can be cited.";

export async function citeCard(card: Card, library: boolean, host: CiteHost): Promise<Cited> {
  const source = citationSource(card);
  if (!source) throw new Error(NOT_CITABLE);
  const files = host.files();
  const texts = await Promise.all(files.map((path) => host.read(path).catch(() => "")));
  const all = texts.join("\n\n");
  const target = files[0] ?? host.defaultTarget();
  let added: string | null = null;

  const append = async (entry: string) => {
    const old = files.includes(target) ? await host.read(target).catch(() => "") : "";
    await host.write(target, appendBibEntry(old, entry));
    added = target;
  };

  let key: string | null = card.cited && hasEntry(all, card.cited) ? card.cited : null;
  if (!key && source.kind === "lookup") {
    const { identifier } = source;
    key = findExistingEntry(all, identifier)?.key ?? null;
    if (!key) {
      const answer = identifier.kind === "doi" ? await host.lookupDoi(identifier.value) : await host.lookupArxiv(identifier.value);
      const text = identifier.kind === "doi" ? String(answer ?? "") : arxivAtomToBibtex(String(answer ?? ""), identifier.value);
      if (!text && identifier.kind === "arxiv") throw new Error(`arXiv has no paper with the id ${identifier.value}.`);
      const prepared = text ? prepareReferenceEntry(text, all) : null;
      if (!prepared) throw new Error(`${DOI_HOST} didn't return a BibTeX entry for ${identifier.value}.`);
      await append(prepared.text);
      key = prepared.key;
    }
  }
  if (!key && card.url) key = entryForUrl(all, card.url);
  if (!key) {
    const today = host.today?.() ?? localDate();
    key = cardCitationKey(card, new Set(parseBibtex(all).keys()), today);
    await append(onlineEntry(card, key, today));
  }
  if (key !== card.cited && !library) await host.remember(key).catch(() => undefined);

  const how = await host.insert(key);
  const detail = added ? `Added ${key} to ${added}.` : `${key} was already in the bibliography.`;
  return how === "inserted"
    ? { key, inserted: true, notice: { text: `Cited ${key}`, detail } }
    : { key, inserted: false, notice: { text: `Copied ${citeCommand(key)}`, detail: `${detail} Put the cursor where the citation goes and paste it.` } };
}
