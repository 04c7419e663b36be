// Comparing a file's disk text with its buffer, and telling a vanished file from a failed read.
import type { DiskState, FileBuffer } from "./types";

export function diskState(buffer: FileBuffer, disk: string, known: string | undefined): DiskState {
  if (disk === buffer.saved) return "same";
  if (buffer.current === buffer.saved) return "reload";
  if (disk === buffer.current) return "adopt";
  if (known !== undefined && disk === known) return "known";
  return "conflict";
}

const GONE = [/\bos error 2\b/i, /not found/i, /no such file/i];

// Only these read failures mean the file is gone; any other one says nothing about the disk.
export function isGoneError(message: string): boolean {
  return GONE.some((pattern) => pattern.test(message));
}
