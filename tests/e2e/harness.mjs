// Shared set-up of the end-to-end tests: one WebKitWebDriver per test file and a session on
// the real program, started with the arguments and environment a test asks for.
import { after, before } from "node:test";
import { execFileSync } from "node:child_process";
import path from "node:path";
import fs from "node:fs";
import { descendants, startDriver } from "./webdriver.mjs";

export const binary = process.env.VASK_BINARY ?? path.resolve("build/vask");
export const artifacts = process.env.VASK_E2E_ARTIFACTS ?? path.resolve("build/e2e-artifacts");
fs.mkdirSync(artifacts, { recursive: true });

// Gives the test file a started program; `options.args` go after --automation. The
// program's environment is this process's, so set variables before calling.
export function useProgram(options = {}) {
  const state = { client: null, stop: null, driver: null };
  before(async () => {
    Object.assign(process.env, options.env ?? {});
    const started = await startDriver();
    state.stop = started.stop;
    state.client = started.client;
    state.driver = started.driver;
    await state.client.start(binary, options.args ?? []);
    // Once the frame has left its launch screen, the launch's own commands (the capture
    // shortcut from the settings, the startup project) have been sent, so a test's calls come
    // after them.
    await waitForView(state.client, ["welcome", "workspace", "benchmark"], "launch");
  });
  after(async () => {
    await state.stop?.();
  });
  return state;
}

// The processes of the program under test (the driver's own descendants): never those of
// other programs on the machine, which may run the same executables.
export function programProcesses(state) {
  return descendants(state.driver.pid);
}

// Calls a command in the page and answers {ok, value} or {ok: false, error}.
export function invoke(client, name, args, options) {
  return client.execute(
    `const [name, args, options] = arguments; return await window.__VASK_SHELL__.invoke(name, args, options);`,
    name,
    args ?? {},
    options ?? {},
  );
}

// Stores `entries` (key to value, stored as JSON) in the page's local storage and reloads.
export async function storeAndReload(client, entries) {
  const stored = await client.execute(
    `for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, JSON.stringify(value));
     return true;`,
    entries,
  );
  if (!stored.ok) throw new Error(`local storage: ${stored.error}`);
  await client.refresh();
}

// After a program's start: the very first start opens the guide project; this puts the program
// where a returning user finds it, on the welcome view.
export async function asReturningUser(client) {
  const view = await waitForView(client, ["welcome", "workspace"], "returning");
  if (view !== "welcome") await storeAndReload(client, { settings: { guideOffered: true, reopenLastProject: false } });
  await waitForView(client, ["welcome"], "returning-welcome");
}

// Waits until the loaded page shows one of `views` and answers it. A start that opens a project
// (the guide on the very first start) can take long on a loaded machine; a timeout leaves a
// screenshot named after `what` and says which view the page was stuck on.
export async function waitForView(client, views, what) {
  try {
    return await client.waitFor(
      `const view = document.querySelector(".app-frame")?.dataset.view;
       return !!window.__VASK_SHELL__ && document.readyState === "complete" && arguments[0].includes(view) && view;`.replace(
        "arguments[0]",
        JSON.stringify(views),
      ),
      { timeout: 90000 },
    );
  } catch (error) {
    const stuck = await client
      .execute(`return [document.readyState, document.querySelector(".app-frame")?.dataset.view ?? null, document.body?.innerText.slice(0, 300) ?? ""];`)
      .catch(() => null);
    await client
      .screenshot()
      .then((png) => fs.writeFileSync(path.join(artifacts, `start-${what}-${process.pid}.png`), png))
      .catch(() => {});
    throw new Error(`the program didn't reach ${views.join(" or ")}; the page was at ${JSON.stringify(stuck?.value ?? stuck)}`, { cause: error });
  }
}

// Opens `dir` the way a user does: from the welcome screen's recent list, with the given
// settings stored first (by default nothing reopens or builds on its own).
export async function openFromWelcome(client, dir, settings = {}) {
  const stored = { reopenLastProject: false, guideOffered: true, buildWhileTyping: false, editorMode: "source", ...settings };
  await storeAndReload(client, { "recent-projects": [dir], settings: stored });
  await client.waitFor(`return !!document.querySelector(".recent-open");`);
  await client.click(await client.find(".recent-open"));
  // Opening reads and indexes the project, which a loaded machine can stretch past the usual wait.
  await client.waitFor(`return !!document.querySelector('[data-path="main.tex"]');`, { timeout: 60000 });
  // The editor and the preview load with the first project: a test starts once they are drawn.
  await client.waitFor(`return !document.querySelector(".view-loading:not(.view-load-failed)");`, { timeout: 60000 });
}

// Opens a file of the tree in the editor and waits until the editor shows `expected`.
export async function openInEditor(client, file, expected) {
  // The row can come after the one a test waited for when the project opened.
  const row = `[data-path="${file}"]`;
  await client.waitFor(`return !!document.querySelector(${JSON.stringify(row)});`);
  // A press while the editor's code still loads must wait for it like any other press.
  await client.waitFor(`return !document.querySelector(".view-loading:not(.view-load-failed)");`, { timeout: 60000 });
  await client.click(await client.find(row));
  try {
    await client.waitFor(`return document.querySelector(".cm-content")?.textContent.includes(${JSON.stringify(expected)});`);
  } catch (error) {
    // Say what the editor showed instead, with a picture of it.
    const shown = await client
      .execute(
        `return { selected: document.querySelector("[data-path][aria-selected=true], [data-path][aria-current]")?.dataset.path ?? null,
                  editors: document.querySelectorAll(".cm-content").length,
                  text: document.querySelector(".cm-content")?.textContent.slice(0, 200) ?? null };`,
      )
      .catch(() => null);
    await client
      .screenshot()
      .then((png) => fs.writeFileSync(path.join(artifacts, `open-${path.basename(file)}-${process.pid}.png`), png))
      .catch(() => {});
    throw new Error(`${file} didn't show ${JSON.stringify(expected)}; the editor showed ${JSON.stringify(shown?.value ?? shown)}`, { cause: error });
  }
}

// Presses `key` with `modifiers` held, as WebDriver key actions.
export function press(client, modifiers, key) {
  const down = [...modifiers, key].map((value) => ({ type: "keyDown", value }));
  const up = [key, ...[...modifiers].reverse()].map((value) => ({ type: "keyUp", value }));
  return client.request("POST", client.sessionPath("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
}

// Clicks the enabled button labelled `label` inside `scope`; false when there is none.
export function clickButton(client, scope, label) {
  return client.execute(
    `const button = [...document.querySelectorAll(arguments[0] + " button")].find((b) => b.textContent.trim() === arguments[1] && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    scope,
    label,
  );
}

// Puts the caret at the end of the first editor line whose text is `text`, focusing the editor
// that holds it (an included file's nested editor too).
export function caretAtEndOf(client, text) {
  return client.execute(
    `const line = [...document.querySelectorAll(".cm-line")].find((l) => l.textContent === arguments[0]);
     if (!line) return false;
     line.closest(".cm-content").focus();
     const range = document.createRange();
     range.selectNodeContents(line);
     range.collapse(false);
     const selection = document.getSelection();
     selection.removeAllRanges();
     selection.addRange(range);
     await new Promise((resolve) => setTimeout(resolve, 100));
     return true;`,
    text,
  );
}

// Waits until the first build's PDF is drawn in the preview, so that what a test does next
// doesn't race the first render of the project.
export async function waitForPreview(client, timeout = 60000) {
  await client.waitFor(
    `const layer = document.querySelector(".preview-pages-area .pdf-layer");
     return !!layer && layer.style.visibility !== "hidden" && !!layer.querySelector('.pdf-page[data-page="0"] canvas');`,
    { timeout },
  );
}

// Types a path into the native chooser titled `title` and presses Return, until `handedOver`
// (a timeout in ms) answers true or the chooser has closed. Keys sent while the chooser is still
// settling are sometimes lost, so a chooser that stays open gets the path once more; `typed` runs
// after the first typing (for a screenshot).
export async function typeIntoChooser(title, file, handedOver, typed = async () => {}) {
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", title], { timeout: 15000 });
  for (let attempt = 0; attempt < 3; attempt += 1) {
    try {
      execFileSync("xdotool", ["search", "--onlyvisible", "--name", title, "windowfocus", "--sync"], { timeout: 5000 });
    } catch {
      return; // the chooser has closed
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+l"]);
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
    execFileSync("xdotool", ["type", "--delay", "20", file]);
    // The location field completes as it is typed; Return before it settles is lost.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    if (attempt === 0) await typed();
    execFileSync("xdotool", ["key", "Return"]);
    if (await handedOver(6000)) return;
  }
}

// Clicks the element that `css` finds the way a person does: the pointer moves to its centre and
// presses there, so whatever is drawn on top at that point takes the click.
export async function pointerClick(client, css, { button = 0, count = 1 } = {}) {
  const element = await client.find(css);
  const presses = [];
  for (let i = 0; i < count; i += 1) presses.push({ type: "pointerDown", button }, { type: "pointerUp", button });
  return client.request("POST", client.sessionPath("/actions"), {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", duration: 0, origin: { "element-6066-11e4-a52e-4f735466cecf": element }, x: 0, y: 0 }, ...presses],
      },
    ],
  });
}

// Types `text` into whatever has the focus, as key actions.
export function typeKeys(client, text) {
  const actions = [...text].flatMap((value) => [
    { type: "keyDown", value },
    { type: "keyUp", value },
  ]);
  return client.request("POST", client.sessionPath("/actions"), { actions: [{ type: "key", id: "keyboard", actions }] });
}
