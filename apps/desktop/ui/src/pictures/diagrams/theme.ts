// The drawing's fonts and colours, handed to the renderer and used again when an SVG is made
// plain enough for the PDF converter.

export const sansFonts = "Helvetica, Arial, 'Segoe UI', sans-serif";
export const monoFonts = "Menlo, Consolas, Courier, monospace";

export const diagramTheme: Readonly<Record<string, string>> = {
  "--pele-bg": "#ffffff",
  "--pele-fg": "#1d1d1b",
  "--pele-muted": "#5f5e58",
  "--pele-line": "#1d1d1b",
  "--pele-surface": "#f4f3ef",
  "--pele-surface-alt": "#e7e5de",
  "--pele-border": "#8a8880",
  "--pele-accent": "#8f5c00",
  "--pele-font": sansFonts,
  "--pele-font-mono": monoFonts,
  "--pele-radius": "4px",
  "--pele-series-1": "#3f6fb5",
  "--pele-series-2": "#c8792b",
  "--pele-series-3": "#4f9a5e",
  "--pele-series-4": "#b8483d",
  "--pele-series-5": "#7c5ba6",
  "--pele-series-6": "#8a6a4b",
  "--pele-series-7": "#c56a9c",
  "--pele-series-8": "#6b7a85",
};

export const themeStyle = Object.entries(diagramTheme).map(([name, value]) => `${name}:${value}`).join(";");

// The renderer's own theme variables, from the same colours, so that every colour it writes
// has a plain value behind its custom properties.
export function themeVariables(theme: Readonly<Record<string, string>> = diagramTheme): Record<string, string> {
  const t = (name: string) => theme[`--pele-${name}`]!;
  const series = Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`pie${i + 1}`, t(`series-${i + 1}`)]));
  return {
    background: t("bg"),
    mainBkg: t("surface"),
    primaryColor: t("surface"),
    primaryTextColor: t("fg"),
    primaryBorderColor: t("border"),
    secondaryColor: t("surface-alt"),
    secondaryTextColor: t("fg"),
    secondaryBorderColor: t("border"),
    tertiaryColor: t("bg"),
    tertiaryTextColor: t("fg"),
    tertiaryBorderColor: t("border"),
    nodeBorder: t("border"),
    nodeTextColor: t("fg"),
    textColor: t("fg"),
    titleColor: t("fg"),
    lineColor: t("line"),
    arrowheadColor: t("line"),
    edgeLabelBackground: t("bg"),
    flowchartEdgeLabelBackground: t("bg"),
    flowchartEdgeLabelColor: t("fg"),
    clusterBkg: t("surface-alt"),
    clusterBorder: t("border"),
    noteBkgColor: t("surface-alt"),
    noteTextColor: t("fg"),
    noteBorderColor: t("border"),
    actorBkg: t("surface"),
    actorBorder: t("border"),
    actorTextColor: t("fg"),
    signalColor: t("line"),
    signalTextColor: t("fg"),
    labelTextColor: t("fg"),
    fontFamily: t("font"),
    ...series,
  };
}
