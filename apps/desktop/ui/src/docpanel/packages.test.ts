import { describe, expect, it, vi } from "vitest";
import { buildChoices, forgetPackageChoices, loadPackageChoices, searchPackages, type CatalogAnswer } from "./packages";

const pkg = (name: string, files: string[], installed = true, description = "") => ({ name, files, installed, description });

const catalogue: CatalogAnswer = {
  source: "texLive",
  packages: [
    pkg("pgf", ["tikz", "pgfplots-base"], true, "Create PostScript and PDF graphics"),
    pkg("tikz-cd", ["tikz-cd"], true, "Commutative diagrams"),
    pkg("tikzlings", ["tikzlings"], false, "Cute animals drawn"),
    pkg("forest", ["forest"], true, "Trees drawn with tikz"),
    pkg("amsmath", ["amsmath"], true, "AMS mathematical facilities"),
    pkg("amsfonts", ["amssymb", "amsfonts"], true, "AMS fonts"),
    pkg("booktabs", ["booktabs"], true, "Publication quality tables"),
  ],
};

describe("package choices", () => {
  it("keeps the installed provider, then the one named like the package, else the first", () => {
    const choices = buildChoices({
      source: "texLive",
      packages: [pkg("a", ["x", "y", "z"], false), pkg("b", ["x"], true), pkg("y", ["y"], false), pkg("c", ["z"], false)],
    });
    expect(choices.byName.get("x")!.bundle).toBe("b");
    expect(choices.byName.get("y")!.bundle).toBe("y");
    expect(choices.byName.get("z")!.bundle).toBe("a");
  });

  it("offers the popular packages not loaded for an empty query, in their order", () => {
    const found = searchPackages(buildChoices(catalogue), "  ", new Set(["amsmath"]));
    expect(found.map((choice) => choice.name)).toEqual(["amssymb", "tikz", "booktabs"]);
  });

  it("ranks exact names, then prefixes (installed first), then bundle and description matches", () => {
    const found = searchPackages(buildChoices(catalogue), "TikZ", new Set());
    expect(found.map((choice) => choice.name)).toEqual(["tikz", "tikz-cd", "tikzlings", "forest"]);
    expect(searchPackages(buildChoices(catalogue), "pgf", new Set()).map((choice) => choice.name)).toEqual(["pgfplots-base", "tikz"]);
    expect(searchPackages(buildChoices(catalogue), "tikz", new Set(["tikz"]), 1).map((choice) => choice.name)).toEqual(["tikz-cd"]);
  });

  it.each(["t", "ti", "tab", "ams", "x", "graph", "zz", "work"])("finds for %j what ranking every choice and sorting would", (query) => {
    const syllables = ["tik", "ams", "graph", "tab", "x", "ref"];
    const packages = Array.from({ length: 600 }, (_, i) => {
      const name = `${syllables[i % 6]}${syllables[(i * 5) % 6]}${i % 97}`;
      return pkg(i % 7 === 0 ? `bundle${i % 11}` : name, [name], i % 3 !== 0, `For ${syllables[(i * 7) % 6]} work`);
    });
    const choices = buildChoices({ source: "texLive", packages });
    const loaded = new Set(choices.choices.filter((_, i) => i % 10 === 0).map((choice) => choice.name));
    const rank = (choice: (typeof choices.choices)[number]) => {
      const name = choice.name.toLowerCase();
      if (name === query) return 0;
      if (name.startsWith(query)) return 1;
      if (name.includes(query)) return 2;
      if (choice.bundle.toLowerCase().includes(query)) return 3;
      return choice.description.toLowerCase().includes(query) ? 4 : -1;
    };
    const expected = choices.choices
      .filter((choice) => rank(choice) >= 0 && !loaded.has(choice.name))
      .sort(
        (a, b) =>
          rank(a) - rank(b) || Number(b.installed) - Number(a.installed) || Number(b.bundle === b.name) - Number(a.bundle === a.name) ||
          a.name.length - b.name.length || (a.name < b.name ? -1 : 1),
      )
      .slice(0, 25);
    expect(searchPackages(choices, query, loaded, 25)).toEqual(expected);
  });

  it("does not keep a failed load, so the next opening asks again", async () => {
    forgetPackageChoices();
    const invoke = vi.fn().mockRejectedValueOnce(new Error("no command")).mockResolvedValueOnce(catalogue);
    await expect(loadPackageChoices(invoke)).rejects.toThrow();
    const choices = await loadPackageChoices(invoke);
    expect(choices.byName.has("booktabs")).toBe(true);
    await loadPackageChoices(invoke);
    expect(invoke).toHaveBeenCalledTimes(2);
    forgetPackageChoices();
  });
});
