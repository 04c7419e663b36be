import { describe, expect, it, vi } from "vitest";
import { testCard } from "../testing/cards";
import type { CardView } from "../types";
import { citeCard, NOT_CITABLE, type CiteHost } from "./cite";

const SMITH = "@article{smith2020,\n  title = {Cells},\n  doi = {10.1000/xyz},\n  year = {2020}\n}\n";
const PAGE = "@online{site2024,\n  title = {A page},\n  url = {https://blog.example.org/post}\n}\n";
const FOUND = "@article{ignored,\n  author = {Jane Doe},\n  title = {Found by lookup},\n  year = {2021},\n  doi = {10.2000/new}\n}";

function host(files: Record<string, string>, how: "inserted" | "copied" = "inserted") {
  const written = new Map<string, string>();
  const fake = {
    files: () => Object.keys(files),
    defaultTarget: () => "refs.bib",
    read: vi.fn(async (path: string) => files[path] ?? ""),
    write: vi.fn(async (path: string, text: string) => void written.set(path, text)),
    lookupDoi: vi.fn(async () => FOUND),
    lookupArxiv: vi.fn(async () => "<feed></feed>"),
    remember: vi.fn(async () => null),
    insert: vi.fn(async () => how),
    today: () => "2024-05-02",
  } satisfies CiteHost;
  return { fake, written };
}

const link = (fields: Partial<CardView>) => testCard({ id: "c", kind: "link", title: "A page", created: "2024-05-01T09:00:00Z", ...fields });

describe("citing a card", () => {
  it.each([
    ["its remembered key while the entry is there", link({ url: "https://doi.org/10.9/other", cited: "smith2020" }), "smith2020"],
    ["the entry with the same DOI", link({ url: "https://doi.org/10.1000/XYZ" }), "smith2020"],
    ["the entry with the same address", link({ url: "https://blog.example.org/post" }), "site2024"],
  ])("reuses %s and writes nothing", async (_what, card, key) => {
    const { fake, written } = host({ "refs.bib": SMITH, "more.bib": PAGE });
    const cited = await citeCard(card, false, fake);
    expect(cited).toEqual({ key, inserted: true, notice: { text: `Cited ${key}`, detail: `${key} was already in the bibliography.` } });
    expect(written.size).toBe(0);
    expect(fake.lookupDoi).not.toHaveBeenCalled();
  });

  it("appends a looked-up entry to the first file and keeps the key on the card", async () => {
    const { fake, written } = host({ "main.bib": SMITH, "refs.bib": "" });
    const cited = await citeCard(link({ url: "https://doi.org/10.2000/new" }), false, fake);
    expect(cited.key).toBe("doe2021found");
    expect(written.get("main.bib")).toMatch(/^@article\{smith2020,[\s\S]*\n\n@article\{doe2021found,/);
    expect(cited.notice.detail).toBe("Added doe2021found to main.bib.");
    expect(fake.remember).toHaveBeenCalledWith("doe2021found");
  });

  it("makes an @online entry in the default file when there is none; a copy says to paste it", async () => {
    const { fake, written } = host({}, "copied");
    const cited = await citeCard(link({ url: "https://news.example.com/story" }), true, fake);
    expect(written.get("refs.bib")).toContain(`@online{${cited.key},`);
    expect(written.get("refs.bib")).toContain("urldate = {2024-05-02}");
    expect(cited.notice).toEqual({ text: `Copied \\cite{${cited.key}}`, detail: `Added ${cited.key} to refs.bib. Put the cursor where the citation goes and paste it.` });
    expect(fake.remember).not.toHaveBeenCalled();
  });

  it.each([
    ["a note", testCard({ id: "n", note: "Just a thought" }), NOT_CITABLE],
    ["an arXiv id without a paper", link({ url: "https://arxiv.org/abs/2301.01234" }), "arXiv has no paper with the id 2301.01234."],
  ])("refuses %s", async (_what, card, message) => {
    const { fake, written } = host({ "refs.bib": SMITH });
    await expect(citeCard(card, false, fake)).rejects.toThrow(message);
    expect(written.size).toBe(0);
    expect(fake.insert).not.toHaveBeenCalled();
  });
});
