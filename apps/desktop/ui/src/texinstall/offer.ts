// The missing-package offer: the `.sty` and `.cls` files the last build couldn't find, planned
// once per set of names, and the card's model built from that plan and the runner's state.
import type { MissingPackages } from "../bridge";
import { missingPackagesRunner, startMissingInstall, texInstallApi, type InstallRunner, type InstallStatus, type TexInstallApi } from "./runner";

export interface MissingPackagesOffer {
  packages: string[];
  command: string | null;
  canInstall: boolean;
  unknown: boolean;
  status: InstallStatus;
  line: string;
  error: string | null;
  onInstall: () => void;
}

/** "a", "a and b", "a, b and c". */
export function joinNames(names: readonly string[]): string {
  if (names.length === 0) return "";
  if (names.length === 1) return names[0]!;
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

export class MissingOfferPlanner {
  private lastKey = "";
  private files: string[] = [];
  private slot: { key: string; plan: MissingPackages } | null = null;
  private readonly listeners = new Set<() => void>();
  private made: { planVersion: number; runnerVersion: number; offer: MissingPackagesOffer } | null = null;
  version = 0;

  constructor(
    private readonly api: TexInstallApi = texInstallApi,
    private readonly runner: InstallRunner = missingPackagesRunner,
    private readonly install: (files: string[]) => void = (files) => startMissingInstall(files, api),
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The missing files of the newest problems; the same set again plans nothing. */
  update(files: readonly string[]): void {
    const key = files.join(",");
    if (key === this.lastKey) return;
    this.lastKey = key;
    this.files = [...files];
    this.changed();
    if (this.runner.status !== "running") this.runner.reset();
    if (files.length === 0) {
      this.slot = null;
      this.changed();
      return;
    }
    this.api.missing([...files]).then(
      (plan) => {
        if (this.lastKey !== key) return;
        this.slot = plan ? { key, plan } : null;
        this.changed();
      },
      () => undefined,
    );
  }

  /** The same object while neither the plan nor the runner changed, so views can compare it. */
  offer(): MissingPackagesOffer | null {
    if (!this.slot || this.slot.key !== this.lastKey) return null;
    if (this.made && this.made.planVersion === this.version && this.made.runnerVersion === this.runner.version) return this.made.offer;
    const offer = this.build(this.slot.plan);
    this.made = { planVersion: this.version, runnerVersion: this.runner.version, offer };
    return offer;
  }

  private build(plan: MissingPackages): MissingPackagesOffer {
    const files = this.files;
    return {
      packages: plan.packages,
      command: plan.command,
      canInstall: plan.installer !== null,
      unknown: plan.unknown,
      status: this.runner.status,
      line: this.runner.line,
      error: this.runner.error,
      onInstall: () => this.install(files),
    };
  }

  private changed(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }
}

/** The main window's one planner. */
export const missingOffers = new MissingOfferPlanner();
