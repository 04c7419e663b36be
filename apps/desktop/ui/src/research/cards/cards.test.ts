import { describe, expect, it } from "vitest";
import { testCard } from "../testing/cards";
import {
  cardCitationKey,
  cardInDirection,
  cardOrder,
  cardSubtitle,
  fileLabel,
  tintFor,
  cardTitle,
  citationAuthor,
  citationSource,
  draftFromText,
  entryForUrl,
  escapeBibtex,
  hasEntry,
  keptCountLabel,
  kindLabel,
  needsFetch,
  onlineEntry,
  parseCardSource,
  placeCard,
  relativeTime,
  textCardChanges,
  withFetched,
  withFetchFailure,
} from "./index";

describe("placeCard", () => {
  const area = { x: 0, y: 0, width: 1000, height: 800 };
  const card = { width: 224, height: 100 };

  it("puts the first card one gap in from the corner in reading order, the next one pitch to the right", () => {
    expect(placeCard(card, [], { area })).toEqual({ x: 24, y: 24 });
    expect(placeCard(card, [{ x: 24, y: 24, ...card }], { area })).toEqual({ x: 272, y: 24 });
  });

  it("moves down 16 units at a time when a row is full", () => {
    const narrow = { x: 0, y: 0, width: 260, height: 800 };
    expect(placeCard(card, [{ x: 24, y: 24, ...card }], { area: narrow })).toEqual({ x: 24, y: 24 + 16 * 8 });
  });

  it("takes the anchor's spot in nearest order when free, else the closest ring point", () => {
    const small = { width: 100, height: 40 };
    expect(placeCard(small, [], { area, order: "nearest", anchor: { x: 50, y: 24 } })).toEqual({ x: 0, y: 0 });
    const taken = [{ x: 0, y: 0, ...small }];
    expect(placeCard(small, taken, { area, order: "nearest", anchor: { x: 50, y: 24 } })).toEqual({ x: -124, y: 0 });
  });
});

describe("placeCard on crowded boards", () => {
  // The reading order as written: every row of 16, every column, every obstacle.
  function slowReading(size: { width: number; height: number }, occupied: { x: number; y: number; width: number; height: number }[], area: { x: number; y: number; width: number; height: number }) {
    const start = { x: area.x + 24, y: area.y + 24 };
    const columns = Math.max(1, Math.floor((area.x + area.width - start.x + 24) / (size.width + 24)));
    for (let row = 0; row < 4000; row++) {
      for (let c = 0; c < columns; c++) {
        const a = { x: start.x + c * (size.width + 24), y: start.y + 16 * row, ...size };
        const m = 23.5;
        if (occupied.every((b) => !(a.x < b.x + b.width + m && b.x < a.x + a.width + m && a.y < b.y + b.height + m && b.y < a.y + a.height + m))) return { x: a.x, y: a.y };
      }
    }
    return start;
  }

  it.each([1, 2, 3, 4, 5, 6])("finds the same first free spot as a full scan (board %d)", (seed) => {
    let state = seed * 7919;
    const random = () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
    const occupied = Array.from({ length: 60 }, () => ({ x: random() * 900 - 50, y: random() * 1500 - 50, width: 224, height: 60 + random() * 140 }));
    const area = { x: 0, y: 0, width: 1000, height: 700 };
    const size = { width: 224, height: 80 + seed * 10 };
    expect(placeCard(size, occupied, { area })).toEqual(slowReading(size, occupied, area));
  });
});

describe("cardInDirection", () => {
  const from = { x: 0, y: 0, width: 100, height: 100 };
  const straight = { id: "straight", rect: { x: 200, y: 0, width: 100, height: 100 } };
  const diagonal = { id: "diagonal", rect: { x: 180, y: 60, width: 100, height: 100 } };
  const level = { id: "level", rect: { x: 300, y: 0, width: 100, height: 100 } };

  it.each([
    ["right", [diagonal, straight], "straight"],
    ["left", [straight], null],
    ["up", [level], null],
    ["down", [diagonal, level], "diagonal"],
  ] as const)("%s", (direction, items, expected) => {
    expect(cardInDirection(from, items, direction)).toBe(expected);
  });
});

describe("relativeTime", () => {
  const now = new Date(2024, 4, 2, 8, 0, 0);
  const ago = (seconds: number) => new Date(now.getTime() - seconds * 1000).toISOString();
  it.each([
    [ago(59), "just now"],
    [ago(-600), "just now"],
    [ago(90), "a minute ago"],
    [ago(30 * 60), "30 minutes ago"],
    [ago(2 * 3600), "2 hours ago"],
    [new Date(2024, 4, 1, 12, 0, 0).toISOString(), "yesterday"],
    [new Date(2024, 3, 29, 12, 0, 0).toISOString(), "3 days ago"],
    [new Date(2024, 3, 20, 12, 0, 0).toISOString(), "Apr 20"],
    [new Date(2023, 4, 3, 12, 0, 0).toISOString(), "May 3, 2023"],
    ["not a time", ""],
  ])("%s", (iso, text) => {
    expect(relativeTime(iso, now)).toBe(text);
  });
});

describe("card records", () => {
  it("stops needing a fetch once a fetch failed or succeeded, keeping fields the result lacks", () => {
    const link = testCard({ id: "a", kind: "link", url: "https://a.org/", title: "Mine", fetchFailed: null });
    expect(needsFetch(link)).toBe(true);
    expect(needsFetch(withFetchFailure(link, "2024-05-01T10:00:00Z"))).toBe(false);
    const fetched = withFetched(withFetchFailure(link, "x"), { title: null, description: "D", site: null, image: null, fetched: "2024-05-02T00:00:00Z" });
    expect(fetched).toMatchObject({ title: "Mine", description: "D", fetched: "2024-05-02T00:00:00Z", fetchFailed: null });
  });

  it.each([
    ["www.example.org", { url: "https://www.example.org/", site: null }],
    ["  A   Book  ", { url: null, site: "A Book" }],
    ["x".repeat(250), { url: null, site: "x".repeat(200) }],
    ["", { url: null, site: null }],
  ])("reads the source %s", (text, source) => {
    expect(parseCardSource(text)).toEqual(source);
  });

  it("finds the changes of a text edit", () => {
    const note = testCard({ id: "n", kind: "note", note: "Hello\nworld" });
    expect(textCardChanges(note, { text: "Hello  \r\nworld \t", source: "" })).toBeNull();
    expect(textCardChanges(note, { text: "Hello", source: "" })).toEqual({ note: "Hello" });
    const quote = testCard({ id: "q", kind: "quote", quote: "q", url: "https://a.org/" });
    expect(textCardChanges(quote, { text: "q", source: " https://a.org/ " })).toBeNull();
    expect(textCardChanges(quote, { text: "q", source: "A Book" })).toEqual({ url: null, site: "A Book" });
    expect(textCardChanges(testCard({ id: "l", kind: "link" }), { text: "x", source: "" })).toBeNull();
  });

  it("makes drafts from typed text, none from white space", () => {
    expect(draftFromText("note", { text: " \n\t ", source: "" })).toBeNull();
    expect(draftFromText("note", { text: " hi ", source: "ignored" })).toEqual({ kind: "note", note: "hi" });
    expect(draftFromText("quote", { text: "said", source: "doi:10.1000/182" })).toEqual({ kind: "quote", quote: "said", url: "https://doi.org/10.1000/182" });
  });
});

describe("card words", () => {
  it.each([
    [testCard({ id: "a", kind: "quote", quote: "" }), "", "Text snippet"],
    [testCard({ id: "b", kind: "file", file: "files/a/b.pdf" }), "b.pdf", "PDF file"],
    [testCard({ id: "c", kind: "file", file: "files/README" }), "README", "File"],
    [testCard({ id: "d", kind: "note", note: "first\nsecond" }), "first", "Note"],
    [testCard({ id: "e", kind: "link", title: "  " }), "Link", "Link"],
    [testCard({ id: "f", kind: "quote", quote: "q", site: "A Book", title: " T " }), "T", "Quote"],
  ])("title and kind of %#", (card, title, kind) => {
    expect(cardTitle(card)).toBe(title);
    expect(kindLabel(card)).toBe(kind);
  });

  it("describes a card by its source or file and its age, and tints it by its text", () => {
    const now = new Date("2024-05-01T09:31:30Z");
    expect(cardSubtitle(testCard({ id: "a", kind: "link", url: "https://www.host.org/x" }), now)).toBe("host.org · a minute ago");
    expect(cardSubtitle(testCard({ id: "b", kind: "pdf", file: "files/b.pdf", fileSize: 1500 }), now)).toBe("PDF, 1.5 KB · a minute ago");
    expect(cardSubtitle(testCard({ id: "c", kind: "note", created: "" }), now)).toBe("");
    expect(fileLabel(testCard({ id: "d", kind: "file", file: "files/d.tar.GZ" }))).toBe("GZ");
    expect(["", "a", "ab", "b"].map(tintFor)).toEqual(["slate", "sage", "slate", "mauve"]);
  });

  it("counts kept things with thousands separators", () => {
    expect([0, 1, 1234].map(keptCountLabel)).toEqual(["Nothing kept yet", "1 thing kept", "1,234 things kept"]);
  });

  it("sorts titles with numbers as numbers and ignores case", () => {
    const cards = new Map([
      ["x", testCard({ id: "x", title: "card 10" })],
      ["y", testCard({ id: "y", title: "Card 2" })],
    ]);
    expect(["x", "y"].sort(cardOrder("title", (id) => cards.get(id)))).toEqual(["y", "x"]);
    expect(cardOrder("kind", () => undefined)("x", "y")).toBe(0);
  });
});

describe("citations", () => {
  it.each([
    [{ url: "https://www.name.co.uk/page" }, "name"],
    [{ url: "https://en.name.org/wiki" }, "name"],
    [{ url: "http://192.168.1.2/lab", site: "My Lab" }, "My"],
    [{ url: "http://localhost:3000/" }, "web"],
    [{ url: null, site: "Example Site" }, "Example Site"],
    [{ url: "https://example.com" }, "example"],
  ])("the author of %o is %s", (fields, author) => {
    expect(citationAuthor(testCard({ id: "a", kind: "link", ...fields }))).toBe(author);
  });

  it.each([
    ["50% of a\\b {c}", "50\\% of a\\textbackslash{}b c"],
    ["A_B & C#$", "A\\_B \\& C\\#\\$"],
    ["  many   spaces ", "many spaces"],
  ])("escapes %s", (text, escaped) => {
    expect(escapeBibtex(text)).toBe(escaped);
  });

  it("writes the @online entry of a web page", () => {
    const card = testCard({ id: "a", kind: "link", title: "A Study", site: "Example", url: "https://example.org/study?x={y}" });
    expect(onlineEntry(card, "example2024study", "2024-05-01")).toBe(
      "@online{example2024study,\n  title = {{A Study}},\n  organization = {Example},\n  url = {https://example.org/study?x=%7By%7D},\n  urldate = {2024-05-01},\n}",
    );
    const quote = testCard({ id: "q", kind: "quote", quote: "q", url: "https://www.host.org/" });
    expect(onlineEntry(quote, "k", "d")).toContain("  title = {{host.org}},\n  organization = {host.org},");
  });

  it("keys a web card by its host, year and title word, avoiding taken keys", () => {
    const card = testCard({ id: "a", kind: "link", url: "https://www.example.com/x", title: "A Study of Things", created: "2023-01-01T00:00:00Z" });
    expect(cardCitationKey(card, new Set(), "2024-05-01")).toBe("example2023study");
    expect(cardCitationKey({ ...card, created: "" }, new Set(["example2024study"]), "2024-05-01")).toBe("example2024studya");
  });

  it("looks a DOI link up and cites other pages as web pages; notes can't be cited", () => {
    expect(citationSource(testCard({ id: "a", kind: "link", url: "https://doi.org/10.1000/182" }))).toEqual({ kind: "lookup", identifier: { kind: "doi", value: "10.1000/182" } });
    expect(citationSource(testCard({ id: "b", kind: "quote", url: "https://a.org/" }))).toEqual({ kind: "online", url: "https://a.org/" });
    expect(citationSource(testCard({ id: "c", kind: "note" }))).toBeNull();
  });

  it("finds an entry by the page its url names, and entries by key", () => {
    const bib = `@article{first, title = {X}, urldate = {2024}}\n@online(second,\n  title = {Y},\n  URL = "https://www.example.org/a/",\n)`;
    expect(entryForUrl(bib, "https://example.org/a#top")).toBe("second");
    expect(entryForUrl(bib, "https://example.org/b")).toBeNull();
    expect(hasEntry(bib, "first")).toBe(true);
    expect(hasEntry(bib, "third")).toBe(false);
  });
});
