// A scripted language server for the client's tests: it records what the client sends and
// answers requests through per-method scripts, as texlab would over the bridge.
import type { MessageChannel } from "./connection";

export interface SentMessage {
  jsonrpc: string;
  id?: number;
  method?: string;
  params?: unknown;
  result?: unknown;
  error?: { code: number; message: string };
}

type Script = (params: unknown) => unknown;

export class ScriptedServer implements MessageChannel {
  readonly sent: SentMessage[] = [];
  sendFailure: unknown = null;
  private readonly listeners = new Set<(text: string) => void>();
  private readonly scripts = new Map<string, Script>();

  // Answers requests for `method` with the script's value, or an error when it throws
  // {code, message}.
  answer(method: string, script: Script): void {
    this.scripts.set(method, script);
  }

  async send(text: string): Promise<void> {
    if (this.sendFailure !== null) throw this.sendFailure;
    const message = JSON.parse(text) as SentMessage;
    this.sent.push(message);
    const script = message.method !== undefined && message.id !== undefined ? this.scripts.get(message.method) : undefined;
    if (!script) return;
    const id = message.id;
    queueMicrotask(() => {
      try {
        this.push({ jsonrpc: "2.0", id, result: script(message.params) });
      } catch (error) {
        this.push({ jsonrpc: "2.0", id, error });
      }
    });
  }

  subscribe(listener: (text: string) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  get listening(): boolean {
    return this.listeners.size > 0;
  }

  push(message: unknown): void {
    this.pushText(JSON.stringify(message));
  }

  pushText(text: string): void {
    for (const listener of [...this.listeners]) listener(text);
  }

  methods(): (string | undefined)[] {
    return this.sent.map((message) => message.method);
  }
}

export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
