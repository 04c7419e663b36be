// The language server as a feature of the open project: texlab started for the project's
// folder, every buffer opened in it, edits sent as whole texts shortly after typing stops, and
// the editor's completion and go-to-definition answered through it.
import { workspaceCommands, type LanguageServerChannel } from "../bridge";
import type { SessionFeature } from "../session/features";
import type { ProjectSession } from "../session/ProjectSession";
import { LanguageServerClient, type Definition } from "./client";
import type { CompletionItem, LspPosition } from "./completion";
import { JsonRpcConnection } from "./connection";

export const languageServerFeatureName = "language-server";
export const syncDelayMs = 150;
// How long a closing project's server may take to answer `shutdown` before it is stopped.
export const shutdownGraceMs = 1000;

export type LanguageServerStarter = (project: string) => Promise<LanguageServerChannel>;

export interface LanguageServerFeature extends SessionFeature {
  // Settles when the server is ready (true) or will not run for this project (false).
  readonly ready: Promise<boolean>;
  complete(path: string, position: LspPosition, prefix: string): Promise<CompletionItem[]>;
  definition(path: string, position: LspPosition): Promise<Definition | null>;
}

interface Running {
  channel: LanguageServerChannel;
  connection: JsonRpcConnection;
  client: LanguageServerClient;
}

// The native side runs one server and its stop command ends whichever one that is. A project
// opens before the previous one is disposed, so only the newest start may stop the server.
let startsIssued = 0;

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function languageServerFeature(
  session: ProjectSession,
  start: LanguageServerStarter = (project) => workspaceCommands.startLanguageServer(project),
): LanguageServerFeature {
  const ticket = ++startsIssued;
  const unsynced = new Set<string>();
  // Paths the server knows, so a move can open the buffer again under its new path.
  const known = new Set<string>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running: Running | null = null;
  // The connection while `initialize` waits, closed by a dispose so the wait ends.
  let starting: JsonRpcConnection | null = null;
  let disposed = false;
  // Notifications go out one after another: the native side may see concurrent sends in
  // any order, and a didChange must never overtake its didOpen.
  let queue: Promise<unknown> = Promise.resolve();

  const enqueue = (send: (client: LanguageServerClient) => Promise<void>) => {
    const client = running?.client;
    if (!client) return;
    queue = queue.then(() => send(client)).catch(() => undefined);
  };

  const teardown = async (server: Running) => {
    try {
      await Promise.race([server.client.shutdown(), delay(shutdownGraceMs)]);
    } catch {
      // Stopped below whatever the answer.
    }
    server.connection.close();
    if (ticket === startsIssued) await server.channel.stop().catch(() => undefined);
    else server.channel.close();
  };

  const ready = (async (): Promise<boolean> => {
    let channel: LanguageServerChannel;
    try {
      channel = await start(session.dir);
    } catch {
      return false;
    }
    const connection = new JsonRpcConnection(channel);
    let client: LanguageServerClient;
    try {
      if (disposed) throw new Error("The project closed while its language server started.");
      starting = connection;
      client = await LanguageServerClient.start(connection, session.dir, session.name);
    } catch {
      connection.close();
      if (ticket === startsIssued) await channel.stop().catch(() => undefined);
      else channel.close();
      return false;
    } finally {
      starting = null;
    }
    const server = { channel, connection, client };
    if (disposed) {
      await teardown(server);
      return false;
    }
    running = server;
    // Buffers loaded or edited while the server started go out with their current text.
    unsynced.clear();
    for (const [path, buffer] of session.buffers) {
      known.add(path);
      enqueue((c) => c.open(path, buffer.current));
    }
    return true;
  })();

  const sync = (): Promise<unknown> => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    for (const path of unsynced) {
      const buffer = session.buffers.get(path);
      if (buffer) enqueue((c) => c.change(path, buffer.current));
    }
    unsynced.clear();
    return queue;
  };

  // The server ready and every edit sent, or null when there is none.
  const synced = async (): Promise<LanguageServerClient | null> => {
    if (!(await ready) || disposed || running === null) return null;
    const client = running.client;
    await sync();
    return disposed ? null : client;
  };

  return {
    name: languageServerFeatureName,
    ready,
    loaded(path, text) {
      known.add(path);
      unsynced.delete(path);
      enqueue((c) => c.open(path, text));
    },
    edited(path) {
      if (running === null) return;
      unsynced.add(path);
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void sync(), syncDelayMs);
    },
    moved(map) {
      for (const path of [...known]) {
        const next = map(path);
        if (next === null || next === path) continue;
        known.delete(path);
        known.add(next);
        // The open carries the current text, pending edits included.
        unsynced.delete(path);
        const buffer = session.buffers.get(next);
        if (buffer) enqueue((c) => c.open(next, buffer.current));
      }
    },
    removed(paths) {
      for (const path of paths) {
        known.delete(path);
        unsynced.delete(path);
      }
    },
    async complete(path, position, prefix) {
      const client = await synced();
      return client ? client.complete(path, position, prefix) : [];
    },
    async definition(path, position) {
      const client = await synced();
      if (!client) return null;
      const target = await client.definition(path, position);
      return disposed ? null : target;
    },
    dispose() {
      disposed = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (running !== null) void teardown(running);
      running = null;
      starting?.close();
    },
  };
}
