import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { openFromWelcome, useProgram } from "./harness.mjs";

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

describe("the research board in the main window", () => {
  const program = useProgram();

  test("a note added by double-click is dragged, undone and redone, and after a reload it is where it was left", async () => {
    const { client } = program;
    await showBoard(client);
    const box = (await client.execute(`const r = document.querySelector(".board-canvas").getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };`)).value;
    const at = { x: box.x + box.w / 3, y: box.y + box.h / 2 };
    await pointer(client, [move(at.x, at.y), down, up, down, up]);
    await client.waitFor(`return !!document.querySelector('[role="menu"][aria-label="Add to Research"]')`);
    await client.click(await client.find('[role="menuitem"]'));
    const field = await client.find('.card-editor textarea');
    await client.sendKeys(field, "Field notes from the archive");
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
    const transform = await client.waitFor(`return document.querySelector('[data-measure="${id}"]')?.style.transform`);
    assert.equal(transform, `translate(${moved.x}px, ${moved.y}px)`);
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
    const back = await client.execute(`
      [...document.querySelectorAll(".research-toolbar button")].find((b) => b.textContent === "Put back in the main window").click();
      return true;`);
    assert.ok(back.ok, JSON.stringify(back));
    await client.request("POST", client.sessionPath("/window"), { handle: main });
    await client.waitFor(`return !!document.querySelector(".board-canvas .board-cards [data-card-id]")`, { timeout: 20000 });
  });
});
