// How long a test waits for something before it calls it hung. A wait is a guard against a
// hang, never a bet on the machine's speed: a loaded machine may take many seconds.
export const waitLimit = { timeout: 60_000, interval: 20 };
