// One settings record per window: read and normalised from local storage, written whole on
// every change, and read again when the other window writes it.
import { useSyncExternalStore } from "react";
import { defaultOf, readSettings, type SettingKey, type Settings } from "./schema";
import { readStored, writeStored } from "./storage";

export const SETTINGS_KEY = "settings";

export class SettingsStore {
  private value: Settings;
  private readonly listeners = new Set<() => void>();
  private readonly onStorage = (event: StorageEvent) => {
    if (event.key !== SETTINGS_KEY) return;
    this.value = readSettings(readStored);
    this.notify();
  };

  constructor(private readonly target: Window = window) {
    this.value = readSettings(readStored);
    target.addEventListener("storage", this.onStorage);
  }

  get current(): Settings {
    return this.value;
  }

  get<K extends SettingKey>(key: K): Settings[K] {
    return this.value[key];
  }

  // Sets the key as given; callers round and clamp numbers first.
  update<K extends SettingKey>(key: K, value: Settings[K]): void {
    this.value = { ...this.value, [key]: value };
    writeStored(SETTINGS_KEY, JSON.stringify(this.value));
    this.notify();
  }

  reset(key: SettingKey): void {
    this.update(key, defaultOf(key));
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  dispose(): void {
    this.target.removeEventListener("storage", this.onStorage);
    this.listeners.clear();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export function useSettings(store: SettingsStore): Settings {
  return useSyncExternalStore(store.subscribe, () => store.current);
}
