// Proportional memory (Pss, so pages shared between processes count once) of the processes
// below one process: the program or the bare window and their web processes. TeX engines and
// other children are no part of the window and are left out.
import fs from "node:fs";

const WINDOW = /^(vask|MiniBrowser|WebKit)/;
const FIELDS = ["Pss", "Pss_Anon", "Pss_File", "Rss"];

function childrenByParent() {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {}
  }
  return children;
}

// Where a web process's memory lies, read from its mappings: malloc's heaps (the main one and
// the per-thread ones glibc maps on 64 MiB boundaries), compiled code, shared buffers, files,
// and the rest of its anonymous memory (WebKit's own allocator: script heaps, the page's nodes,
// canvases and the compositor's surfaces; also malloc's blocks past its mmap threshold, each
// mapped alone).
const SHARES = ["malloc", "code", "shared", "files", "other"];

function sharesOf(pid) {
  const kib = Object.fromEntries(SHARES.map((key) => [key, 0]));
  let share = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const mapping = /^([0-9a-f]+)-[0-9a-f]+ (\S+) \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (mapping) {
      const [, start, perms, name] = mapping;
      const anonymous = name === "" || name.startsWith("[anon");
      if (name === "[heap]" || (anonymous && perms === "rw-p" && BigInt(`0x${start}`) % (64n << 20n) === 0n)) share = "malloc";
      else if (anonymous && perms.includes("x")) share = "code";
      else if (name.startsWith("/memfd:") || name.startsWith("/dev/shm/")) share = "shared";
      else if (name.startsWith("/")) share = "files";
      else share = "other";
    } else if (share && line.startsWith("Pss:")) kib[share] += Number(line.split(/\s+/)[1]);
  }
  return kib;
}

/**
 * MiB below `root` (the root itself not counted, as it is the driver), as a Number, with
 * `parts`: each process name's Pss (anonymous + file-backed) for the report, and `shares`:
 * the web processes' Pss by kind of mapping.
 */
export function memoryBelow(root) {
  const children = childrenByParent();
  const byName = new Map();
  const shares = Object.fromEntries(SHARES.map((key) => [key, 0]));
  let kib = 0;
  const queue = [...(children.get(root) ?? [])];
  while (queue.length) {
    const pid = queue.shift();
    queue.push(...(children.get(pid) ?? []));
    try {
      const name = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (!WINDOW.test(name)) continue;
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const field = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
      const part = byName.get(name) ?? Object.fromEntries(FIELDS.map((key) => [key, 0]));
      for (const key of FIELDS) part[key] += field(key);
      byName.set(name, part);
      kib += field("Pss");
      if (name.startsWith("WebKitWebProces")) for (const [key, value] of Object.entries(sharesOf(pid))) shares[key] += value;
    } catch {}
  }
  const mib = (value) => (value / 1024).toFixed(0);
  const parts = [...byName]
    .map(([name, part]) => `${name} ${mib(part.Pss)} (anon ${mib(part.Pss_Anon)}, files ${mib(part.Pss_File)})`)
    .join(", ");
  const web = SHARES.map((key) => `${key} ${mib(shares[key])}`).join(", ");
  return Object.assign(new Number(kib / 1024), { parts, shares: web });
}
