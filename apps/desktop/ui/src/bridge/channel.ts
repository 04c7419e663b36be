// The callback channel of long commands: the native side sends `channel://<id>` events with
// {index, message}; messages reach the handler in index order, an early one waiting for its
// predecessors.
import { listen, type Unlisten } from "./invoke";

let nextId = 1;

interface Numbered<T> {
  index: number;
  message: T;
}

export class Channel<T = unknown> {
  readonly id: number;
  private next = 0;
  private readonly held = new Map<number, T>();
  private unlisten: Unlisten | null = null;
  private closed = false;

  private constructor(private readonly onMessage: (message: T) => void) {
    this.id = nextId++;
  }

  // Subscribes before resolving, so no message of the command can be missed.
  static async open<T>(onMessage: (message: T) => void): Promise<Channel<T>> {
    const channel = new Channel<T>(onMessage);
    const unlisten = await listen<Numbered<T>>(channel.event, (event) => channel.receive(event.payload));
    if (channel.closed) unlisten();
    else channel.unlisten = unlisten;
    return channel;
  }

  get event(): string {
    return `channel://${this.id}`;
  }

  // What a command argument holding the channel looks like on the wire.
  toJSON(): { channel: number } {
    return { channel: this.id };
  }

  receive(numbered: Numbered<T> | null | undefined): void {
    if (this.closed || !numbered || !Number.isInteger(numbered.index) || numbered.index < this.next) return;
    this.held.set(numbered.index, numbered.message);
    while (this.held.has(this.next)) {
      const message = this.held.get(this.next) as T;
      this.held.delete(this.next);
      this.next += 1;
      this.onMessage(message);
    }
  }

  close(): void {
    this.closed = true;
    this.held.clear();
    this.unlisten?.();
    this.unlisten = null;
  }
}
