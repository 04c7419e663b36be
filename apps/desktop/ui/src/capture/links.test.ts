import { describe, expect, it } from "vitest";
import { captureDraft, formatBytes, normalizeLink, sameLink } from "./links";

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
