import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ZoteroAccount } from "../settings/zoteroAccount";
import type { Link } from "./api";
import { ZoteroSyncStore } from "./syncStore";
import { ZoteroSyncControl } from "./ZoteroSyncControl";

afterEach(cleanup);

const ACCOUNT = { username: "ada", userId: 1, libraries: [{ ref: { type: "user" as const, id: 1 }, name: "My Library", writable: true }] };

function account(answer: unknown = ACCOUNT) {
  let handler: (payload: unknown) => void = () => {};
  const api = {
    account: vi.fn(async () => answer as typeof ACCOUNT | null),
    connect: vi.fn(async () => ACCOUNT),
    refreshAccount: vi.fn(async () => null),
    disconnect: vi.fn(async () => undefined),
  };
  const listen = vi.fn(async (_event: string, h: (payload: unknown) => void) => {
    handler = h;
    return () => undefined;
  });
  const emit = vi.fn(async () => undefined);
  const store = new ZoteroAccount({ api, listen, emit });
  return { store, api, listen, emit, fire: (payload: unknown) => handler(payload) };
}

describe("ZoteroAccount", () => {
  it("loads once and follows the window event", async () => {
    const { store, api, listen, fire } = account();
    await Promise.all([store.load(), store.load()]);
    expect(listen).toHaveBeenCalledTimes(1);
    expect(api.account).toHaveBeenCalledTimes(1);
    expect(store.account).toEqual(ACCOUNT);
    store.markAuthFailed();
    fire({ connected: false });
    await act(async () => {});
    expect(store.authFailed).toBe(true);
    expect(api.account).toHaveBeenCalledTimes(2);
    fire({ connected: true });
    expect(store.authFailed).toBe(false);
  });

  it("connect, refresh and disconnect tell the other windows", async () => {
    const { store, emit } = account(null);
    await store.connect("k");
    expect(emit).toHaveBeenLastCalledWith("zotero://account", { connected: true });
    expect(await store.refresh()).toBeNull();
    expect(emit).toHaveBeenLastCalledWith("zotero://account", { connected: false });
    await store.disconnect();
    expect(store.account).toBeNull();
  });

  it("a failed report is no account; a failed connect changes nothing", async () => {
    const { store, api } = account();
    api.account.mockRejectedValueOnce("no keychain");
    await store.load();
    expect(store.state).toMatchObject({ account: null, loaded: true });
    api.connect.mockRejectedValueOnce("That doesn't look like a Zotero API key. A key has 24 letters and digits.");
    await expect(store.connect("x")).rejects.toMatch(/doesn't look like/);
    expect(store.account).toBeNull();
  });
});

const LINK: Link = { library: { type: "user", id: 1 }, collection: "C", groups: {} };

function control(options: { link: Link | null; account: typeof ACCOUNT | null; fail?: unknown; enable?: unknown }) {
  const api = {
    space: vi.fn(async () => options.link),
    sync: vi.fn(async () => (options.fail ? Promise.reject(options.fail) : { status: "done" as const, result: { pulled: 0, pushed: 0, removed: 0, changedFiles: false, notices: [] } })),
    enable: vi.fn(async () => options.enable ?? { status: "done" as const, result: LINK }),
    disable: vi.fn(async () => undefined),
  };
  const zotero = new ZoteroSyncStore("/p", { api: api as never, storage: null, events: null, online: () => true, library: () => LINK.library, name: () => "Paper" });
  const accounts = account(options.account).store;
  const openSettings = vi.fn();
  render(<ZoteroSyncControl zotero={zotero} now={Date.now()} name="Paper" account={accounts} openSettings={openSettings} />);
  return { zotero, accounts, api, openSettings };
}

describe("ZoteroSyncControl", () => {
  it("an unlinked space has no label; without an account the switch leads to Settings", async () => {
    const { zotero, accounts, openSettings, api } = control({ link: null, account: null });
    await act(async () => {
      await accounts.load();
      await zotero.start();
    });
    const trigger = screen.getByRole("button", { name: "Zotero sync" });
    expect(trigger.getAttribute("title")).toBe("Sync with Zotero");
    fireEvent.click(trigger);
    expect(screen.getByText("Connect a Zotero account in Settings first.")).toBeTruthy();
    fireEvent.click(screen.getByRole("switch"));
    expect(openSettings).toHaveBeenCalledWith("zotero");
    expect(api.enable).not.toHaveBeenCalled();
    zotero.dispose();
  });

  it("a refused key reads Reconnect Zotero, with Sync now disabled", async () => {
    const { zotero, accounts } = control({ link: LINK, account: ACCOUNT, fail: { kind: "auth", message: "Connect your Zotero account in Settings to sync.", retryAfter: null } });
    await act(async () => {
      await accounts.load();
      await zotero.start();
    });
    fireEvent.click(screen.getByRole("button", { name: "Zotero sync: Reconnect Zotero" }));
    expect((screen.getByText("Sync now") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("alert").textContent).toContain("Connect your Zotero account in Settings to sync.");
    zotero.dispose();
  });

  it("turning sync on while another window sets it up shows the busy text and stays off", async () => {
    const { zotero, accounts } = control({ link: null, account: ACCOUNT, enable: { status: "busy" } });
    await act(async () => {
      await accounts.load();
      await zotero.start();
    });
    fireEvent.click(screen.getByRole("button", { name: "Zotero sync" }));
    expect(screen.getByText("Keeps these cards in Vask / Paper in My Library, and brings changes made in Zotero back here.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("switch")));
    expect(screen.getByRole("alert").textContent).toBe("Vask is already setting up Zotero for this space. Try again in a moment.");
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("false");
    zotero.dispose();
  });
});
