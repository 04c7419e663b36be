import { describe, expect, it } from "vitest";
import { parseReadableCopy, readingTimeLabel, savedDateLabel, unescapeMarkdownLine } from "./readableCopy";

describe("parseReadableCopy", () => {
  it("reads the title, the saved-from line and each kind of block", () => {
    const text = [
      "# A page",
      "",
      "Saved from <https://a.org/x> on 2024-05-01.",
      "",
      "First line",
      "continues here.",
      "## \\2024 in review",
      "- \\1 item",
      "* two",
      "> quoted",
      "> on",
      "# Later top heading",
      "####### seven",
      "```",
      "code()",
      "",
      "  more",
    ].join("\r\n");
    expect(parseReadableCopy(text)).toEqual({
      title: "A page",
      source: { url: "https://a.org/x", saved: "2024-05-01" },
      blocks: [
        { type: "paragraph", text: "First line continues here." },
        { type: "heading", level: 2, text: "2024 in review" },
        { type: "list", items: ["\\1 item", "two"] },
        { type: "quote", text: "quoted on" },
        { type: "heading", level: 2, text: "Later top heading" },
        { type: "paragraph", text: "####### seven" },
        { type: "code", text: "code()\n\n  more" },
      ],
      words: 19,
    });
  });

  it("takes a saved-from line without a date, and only before any block", () => {
    expect(parseReadableCopy("Saved from <https://a.org/>.").source).toEqual({ url: "https://a.org/" });
    const late = parseReadableCopy("Intro\n\nSaved from <https://a.org/>.");
    expect(late.source).toBeUndefined();
    expect(late.blocks).toHaveLength(2);
  });
});

describe("reading time and dates", () => {
  it.each([
    [460, "About 2 minutes to read"],
    [345, "About 2 minutes to read"],
    [100, "About a minute to read"],
    [0, "About a minute to read"],
  ])("%d words", (words, label) => {
    expect(readingTimeLabel(words)).toBe(label);
  });

  it("unescapes one leading backslash before Markdown marks only", () => {
    expect(["\\# a", "\\1. b", "\\a", "\\\\# c"].map(unescapeMarkdownLine)).toEqual(["# a", "1. b", "\\a", "\\\\# c"]);
  });

  it("shows a date in US English, anything else as written", () => {
    expect(savedDateLabel("2024-05-01")).toBe("May 1, 2024");
    expect(savedDateLabel("yesterday")).toBe("yesterday");
  });
});
