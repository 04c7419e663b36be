import { describe, expect, it } from "vitest";
import { acceptsTransfer, captureDraft, clipboardContentItems, formatBytes, largeItems, normalizeLink, parseCaptureText, sameLink, transferItems, type CaptureItem, type ClipboardContent, type TransferData } from "./links";

describe("normalizeLink", () => {
  it.each([
    ["doi:10.1000/182", "https://doi.org/10.1000/182"],
    ["DOI:10.1000/182", "https://doi.org/10.1000/182"],
    ["10.1000/182", "https://doi.org/10.1000/182"],
    ["10.100/182", null],
    ["https://doi.org/10.1000/182", "https://doi.org/10.1000/182"],
    ["arXiv:2301.01234v2", "https://arxiv.org/abs/2301.01234v2"],
    ["2301.01234", null],
    ["<https://example.org/a>", "https://example.org/a"],
    ["https://example.org/a b", null],
    ["ftp://example.org/a", null],
    ["mailto:someone@example.org", null],
    ["www.example.org/page", "https://www.example.org/page"],
    ["www.example", null],
    ["   ", null],
  ])("%s", (line, expected) => {
    expect(normalizeLink(line)).toBe(expected);
  });
});

describe("sameLink", () => {
  it.each([
    ["https://www.example.org/a/", "http://example.org/a#part", true],
    ["https://example.org/a?q=1", "https://example.org/a?q=2", false],
    ["https://Example.org/A", "https://example.org/A", true],
    ["https://example.org:8080/a", "https://example.org/a", false],
    ["  not a link ", "not a link", true],
  ])("%s and %s", (a, b, same) => {
    expect(sameLink(a, b)).toBe(same);
  });
});

describe("formatBytes", () => {
  it.each([
    [1, "1 byte"],
    [999, "999 bytes"],
    [1000, "1 KB"],
    [1500, "1.5 KB"],
    [999_999, "1000 KB"],
    [25_000_000, "25 MB"],
    [1e15, "1000 TB"],
  ])("%d", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe("captureDraft", () => {
  it("carries the trimmed note only when there is one", () => {
    expect(captureDraft({ type: "link", url: "https://a.org/" }, "  why  ")).toEqual({ kind: "link", url: "https://a.org/", note: "why" });
    expect(captureDraft({ type: "text", text: "passage" }, "  ")).toEqual({ kind: "quote", quote: "passage" });
    expect(captureDraft({ type: "path", name: "a.pdf", size: 1, path: "/a.pdf" }, "x")).toBeNull();
  });
});

const links = (n: number) => Array.from({ length: n }, (_, i) => `https://example.org/${i}`);

describe("parseCaptureText", () => {
  it.each([
    ["20 different links give 20 link items", links(20).join("\n"), 20, "link"],
    ["21 links give one text item", links(21).join("\n"), 1, "text"],
    ["one text line among links gives one text item", `${links(2).join("\n")}\nsee above`, 1, "text"],
    ["blank lines and CR LF between links do not count", `https://a.org/x\r\n\r\n  \rhttps://b.org/y`, 2, "link"],
  ])("%s", (_, text, count, type) => {
    const items = parseCaptureText(text);
    expect(items).toHaveLength(count);
    expect(items.every((item) => item.type === type)).toBe(true);
  });

  it("leaves out links that differ only by www, a slash, a fragment or the scheme", () => {
    const text = ["https://www.example.org/a", "http://example.org/a/", "https://example.org/a#top", "doi:10.1000/182", "https://doi.org/10.1000/182"].join("\n");
    expect(parseCaptureText(text)).toEqual([
      { type: "link", url: "https://www.example.org/a" },
      { type: "link", url: "https://doi.org/10.1000/182" },
    ]);
  });

  it("keeps the whole text, line breaks made plain, and gives nothing for white space", () => {
    expect(parseCaptureText("  first\r\nsecond  \n")).toEqual([{ type: "text", text: "first\nsecond" }]);
    expect(parseCaptureText(" \r\n\t\n ")).toEqual([]);
  });
});

function transfer(parts: Record<string, string>, files: File[] = []): TransferData {
  return { files, types: [...(files.length ? ["Files"] : []), ...Object.keys(parts)], getData: (type) => parts[type] ?? "" };
}

describe("transferItems", () => {
  it("takes files first and names a nameless one", () => {
    const items = transferItems(transfer({ "text/plain": "https://a.org/" }, [new File(["abc"], ""), new File(["x"], "a.pdf")]));
    expect(items.map((item) => item.type === "file" && [item.name, item.size])).toEqual([
      ["Pasted image.png", 3],
      ["a.pdf", 1],
    ]);
  });

  it("reads a uri-list without its comments, and falls back to the text when it holds a non-link", () => {
    expect(transferItems(transfer({ "text/uri-list": "# from the browser\r\nhttps://a.org/\r\n", "text/plain": "other" }))).toEqual([{ type: "link", url: "https://a.org/" }]);
    expect(transferItems(transfer({ "text/uri-list": "https://a.org/\nfile name", "text/plain": "plain words" }))).toEqual([{ type: "text", text: "plain words" }]);
  });
});

describe("clipboardContentItems", () => {
  it.each<[string, ClipboardContent, CaptureItem[]]>([
    ["files", { text: null, files: [{ path: "/d/a b.pdf", name: "a b.pdf", size: 9 }], image: null }, [{ type: "path", name: "a b.pdf", size: 9, path: "/d/a b.pdf" }]],
    ["text", { text: "https://a.org/", files: [], image: null }, [{ type: "link", url: "https://a.org/" }]],
    ["image", { text: null, files: [], image: [640, 480] }, [{ type: "image", name: "Pasted image.png", size: 0, width: 640, height: 480, bytes: null }]],
    ["nothing", { text: null, files: [], image: null }, []],
  ])("%s", (_, content, items) => {
    expect(clipboardContentItems(content)).toEqual(items);
  });
});

describe("acceptsTransfer and largeItems", () => {
  it("accepts files, uri lists and text only", () => {
    expect([["Files"], ["text/uri-list"], ["text/plain"], ["text/html"], []].map(acceptsTransfer)).toEqual([true, true, true, false, false]);
  });

  it("counts as large only what is above 25,000,000 bytes", () => {
    const items: CaptureItem[] = [
      { type: "path", name: "exact.bin", size: 25_000_000, path: "/exact.bin" },
      { type: "path", name: "over.bin", size: 25_000_001, path: "/over.bin" },
      { type: "image", name: "Pasted image.png", size: 30e6, width: 1, height: 1, bytes: null },
      { type: "text", text: "x".repeat(10) },
    ];
    expect(largeItems(items).map((item) => item.name)).toEqual(["over.bin", "Pasted image.png"]);
    expect(largeItems(items, 1e9)).toEqual([]);
  });
});
