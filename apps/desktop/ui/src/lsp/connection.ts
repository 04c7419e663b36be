// JSON-RPC 2.0 over a text channel: numbered requests and their answers, notifications, and
// answers to the server's own requests.

export const CONNECTION_CLOSED = "The language server connection is closed.";

// What the connection talks over: one text per message, both ways.
export interface MessageChannel {
  send(text: string): Promise<unknown>;
  subscribe(listener: (text: string) => void): () => unknown;
}

// An error answer from the server, with its JSON-RPC code.
export class LanguageServerError extends Error {
  readonly code: number;
  constructor(code: number, message: string) {
    super(message);
    this.name = "LanguageServerError";
    this.code = code;
  }
}

export type RequestHandler = (params: unknown) => unknown;
export type NotificationHandler = (params: unknown) => void;

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

const INTERNAL_ERROR = -32603;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export class JsonRpcConnection {
  private readonly channel: MessageChannel;
  private readonly unsubscribe: () => unknown;
  private readonly pending = new Map<number, Pending>();
  private readonly requestHandlers = new Map<string, RequestHandler>();
  private readonly notificationHandlers = new Map<string, NotificationHandler>();
  private nextId = 1;
  private closed = false;

  constructor(channel: MessageChannel) {
    this.channel = channel;
    this.unsubscribe = channel.subscribe((text) => this.receive(text));
  }

  request(method: string, params?: unknown): Promise<unknown> {
    if (this.closed) return Promise.reject(new Error(CONNECTION_CLOSED));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      const message: Record<string, unknown> = { jsonrpc: "2.0", id, method };
      if (params !== undefined) message.params = params;
      this.channel.send(JSON.stringify(message)).catch((error: unknown) => {
        if (this.pending.delete(id)) reject(error);
      });
    });
  }

  async notify(method: string, params?: unknown): Promise<void> {
    if (this.closed) return;
    const message: Record<string, unknown> = { jsonrpc: "2.0", method };
    if (params !== undefined) message.params = params;
    await this.channel.send(JSON.stringify(message));
  }

  onRequest(method: string, handler: RequestHandler): void {
    this.requestHandlers.set(method, handler);
  }

  onNotification(method: string, handler: NotificationHandler): void {
    this.notificationHandlers.set(method, handler);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.unsubscribe();
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const request of waiting) request.reject(new Error(CONNECTION_CLOSED));
  }

  private receive(text: string): void {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (!isObject(message)) return;
    const { method, id } = message;
    if (method === undefined) {
      this.settle(message);
    } else if (typeof method === "string" && id !== undefined) {
      setTimeout(() => void this.answerServerRequest(method, id, message.params), 0);
    } else if (typeof method === "string") {
      this.notificationHandlers.get(method)?.(message.params);
    }
  }

  private settle(answer: Record<string, unknown>): void {
    if (typeof answer.id !== "number") return;
    const request = this.pending.get(answer.id);
    if (!request) return;
    this.pending.delete(answer.id);
    const error = answer.error;
    if (error !== undefined && error !== null) {
      const fields = isObject(error) ? error : {};
      const code = typeof fields.code === "number" ? fields.code : 0;
      const message = typeof fields.message === "string" ? fields.message : String(fields.message ?? "");
      request.reject(new LanguageServerError(code, message));
    } else {
      request.resolve(answer.result ?? null);
    }
  }

  private async answerServerRequest(method: string, id: unknown, params: unknown): Promise<void> {
    let reply: Record<string, unknown>;
    try {
      const handler = this.requestHandlers.get(method);
      const result = handler ? await handler(params) : null;
      reply = { jsonrpc: "2.0", id, result: result ?? null };
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      reply = { jsonrpc: "2.0", id, error: { code: INTERNAL_ERROR, message } };
    }
    try {
      await this.channel.send(JSON.stringify(reply));
    } catch {
      // The server went away; nobody is waiting for this answer.
    }
  }
}
