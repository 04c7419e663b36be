import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { artifacts, invoke, openFromWelcome, openInEditor, useProgram } from "./harness.mjs";

const scratch = fs.mkdtempSync(path.join(process.env.VASK_E2E_SCRATCH ?? os.tmpdir(), "board-"));
const project = path.join(scratch, "paper");
fs.mkdirSync(project);
fs.writeFileSync(path.join(project, "main.tex"), "\\documentclass{article}\n");
const dir = fs.realpathSync(project);
const cards = path.join(dir, "research");

// Real pointer input through the driver, at page coordinates.
function pointer(client, steps) {
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: steps }],
  });
}
const move = (x, y, duration = 0) => ({ type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y), duration });
const down = { type: "pointerDown", button: 0 };
// Keys typed into whatever has the focus, as WebDriver key actions.
function typeKeys(client, text) {
  const keys = [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
  return client.request("POST", client.sessionPath("/actions"), { actions: [{ type: "key", id: "keyboard", actions: keys }] });
}
const up = { type: "pointerUp", button: 0 };

async function showBoard(client) {
  await openFromWelcome(client, dir);
  await client.click(await client.find(".research-row"));
  await client.waitFor(`return !!document.querySelector(".board-canvas")`);
}

function layoutFile() {
  try {
    return JSON.parse(fs.readFileSync(path.join(cards, "layout.json"), "utf8"));
  } catch {
    return null;
  }
}

async function until(check, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out: ${check}`);
}

// A page to keep, served here: a title, a preview picture and enough text for a readable copy.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");
const paragraph = "Harbour tides follow the moon. Twice a day the water climbs the harbour wall and falls back again, and the fishing boats leave on the ebb. ";
let base = "";
const server = http.createServer((request, response) => {
  if (request.url === "/pic.png") {
    response.writeHead(200, { "content-type": "image/png", "content-length": PIXEL.length });
    response.end(PIXEL);
    return;
  }
  const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Tides of the old harbour</title>
    <meta name="description" content="How the moon moves the water in a small harbour.">
    <meta property="og:image" content="${base}/pic.png"></head>
    <body><article><h1>Tides of the old harbour</h1>${[1, 2, 3, 4, 5, 6].map(() => `<p>${paragraph.repeat(3)}</p>`).join("")}</article></body></html>`;
  response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
  response.end(html);
});
before(async () => {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

const script = (client, code, ...args) => client.execute(code, ...args).then((answer) => {
  if (!answer.ok) throw new Error(answer.error);
  return answer.value;
});
const liveText = (client) => client.waitFor(`return document.querySelector("[data-research-live]")?.textContent`);
const clickText = (client, selector, text) =>
  script(client, `const hit = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1]); hit?.click(); return !!hit;`, selector, text);

// A note (or, given its entry, a quote) through the add menu, at the free spot it picks; answers
// the new card's id.
async function addNote(client, text, entry = "Note") {
  const before = new Set(await script(client, `return [...document.querySelectorAll(".board-cards [data-card-id]")].map((c) => c.dataset.cardId)`));
  // A click on the menu that arrives while it is still opening can be lost: open it again then.
  for (let attempt = 0; ; attempt++) {
    if (!(await script(client, `return !!document.querySelector('[role="menu"][aria-label="Add to Research"]')`)))
      assert.ok(await clickText(client, ".research-toolbar button", "Add a card"));
    await client.waitFor(`return !!document.querySelector('[role="menu"][aria-label="Add to Research"]')`);
    assert.ok(await clickText(client, '[role="menuitem"] .label', entry));
    try {
      await client.waitFor(`return !!document.querySelector(".card-editor textarea")`, { timeout: attempt < 2 ? 5000 : 15000 });
      break;
    } catch (error) {
      if (attempt >= 2) throw error;
    }
  }
  // Typed in one go, so nothing can take the focus between the keys and Ctrl+Enter.
  const type = () =>
    script(
      client,
      `const field = document.querySelector(".card-editor textarea");
       if (!field) return false;
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, arguments[0]);
       field.dispatchEvent(new Event("input", { bubbles: true }));
       field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
       return true;`,
      text,
    );
  const added = `const known = new Set(${JSON.stringify([...before])}); return [...document.querySelectorAll(".board-cards [data-card-id]")].map((c) => c.dataset.cardId).find((id) => !known.has(id))`;
  await type();
  // On a loaded machine the save key can reach an editor that isn't listening yet: the editor
  // then stays open with the text, and the key is sent again.
  for (let attempt = 0; ; attempt++) {
    try {
      return await client.waitFor(added, { timeout: 5000 });
    } catch (error) {
      const open = await script(client, `return document.querySelector(".card-editor textarea")?.value === arguments[0]`, text);
      if (attempt >= 2 || !open) return client.waitFor(added);
      await type();
    }
  }
}

describe("the research board in the main window", () => {
  const program = useProgram({ env: { VASK_MODEL_STATUS: "downloading" } });

  test("a note added by double-click is dragged, undone and redone, and after a reload it is where it was left", async () => {
    const { client } = program;
    await showBoard(client);
    const box = (await client.execute(`const r = document.querySelector(".board-canvas").getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };`)).value;
    const at = { x: box.x + box.w / 3, y: box.y + box.h / 2 };
    await pointer(client, [move(at.x, at.y), down, up, down, up]);
    await client.waitFor(`return !!document.querySelector('[role="menu"][aria-label="Add to Research"]')`);
    // Written straight after the double-click, as the board's hint invites: every word lands
    // in the new note.
    await typeKeys(client, "Field notes from the archive");
    assert.equal(await client.waitFor(`return document.querySelector(".card-editor textarea")?.value`), "Field notes from the archive");
    const saved = await client.execute(`
      document.querySelector(".card-editor textarea").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
      return true;`);
    assert.ok(saved.ok, JSON.stringify(saved));
    const id = await client.waitFor(`return document.querySelector(".board-cards [data-card-id]")?.dataset.cardId`);
    await until(() => fs.existsSync(cards) && fs.readdirSync(cards).some((name) => name.endsWith(`${id}.md`)));
    assert.match(fs.readFileSync(path.join(cards, fs.readdirSync(cards).find((name) => name.endsWith(`${id}.md`))), "utf8"), /Field notes from the archive/);
    const placed = await until(() => layoutFile()?.cards?.[id]);

    const card = (await client.execute(`const r = document.querySelector('[data-card-id="${id}"]').getBoundingClientRect(); return { x: r.left + 40, y: r.top + 30 };`)).value;
    await pointer(client, [move(card.x, card.y), down, move(card.x + 60, card.y + 30, 100), move(card.x + 130, card.y + 80, 100), up]);
    const zoom = (await client.execute(`return Number(document.querySelector(".zoom-control button[title^='Actual']").textContent.replace("%", "")) / 100`)).value;
    const expected = { x: placed.x + Math.round(130 / zoom), y: placed.y + Math.round(80 / zoom) };
    const moved = await until(() => {
      const position = layoutFile()?.cards?.[id];
      return position && position.x !== placed.x ? position : null;
    });
    assert.ok(Math.abs(moved.x - expected.x) <= 1 && Math.abs(moved.y - expected.y) <= 1, `${JSON.stringify(moved)} vs ${JSON.stringify(expected)}`);
    assert.equal(await client.waitFor(`return document.querySelector("[data-research-live]")?.textContent`), "Moved the card");

    // Undo writes the old place back.
    await client.execute(`document.body.focus(); window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true })); return true;`);
    await until(() => {
      const position = layoutFile()?.cards?.[id];
      return position && position.x === placed.x && position.y === placed.y;
    });
    await client.execute(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, shiftKey: true, bubbles: true })); return true;`);
    await until(() => layoutFile()?.cards?.[id]?.x === moved.x);

    await client.refresh();
    await client.waitFor(`return document.readyState === "complete" && !!document.querySelector(".app-frame")`);
    await showBoard(client);
    // A card's item is placed by its margins.
    const place = await client.waitFor(`const item = document.querySelector('[data-measure="${id}"]'); return item && [item.style.marginLeft, item.style.marginTop, item.style.transform];`);
    assert.deepEqual(place, [`${moved.x}px`, `${moved.y}px`, ""]);
    assert.equal(await client.waitFor(`return document.querySelector(".research-row .count")?.textContent`), "1");
  });

  test("the board pops out into the research window and comes back when it closes", async () => {
    const { client } = program;
    const main = await client.request("GET", client.sessionPath("/window"));
    const popOut = await client.execute(`
      const button = [...document.querySelectorAll(".research-toolbar button")].find((b) => b.textContent === "Open in its own window");
      button.click();
      return true;`);
    assert.ok(popOut.ok, JSON.stringify(popOut));
    let handles = [];
    for (let i = 0; i < 100 && handles.length < 2; i++) {
      handles = await client.request("GET", client.sessionPath("/window/handles"));
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(handles.length, 2);
    const research = handles.find((handle) => handle !== main);
    await client.request("POST", client.sessionPath("/window"), { handle: research });
    await client.waitFor(`return !!document.querySelector(".board-cards [data-card-id]")`, { timeout: 20000 });
    assert.equal(await client.title(), "Research: paper");
    // The main window's Research row brings this window forward; the main window draws no
    // second board of the same space.
    await client.request("POST", client.sessionPath("/window"), { handle: main });
    await client.click(await client.find(".research-row"));
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal((await client.execute(`return !!document.querySelector(".board-canvas")`)).value, false);
    assert.equal((await client.request("GET", client.sessionPath("/window/handles"))).length, 2);
    await client.request("POST", client.sessionPath("/window"), { handle: research });
    // The click closes this window: it runs after the script has answered, or the answer can be
    // lost with the window.
    const back = await client.execute(`
      const button = [...document.querySelectorAll(".research-toolbar button")].find((b) => b.textContent === "Put back in the main window");
      setTimeout(() => button.click(), 0);
      return !!button;`);
    assert.ok(back.ok && back.value, JSON.stringify(back));
    await client.request("POST", client.sessionPath("/window"), { handle: main });
    await client.waitFor(`return !!document.querySelector(".board-canvas .board-cards [data-card-id]")`, { timeout: 20000 });
  });

  test("a link served here gets its title and preview; its readable copy opens and Escape closes it", async () => {
    const { client } = program;
    assert.ok(await clickText(client, ".research-toolbar button", "Add a card"));
    assert.ok(await clickText(client, '[role="menuitem"] .label', "Link..."));
    await client.sendKeys(await client.find(".link-form input"), `${base}/tides`);
    assert.ok(await clickText(client, ".link-form button", "Add"));
    const id = await client.waitFor(
      `return [...document.querySelectorAll(".board-cards [data-card-id]")].find((c) => c.textContent.includes("Tides of the old harbour"))?.dataset.cardId`,
      { timeout: 30000 },
    );
    await client.waitFor(`return document.querySelector('[data-card-id="${id}"] .thumb img')?.complete`, { timeout: 20000 });
    // The card is 224 board units wide, its border included; the page's picture is drawn once at
    // the size the card shows it (its picture area in device pixels), not scaled on every paint of
    // the board.
    const drawn = await script(
      client,
      `const card = document.querySelector('[data-card-id="${id}"]'); const img = card.querySelector('.thumb img'); const box = img.getBoundingClientRect();
       const zoom = Number(/scale\\((.+)\\)/.exec(document.querySelector('.board-zoom').style.transform)?.[1] ?? 1);
       return { card: Math.round((card.getBoundingClientRect().width / zoom) * 100) / 100, natural: [img.naturalWidth, img.naturalHeight], shown: [Math.round(box.width * devicePixelRatio), Math.round(box.height * devicePixelRatio)] };`,
    );
    assert.equal(drawn.card, 224);
    assert.deepEqual(drawn.natural, drawn.shown);
    for (const theme of ["light", "dark"]) {
      await script(client, `document.documentElement.dataset.theme = "${theme}"; return true;`);
      await new Promise((resolve) => setTimeout(resolve, 300));
      fs.writeFileSync(path.join(artifacts, `research-board-preview-${theme}.png`), await client.screenshot());
    }
    await script(client, `delete document.documentElement.dataset.theme; return true;`);
    // The card's hit area takes the pointer over its text; the menu button, shown once the pointer
    // is over the card, takes it above that area.
    const middle = await script(client, `const r = document.querySelector('[data-card-id="${id}"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height * 0.75 };`);
    await pointer(client, [move(middle.x, middle.y)]);
    assert.equal(await script(client, `return document.elementFromPoint(${middle.x}, ${middle.y})?.className;`), "card-hit");
    const menuAt = await client.waitFor(
      `const r = document.querySelector('[data-card-id="${id}"] .card-menu').getBoundingClientRect(); return r.width > 20 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;`,
    );
    await pointer(client, [move(menuAt.x, menuAt.y), down, up]);
    await client.waitFor(`return !!document.querySelector('[role="menu"]')`);
    assert.ok(await clickText(client, '[role="menuitem"] .label', "Read the saved copy"));
    const reader = await client.waitFor(`return document.querySelector(".reader-layer #reader-title")?.textContent`);
    assert.equal(reader, "Tides of the old harbour");
    await client.waitFor(`return document.querySelector(".reader-article")?.textContent.includes("Harbour tides follow the moon")`);
    await script(client, `(document.activeElement ?? document.querySelector(".reader-layer")).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
    await client.waitFor(`return !document.querySelector(".reader-layer")`);
  });

  test("a long quote draws the lines its clamp shows, beside the link's preview, dragged there by the pointer", async () => {
    const { client } = program;
    const words = Array.from({ length: 20000 }, (_, i) => `word${i}`).join(" ");
    const id = await addNote(client, words, "Quote or text");
    const link = await script(client, `return [...document.querySelectorAll(".board-cards [data-card-id]")].find((c) => c.querySelector(".thumb img"))?.dataset.cardId`);
    assert.ok(link, "the link card of the test before");
    // Dragged beside the link card, both in view: once the new card has come to rest under the
    // pointer's start (a loaded machine can still be placing it), to the first free place to the
    // right of, below or left of the link card that is more than a card's width from where the
    // new card lies (the board may have put it right beside the link card already).
    const [from, to] = await client.waitFor(
      `const card = document.querySelector('[data-card-id="${id}"]'); const r = card?.getBoundingClientRect(); const l = document.querySelector('[data-card-id="${link}"]').getBoundingClientRect();
       if (!r) return null;
       const from = { x: r.left + 40, y: r.top + 30 };
       const key = JSON.stringify(from); const still = window.__quoteDragFrom === key; window.__quoteDragFrom = key;
       if (!still || document.elementFromPoint(from.x, from.y)?.closest("[data-card-id]") !== card) return null;
       const free = (at) => { const end = document.elementFromPoint(at.x, at.y); return !!end?.closest(".board-canvas") && !end.closest("[data-card-id]"); };
       const to = [{ x: l.right + 60, y: l.top + 30 }, { x: l.left + 40, y: l.bottom + 40 }, { x: l.left - 200, y: l.top + 30 }]
         .find((at) => Math.hypot(at.x - from.x, at.y - from.y) > 240 && at.x > 0 && at.x + 230 < innerWidth && free(at));
       return to ? [from, to] : null;`,
      { timeout: 30000, interval: 200 },
    );
    await pointer(client, [move(from.x, from.y), down, move((from.x + to.x) / 2, (from.y + to.y) / 2, 100), move(to.x, to.y, 100), up]);
    await client.waitFor(`return document.querySelector("[data-research-live]")?.textContent === "Moved the card"`);
    // The card is drawn as clamped text is: seven lines of the quote's start, the card no taller.
    const drawn = await client.waitFor(
      `const card = document.querySelector('[data-card-id="${id}"]'); const quote = card?.querySelector(".card-quote"); if (!quote) return null;
       const range = document.createRange(); range.selectNodeContents(quote); const line = range.getClientRects()[0].height;
       const style = getComputedStyle(quote); const box = quote.getBoundingClientRect();
       return { lines: box.height / line, clamp: style.webkitLineClamp, text: quote.textContent.length, starts: quote.textContent.startsWith("“word0 word1 "),
         card: card.offsetHeight, inView: box.top >= 0 && box.bottom <= innerHeight && box.right <= innerWidth, moving: !!document.querySelector(".board-card.dragging") };`,
    );
    assert.ok(drawn.starts && drawn.clamp === "7" && Math.round(drawn.lines) === 7 && drawn.text <= 2000 && drawn.inView && !drawn.moving, JSON.stringify(drawn));
    assert.ok(drawn.card < 300, JSON.stringify(drawn));
    // What is kept is all of it.
    const file = await until(() => fs.readdirSync(cards).find((name) => name.endsWith(`${id}.md`)));
    assert.ok(fs.readFileSync(path.join(cards, file), "utf8").includes(words.slice(-2000)), "the whole quote in its file");
    for (const theme of ["light", "dark"]) {
      await script(client, `document.documentElement.dataset.theme = "${theme}"; return true;`);
      await new Promise((resolve) => setTimeout(resolve, 300));
      fs.writeFileSync(path.join(artifacts, `research-board-long-quote-${theme}.png`), await client.screenshot());
    }
    await script(client, `delete document.documentElement.dataset.theme; return true;`);
  });

  test("the connect picker takes the keys at once: Down and Enter connect the highlighted card", async () => {
    const { client } = program;
    const link = await client.waitFor(
      `return [...document.querySelectorAll(".board-cards [data-card-id]")].find((c) => c.textContent.includes("Tides of the old harbour"))?.dataset.cardId`,
    );
    const at = await script(client, `const r = document.querySelector('[data-card-id="${link}"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    await pointer(client, [move(at.x, at.y), { type: "pointerDown", button: 2 }, { type: "pointerUp", button: 2 }]);
    await client.waitFor(`return !!document.querySelector('[role="menu"]')`);
    const item = await script(client, `return [...document.querySelectorAll('[role="menuitem"]')].findIndex((b) => b.textContent.startsWith("Connect to..."))`);
    await client.click(await client.find(`[role="menu"] li:nth-child(${item + 1}) [role="menuitem"]`));
    await client.waitFor(`return !!document.querySelector(".connect-dialog")`);
    assert.equal(await script(client, `return document.activeElement?.getAttribute("aria-label")`), "Find a card to connect");
    const chosen = await script(client, `return document.querySelectorAll('.connect-dialog [role="option"] .title')[1 % document.querySelectorAll('.connect-dialog [role="option"]').length].textContent`);
    await typeKeys(client, "\uE015\uE007");
    assert.equal(await liveText(client), `Connected "Tides of the old harbour" and "${chosen}". Undo takes it back.`);
    assert.equal(await script(client, `return !!document.querySelector(".connect-dialog")`), false);
  });

  test("Tidy by topic groups the loose cards that share words on this computer, and Undo puts them back", async () => {
    const { client } = program;
    assert.equal(await script(client, `return navigator.userAgent.includes("Macintosh")`), false);
    const status = await invoke(client, "cheatsheet_model_status");
    assert.deepEqual(status.value, { available: false, reason: "downloading" });

    const first = await addNote(client, "Sourdough starter feeding schedule with rye flour");
    const second = await addNote(client, "Feeding a sourdough starter: rye flour twice a day");
    await until(() => layoutFile()?.cards?.[first] && layoutFile()?.cards?.[second]);
    const places = { [first]: layoutFile().cards[first], [second]: layoutFile().cards[second] };
    await client.waitFor(`return /^\\d+ unsorted$/.test([...document.querySelectorAll(".research-toolbar .count")].map((c) => c.textContent).find((t) => t.endsWith("unsorted")) ?? "")`);

    assert.ok(await clickText(client, ".research-toolbar button", "Tidy by topic"));
    const title = await client.waitFor(`return document.querySelector('aside[aria-label="Tidy by topic"] h2')?.textContent.match(/^1 group for 2 cards$/)?.[0]`, { timeout: 20000 });
    assert.equal(title, "1 group for 2 cards");
    const panel = await script(client, `return document.querySelector('aside[aria-label="Tidy by topic"]').textContent`);
    assert.match(panel, /Grouped on this computer by the words the cards share/);
    const name = await script(client, `return document.querySelector('input[aria-label="Name of group 1"]').value`);
    assert.ok(name.length > 0);
    await client.waitFor(`return [...document.querySelectorAll(".group-frame.proposed [data-group-pill]")].some((p) => p.getAttribute("aria-label").startsWith("Proposed group ${name}, 2 cards"))`);

    assert.ok(await clickText(client, 'aside[aria-label="Tidy by topic"] button', "Apply"));
    assert.equal(await liveText(client), "Made a group of 2 cards. Undo puts the cards back.");
    const group = await until(() => layoutFile()?.groups?.find((g) => g.cards.includes(first)));
    assert.deepEqual([...group.cards].sort(), [first, second].sort());
    assert.equal(group.name, name);

    await script(client, `document.body.focus(); window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true })); return true;`);
    await until(() => {
      const layout = layoutFile();
      return layout && !layout.groups?.some((g) => g.cards.includes(first)) && JSON.stringify(layout.cards[second]) === JSON.stringify(places[second]);
    });
  });

  test("in the research window a new card reaches the main window's board, and a cite goes into the main editor", async () => {
    const { client } = program;
    const main = await client.request("GET", client.sessionPath("/window"));
    const count = Number(await client.waitFor(`return document.querySelector(".research-row .count")?.textContent`));
    assert.ok(await clickText(client, ".research-toolbar button", "Open in its own window"));
    let handles = [];
    for (let i = 0; i < 100 && handles.length < 2; i++) {
      handles = await client.request("GET", client.sessionPath("/window/handles"));
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const research = handles.find((handle) => handle !== main);
    await openInEditor(client, "main.tex", "documentclass");

    await client.request("POST", client.sessionPath("/window"), { handle: research });
    await client.waitFor(`return !!document.querySelector(".board-cards [data-card-id]")`, { timeout: 20000 });
    await addNote(client, "Written in the research window");
    await client.request("POST", client.sessionPath("/window"), { handle: main });
    await client.waitFor(`return document.querySelector(".research-row .count")?.textContent === "${count + 1}"`, { timeout: 20000 });

    await client.request("POST", client.sessionPath("/window"), { handle: research });
    await client.waitFor(
      `const card = [...document.querySelectorAll(".board-cards [data-card-id]")].find((c) => c.textContent.includes("Tides of the old harbour"));
       card?.querySelector(".card-menu")?.click(); return !!document.querySelector('[role="menu"]')`,
    );
    assert.ok(await clickText(client, '[role="menuitem"] .label', "Cite in the paper"));
    await client.request("POST", client.sessionPath("/window"), { handle: main });
    const cited = await client.waitFor(`return document.querySelector(".cm-content")?.textContent.match(/\\\\cite\\{([^}]+)\\}/)?.[1]`, { timeout: 20000 });
    await until(() => fs.existsSync(path.join(dir, "refs.bib")) && fs.readFileSync(path.join(dir, "refs.bib"), "utf8").includes(`@online{${cited},`));

    await client.request("POST", client.sessionPath("/window"), { handle: research });
    await clickText(client, ".research-toolbar button", "Put back in the main window");
    await client.request("POST", client.sessionPath("/window"), { handle: main });
  });
});
