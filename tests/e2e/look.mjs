// What a writer sees, checked in the page as drawn: no control in the engine's default look, every
// control takes a click at its centre, no two texts overlap, text reads against its background,
// and the page itself never scrolls. `lookFaults` answers a list of faults (empty when the view
// passes); each names the element so that a failure says where to look.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { artifacts, asReturningUser, openFromWelcome, pointerClick, press, storeAndReload, typeKeys, waitForView } from "./harness.mjs";

// Runs in the page: arguments[0] is the selector of the part under test; null means the topmost
// modal dialog when one is open, else the whole window.
const CHECK = String.raw`
const scopeSelector = arguments[0];
// A modal dialog covers the window: only its own parts are asked about.
const modals = [...document.querySelectorAll('[aria-modal="true"]')].filter((el) => el.getBoundingClientRect().width > 0);
const scopes = scopeSelector ? [...document.querySelectorAll(scopeSelector)] : modals.length ? modals.slice(-1) : [document.body];
if (scopes.length === 0) return ["nothing matches " + scopeSelector];
const faults = [];
const describe = (el) => {
  const label = el.getAttribute("aria-label") || el.getAttribute("title") || el.textContent.trim().slice(0, 40) || el.getAttribute("placeholder") || "";
  const cls = typeof el.className === "string" && el.className ? "." + el.className.trim().split(/\s+/).join(".") : "";
  return el.tagName.toLowerCase() + cls + (label ? ' "' + label + '"' : "");
};
// Parts drawn by libraries or by the document itself, not by the program's own views.
const foreign = (el) => !!el.closest(".cm-content, .cm-gutters, .pdf-layer, .katex, svg, math-field, .mermaid, [data-look-exempt]");
const shown = (el) => {
  const style = getComputedStyle(el);
  if (style.visibility === "hidden" || style.display === "none") return false;
  for (let node = el; node; node = node.parentElement) if (Number(getComputedStyle(node).opacity) === 0) return false;
  return true;
};
// The part of a rectangle not cut away by the scroll areas and clips around it.
const visibleRect = (el, rect, self = false) => {
  let { left, top, right, bottom } = rect;
  for (let node = self ? el : el.parentElement; node && node !== document.documentElement; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.overflowX !== "visible" || style.overflowY !== "visible" || style.clipPath !== "none") {
      const box = node.getBoundingClientRect();
      left = Math.max(left, box.left); top = Math.max(top, box.top);
      right = Math.min(right, box.right); bottom = Math.min(bottom, box.bottom);
    }
  }
  left = Math.max(left, 0); top = Math.max(top, 0);
  right = Math.min(right, innerWidth); bottom = Math.min(bottom, innerHeight);
  return right - left >= 1 && bottom - top >= 1 ? { left, top, right, bottom } : null;
};
const inScope = (el) => scopes.some((scope) => scope.contains(el));
const hits = (el, x, y) => {
  const top = document.elementFromPoint(x, y);
  return !!top && (top === el || el.contains(top) || (el.control && el.control === top));
};

// Controls: compared with a bare control of the same kind made in this page, outside the views.
const CONTROLS = "button, input:not([type=hidden]), select, textarea, [role=button], [role=tab], [role=radio], [role=checkbox], [role=switch], [role=menuitem], [role=option], a[href]";
const bareHost = document.createElement("div");
bareHost.style.cssText = "position: fixed; left: -9999px; top: 0;";
document.body.appendChild(bareHost);
const bare = new Map();
const bareStyle = (el) => {
  const key = el.tagName + ":" + (el.getAttribute("type") || "");
  if (!bare.has(key)) {
    const made = document.createElement(el.tagName);
    if (el.getAttribute("type")) made.setAttribute("type", el.getAttribute("type"));
    bareHost.appendChild(made);
    const style = getComputedStyle(made);
    bare.set(key, [style.backgroundColor, style.borderTopStyle + style.borderTopWidth + style.borderTopColor, style.borderTopLeftRadius, style.fontFamily]);
  }
  return bare.get(key);
};
const NATIVE = ["checkbox", "radio", "range", "color", "file"];
const controls = [...document.querySelectorAll(CONTROLS)].filter((el) => inScope(el) && !foreign(el) && shown(el));
for (const el of controls) {
  const rect = el.getBoundingClientRect();
  const seen = visibleRect(el, rect);
  if (!seen) continue;
  const native = ["BUTTON", "INPUT", "SELECT", "TEXTAREA"].includes(el.tagName) && !NATIVE.includes(el.type);
  if (native) {
    const style = getComputedStyle(el);
    const own = [style.backgroundColor, style.borderTopStyle + style.borderTopWidth + style.borderTopColor, style.borderTopLeftRadius, style.fontFamily];
    if (own.every((value, i) => value === bareStyle(el)[i])) faults.push("default look: " + describe(el));
  }
  // A control the engine draws smaller than its box is still hit at its box's centre.
  const x = (Math.max(rect.left, seen.left) + Math.min(rect.right, seen.right)) / 2;
  const y = (Math.max(rect.top, seen.top) + Math.min(rect.bottom, seen.bottom)) / 2;
  // The board's canvas pans under its floating panels: a card there may lie under one.
  const underPanel = () => {
    const canvas = el.closest(".board-canvas, .graph-view");
    const top = document.elementFromPoint(x, y);
    return !!canvas && !!top && !canvas.contains(top);
  };
  if (!hits(el, x, y) && !underPanel()) {
    const top = document.elementFromPoint(x, y);
    faults.push("covered: " + describe(el) + " lies under " + (top ? describe(top) : "nothing"));
  }
}
bareHost.remove();

// Texts: each element's own text, where it is drawn on top.
const texts = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
const byElement = new Map();
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  if (!node.textContent.trim()) continue;
  const el = node.parentElement;
  if (!el || !inScope(el) || foreign(el) || el.closest("script, style, option, .visually-hidden, .tree-hidden")) continue;
  if (!byElement.has(el)) byElement.set(el, []);
  byElement.get(el).push(node);
}
for (const [el, nodes] of byElement) {
  if (!shown(el)) continue;
  const rects = [];
  for (const node of nodes) {
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      // A text cut off at its own box's edge (an ellipsis) is drawn only inside that box.
      const seen = visibleRect(el, r, true);
      if (seen && hits(el, (seen.left + seen.right) / 2, (seen.top + seen.bottom) / 2)) rects.push(seen);
    }
  }
  if (rects.length) texts.push({ el, rects });
}
const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 2 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 2;
for (let i = 0; i < texts.length; i++) {
  for (let j = i + 1; j < texts.length; j++) {
    const a = texts[i], b = texts[j];
    if (a.rects.some((ra) => b.rects.some((rb) => overlap(ra, rb)))) faults.push("texts overlap: " + describe(a.el) + " and " + describe(b.el));
  }
}

// Contrast of each drawn text with the colours under it (images and gradients are not read).
const parse = (value) => {
  let m = value.match(/rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
  m = value.match(/color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)/);
  if (m) return [m[1] * 255, m[2] * 255, m[3] * 255, m[4] === undefined ? 1 : Number(m[4])];
  return null;
};
const over = (top, under) => {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
};
const backgroundOf = (el) => {
  const layers = [];
  for (let node = el; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.backgroundImage !== "none" && !style.backgroundImage.startsWith("radial-gradient")) return null;
    const colour = parse(style.backgroundColor);
    if (colour === null) return null;
    if (colour[3] > 0) layers.push(colour);
    if (colour[3] >= 1) break;
  }
  let result = [255, 255, 255, 1];
  for (let i = layers.length - 1; i >= 0; i--) result = over(layers[i], result);
  return result;
};
const luminance = (c) => {
  const [r, g, b] = c.slice(0, 3).map((v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
for (const { el } of texts) {
  if (el.closest(":disabled, [aria-disabled=true]")) continue;
  const style = getComputedStyle(el);
  let opacity = 1;
  for (let node = el; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
  const fg = parse(style.color);
  const bg = backgroundOf(el);
  if (!fg || !bg) continue;
  const shownColour = over([fg[0], fg[1], fg[2], fg[3] * opacity], bg);
  const l1 = luminance(shownColour), l2 = luminance(bg);
  const ratio = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
  if (ratio < 4.5) faults.push("contrast " + ratio.toFixed(2) + ": " + describe(el) + " (" + style.color + " on rgb(" + bg.slice(0, 3).map(Math.round).join(", ") + "))");
}

// The page itself never scrolls; only the views' own scroll areas do.
const page = document.scrollingElement;
if (page.scrollHeight > page.clientHeight || page.scrollWidth > page.clientWidth || page.scrollTop !== 0 || page.scrollLeft !== 0) {
  faults.push("the page scrolls: " + page.scrollWidth + "x" + page.scrollHeight + " in " + page.clientWidth + "x" + page.clientHeight + ", at " + page.scrollLeft + "," + page.scrollTop);
}
return [...new Set(faults)];
`;

export async function lookFaults(client, scope = null) {
  const answer = await client.execute(CHECK, scope);
  if (!answer.ok) throw new Error(`the look check failed in the page: ${answer.error}`);
  return answer.value;
}

// Saves the view's screenshot as `name` and adds the faults the checks find to `found`.
export async function checkView(client, name, found, scope = null) {
  const png = await client.screenshot();
  fs.writeFileSync(path.join(artifacts, `look-${name}.png`), png);
  for (const fault of await lookFaults(client, scope)) found.push(`${name}: ${fault}`);
}

const CONTROL = "\uE009";
const ESCAPE = "\uE00C";
const ENTER = "\uE007";

// A project as a writer has it: a document with sections, a figure and citations, a .bib file
// with long author lists, and research cards that share topics.
export function writeProject(dir) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(
    path.join(dir, "main.tex"),
    [
      "\\documentclass{article}",
      "\\title{Seen by a Writer}",
      "\\author{Ada Writer}",
      "\\begin{document}",
      "\\maketitle",
      "\\section{Introduction}",
      "Typesetting is old \\cite{knuth1984}, and tables are older \\cite{lamport1994}.",
      "\\section{Method}",
      "We measure $e = mc^2$ twice \\cite{goossens2007}.",
      "\\bibliographystyle{plain}",
      "\\bibliography{refs}",
      "\\end{document}",
      "",
    ].join("\n"),
  );
  fs.writeFileSync(
    path.join(dir, "refs.bib"),
    [
      "@book{knuth1984, author = {Knuth, Donald E.}, title = {The TeXbook}, year = {1984}, publisher = {Addison-Wesley}}",
      "@book{lamport1994, author = {Lamport, Leslie}, title = {LaTeX: A Document Preparation System}, year = {1994}, publisher = {Addison-Wesley}}",
      "@book{goossens2007, author = {Goossens, Michel and Mittelbach, Frank and Rahtz, Sebastian and Roegel, Denis and Voß, Herbert}, title = {The LaTeX Graphics Companion, Second Edition, with a Title Long Enough to Need Cutting}, year = {2007}, publisher = {Addison-Wesley}}",
      "@article{unused2020, author = {Nobody, Anne}, title = {An Entry Nobody Cites}, journal = {Journal of Things}, year = {2020}}",
      "",
    ].join("\n"),
  );
}

export const CARDS = [
  { title: "Kerning in metal type", note: "Metal type kerning and letter spacing in old print shops." },
  { title: "Letter spacing rules", note: "Letter spacing and kerning rules of print shops." },
  { title: "Print shop kerning", note: "How print shops kerned metal type letters." },
  { title: "River sediment samples", note: "Sediment samples from the river delta, grain size." },
  { title: "Delta grain size", note: "Grain size of river delta sediment samples." },
  { title: "Sediment of the delta", note: "River delta sediment and its grain." },
  // A link card draws its tinted picture area with the site's name on it.
  { title: "Type foundries of Leipzig", url: "http://127.0.0.1:9/foundries", site: "example.org", note: "Metal type from Leipzig print shops." },
];

async function palette(client, label) {
  await press(client, [CONTROL], "k");
  await client.waitFor(`return document.activeElement?.closest(".palette") != null;`);
  await typeKeys(client, label);
  await client.waitFor(
    `return document.querySelector(".palette-row[aria-selected='true'] .palette-label")?.textContent === ${JSON.stringify(label)};`,
  );
  await press(client, [], ENTER);
}

async function waitShown(client, css) {
  await client.waitFor(
    `const el = document.querySelector(${JSON.stringify(css)}); return !!el && el.getBoundingClientRect().height > 0;`,
    { timeout: 30000 },
  );
  // A view fading or sliding in is measured once its entrance has finished (endless pulses aside).
  await client.waitFor(
    `return document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity);`,
    { timeout: 30000 },
  );
  // The screenshot shows the last painted frame: let the view's own frames reach the screen.
  await client.execute(`for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve)); await new Promise((resolve) => setTimeout(resolve, 300));`);
}

async function waitGone(client, css, timeout = 15000) {
  await client.waitFor(`return !document.querySelector(${JSON.stringify(css)});`, { timeout });
}

// Clicks the button inside `scope` labelled `label` with the pointer.
async function clickLabelled(client, scope, label) {
  const found = await client.execute(
    `document.querySelector("[data-look-target]")?.removeAttribute("data-look-target");
     const button = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1]);
     button?.setAttribute("data-look-target", "");
     return !!button;`,
    scope,
    label,
  );
  if (!found.value) throw new Error(`no button "${label}" in ${scope}`);
  await pointerClick(client, "[data-look-target]");
}

// Escape closes a dialog; where it doesn't (the keyboard's own test says so), its close button.
async function closeDialog(client, css) {
  await press(client, [], ESCAPE);
  try {
    await waitGone(client, css, 3000);
  } catch {
    const marked = await client.execute(
      `const dialog = document.querySelector(arguments[0]);
       const button = [...dialog.querySelectorAll("button")].find((b) => /^(Close|Cancel|Done)$/.test(b.getAttribute("aria-label") || b.textContent.trim()));
       if (!button) return false;
       button.setAttribute("data-look-close", "");
       return true;`,
      css,
    );
    if (!marked.value) throw new Error(`${css} has no close button and ignores Escape`);
    await pointerClick(client, "[data-look-close]");
    await waitGone(client, css);
  }
}

// Side panels open and close through the palette; dialogs close on Escape.
const PANELS = [
  ["document", "Show document settings", ".document-panel", "Hide document settings"],
  ["bibliography", "Show bibliography", ".bibliography-panel", "Hide bibliography"],
  ["sync", "Show sync panel", ".sync-panel", "Hide sync panel"],
];
const DIALOGS = [
  ["settings", "Settings", ".settings-dialog"],
  ["submission", "Package for arXiv or a journal", ".submission-dialog"],
  ["export", "Export as Word document", ".export-dialog"],
  ["history", "Show file history", ".history-view"],
  ["capture", "Add to research...", ".capture-dialog"],
  ["about", "About Vask and open-source licences", ".settings-dialog .about"],
  ["symbols", "Insert symbol", ".aid-symbols"],
  ["cheatsheet", "Open LaTeX cheat sheet", ".aid-cheatsheet"],
  ["layout", "Change layout preset", ".presets-dialog"],
  ["new-project", "New project", ".presets-dialog"],
];

// Walks every view a writer can open, in `theme`, checking and photographing each.
export async function walk(client, dir, theme) {
  const found = [];
  try {
    await walkViews(client, dir, theme, found);
  } catch (error) {
    if (found.length) error.message += `\n(and before it:\n  ${found.join("\n  ")})`;
    throw error;
  }
  assert.deepEqual(found, [], `what a writer sees in the ${theme} theme:\n  ${found.join("\n  ")}`);
}

async function walkViews(client, dir, theme, found) {
  const name = (view) => `${theme}-${view}`;
  const look = (view) => checkView(client, view, found);
  await asReturningUser(client);
  await storeAndReload(client, { settings: { guideOffered: true, reopenLastProject: false, theme } });
  await waitForView(client, ["welcome"], "look-welcome");
  await look(name("welcome"));

  await pointerClick(client, ".welcome-actions .primary");
  await waitShown(client, ".presets-dialog");
  await look(name("welcome-new-project"));
  await press(client, [], ESCAPE);
  await waitGone(client, ".presets-dialog");

  await openFromWelcome(client, dir, { theme });
  await waitShown(client, ".cm-content");
  await look(name("workspace"));

  await press(client, [CONTROL], "k");
  await waitShown(client, ".palette");
  await look(name("palette"));
  await press(client, [], ESCAPE);
  await waitGone(client, ".palette");

  for (const [view, open, css, close] of PANELS) {
    await palette(client, open);
    await waitShown(client, css);
    await look(name(view));
    await palette(client, close);
    await waitGone(client, css);
  }
  // Find in project opens and takes the focus; Escape gives it back to the editor.
  await palette(client, "Find in project");
  await waitShown(client, ".search-panel");
  await typeKeys(client, "Method");
  await client.waitFor(`return !document.querySelector(".search-panel").textContent.includes("Searching");`, { timeout: 30000 });
  await waitShown(client, ".search-panel");
  await look(name("project-search"));
  await press(client, [], ESCAPE);
  await waitGone(client, ".search-panel");

  for (const [view, open, css] of DIALOGS) {
    await palette(client, open);
    await waitShown(client, css);
    await look(name(view));
    await closeDialog(client, css);
  }

  await pointerClick(client, ".research-row");
  await waitShown(client, ".research-view .board-cards .card");
  await look(name("research"));
  await pointerClick(client, ".research-view .card-hit");
  await waitShown(client, ".card-panel");
  await look(name("research-card"));
  await clickLabelled(client, ".card-panel button", "Connect to...");
  await waitShown(client, ".connect-dialog");
  await look(name("research-connect"));
  await press(client, [], ESCAPE);
  await waitGone(client, ".connect-dialog");
  await press(client, [], ESCAPE);
  await waitGone(client, ".card-panel");
  await clickLabelled(client, ".research-toolbar button", "Graph");
  await waitShown(client, ".graph-view .graph-node");
  await look(name("research-graph"));
  await clickLabelled(client, ".research-toolbar button", "Canvas");
  await waitShown(client, ".research-view .board-cards .card");
  await pointerClick(client, `.research-toolbar button[title^="Propose groups"]`);
  await client.waitFor(`return !!document.querySelector(".tidy-panel:not([aria-busy='true'])");`, { timeout: 60000 });
  await waitShown(client, ".tidy-panel");
  await look(name("research-tidy"));
  await press(client, [], ESCAPE);
  await waitGone(client, ".tidy-panel");
}
