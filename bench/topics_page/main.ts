// The topic engine benchmark page: grouping in the tidy worker (500 and 2,000 cards with
// 3,000-character page texts), the index of 1,000 cards, connection proposals over 300 cards,
// and the longest gap of the page's thread while the worker groups 1,000 cards. Each beside a
// floor measured in the same page: splitting the same texts into lower-case words.
import { buildTopicIndex, type TopicSource } from "../../apps/desktop/ui/src/topics/engine";
import { proposeConnections } from "../../apps/desktop/ui/src/topics/suggestions";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// Cards about 40 themes: each text draws mostly from its theme's words and partly from a common pool.
function makeSources(count: number, seed = 7): TopicSource[] {
  const next = random(seed);
  const syllables = ["ka", "lo", "mi", "ner", "tus", "va", "quen", "dor", "pli", "sam", "ret", "ox", "bel", "fin", "gra"];
  const word = () => Array.from({ length: 2 + Math.floor(next() * 3) }, () => syllables[Math.floor(next() * syllables.length)]).join("");
  const common = Array.from({ length: 1500 }, word);
  const themes = Array.from({ length: 40 }, () => Array.from({ length: 30 }, word));
  const sentence = (theme: string[], words: number) =>
    Array.from({ length: words }, () => (next() < 0.4 ? theme[Math.floor(next() * theme.length)] : common[Math.floor(next() * common.length)])).join(" ");
  return Array.from({ length: count }, (_, i) => {
    const theme = themes[i % themes.length]!;
    let text = "";
    while (text.length < 3000) text += `${sentence(theme, 12)}. `;
    return { id: `card-${String(i).padStart(5, "0")}`, title: sentence(theme, 4), description: sentence(theme, 10), note: "", quote: "", topics: [], text: text.slice(0, 3000) };
  });
}

function splitFloor(sources: TopicSource[]): number {
  let words = 0;
  for (const s of sources) words += `${s.title} ${s.description} ${s.text}`.toLowerCase().split(/[^\p{L}\p{N}]+/u).length;
  return words;
}

function time(run: () => unknown): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

const worker = new Worker(new URL("../../apps/desktop/ui/src/topics/tidy.worker.ts", import.meta.url), { type: "module" });
let nextId = 1;
function groupInWorker(sources: TopicSource[]): Promise<{ groups: { cards: string[] }[]; elapsed: number }> {
  const id = nextId++;
  return new Promise((resolve) => {
    const listen = (event: MessageEvent) => {
      if (event.data.id !== id) return;
      worker.removeEventListener("message", listen);
      resolve(event.data);
    };
    worker.addEventListener("message", listen);
    worker.postMessage({ id, sources });
  });
}

async function roundTrip(sources: TopicSource[]) {
  const start = performance.now();
  const reply = await groupInWorker(sources);
  return { total: performance.now() - start, groups: reply.groups.length };
}

async function runTopicsBench() {
  const s500 = makeSources(500);
  const s1000 = makeSources(1000);
  const s2000 = makeSources(2000);
  const s300 = makeSources(300);
  await groupInWorker(makeSources(50));
  const g500 = await roundTrip(s500);
  const g2000 = await roundTrip(s2000);

  // The page's longest gap between ticks while the worker groups 1,000 cards.
  let last = performance.now();
  let gap = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    gap = Math.max(gap, now - last);
    last = now;
  }, 5);
  const g1000 = await roundTrip(s1000);
  clearInterval(ticker);

  buildTopicIndex(s300);
  const index = median(Array.from({ length: 3 }, () => time(() => buildTopicIndex(s1000))));
  const index300 = buildTopicIndex(s300);
  let proposals = 0;
  const propose = median(Array.from({ length: 5 }, () => time(() => (proposals = proposeConnections(index300).length))));
  return {
    g500: g500.total, groups500: g500.groups, floor500: median([1, 2, 3].map(() => time(() => splitFloor(s500)))),
    g2000: g2000.total, groups2000: g2000.groups, floor2000: median([1, 2, 3].map(() => time(() => splitFloor(s2000)))),
    g1000: g1000.total, gap,
    index, floor1000: median([1, 2, 3].map(() => time(() => splitFloor(s1000)))),
    propose, proposals, floor300: median([1, 2, 3].map(() => time(() => splitFloor(s300)))),
  };
}

(window as unknown as { runTopicsBench: typeof runTopicsBench }).runTopicsBench = runTopicsBench;
