// Drawing time of the map in Chromium: a 10 kb circular plasmid with 50
// features and every track filled (restriction sites, ORFs, primer sites,
// binding sites), drawn and laid out again and again.
//
//   cd web && node bench/map_draw_bench.mjs [runs]      (needs a built build/run)
//
// Each run builds the SVG, puts it into the page and forces layout; the
// figures are per run, in milliseconds.
import { startWorkbench } from '../test/browser/harness.js';

const runs = Number(process.argv[2] ?? 40);

function randomPlasmid(length, featureCount, seed = 7) {
  let state = seed;
  const next = () => { state = (state * 1103515245 + 12345) % 2147483648; return state / 2147483648; };
  let sequence = '';
  for (let i = 0; i < length; i += 1) sequence += 'ACGT'[Math.floor(next() * 4)];
  const features = Array.from({ length: featureCount }, (_, i) => {
    const start = Math.floor(next() * length) + 1;
    const size = 100 + Math.floor(next() * 1200);
    const end = ((start + size - 1) % length) + 1;
    return { name: `feature ${i + 1}`, start, end, strand: next() < 0.5 ? '+' : '-', type: 'misc_feature' };
  });
  const sites = Array.from({ length: 400 }, (_, i) => {
    const start = Math.floor(next() * (length - 6)) + 1;
    // Enzyme names repeat so that single and double cutters and frequent ones mix.
    return { name: `Enz${i % 160}`, start, end: start + 5, cutPos: start + 1 };
  });
  const orfs = Array.from({ length: 40 }, () => {
    const start = Math.floor(next() * length) + 1;
    const size = 300 + 3 * Math.floor(next() * 400);
    return { start, end: ((start + size - 1) % length) + 1, strand: next() < 0.5 ? '+' : '-', frame: 0, length: size, translation: '' };
  });
  const primers = Array.from({ length: 30 }, (_, i) => {
    const start = Math.floor(next() * (length - 25)) + 1;
    return { name: `KX${i}`, start, end: start + 21, strand: next() < 0.5 ? '+' : '-' };
  });
  const tfbs = Array.from({ length: 200 }, (_, i) => {
    const start = Math.floor(next() * (length - 15)) + 1;
    return { motif_id: `MA${i}`, motif_name: `TF${i}`, start, end: start + 11, strand: '+', p_value: 1e-5 };
  });
  return { document: { tavrel: { version: '0.9' }, plasmid: { name: 'bench10k', topology: 'circular' }, sequence, features }, sites, orfs, primers, tfbs };
}

const workbench = await startWorkbench({ alignerStub: false });
try {
  const { page } = workbench;
  const data = randomPlasmid(10000, 50);
  await page.evaluate(({ document, sites, orfs, primers, tfbs }) => {
    window.tavrelEditor.loadPlasmid(document);
    window.tavrelEditor.setAnalyses({ sites, orfs, primerSites: primers, tfbs });
  }, data);
  const times = await page.evaluate((count) => {
    const map = document.querySelector('#map');
    const result = [];
    for (let i = 0; i < count + 5; i += 1) {
      const started = performance.now();
      window.tavrelEditor.redrawMap();
      map.querySelector('svg').getBBox(); // forces layout of the new drawing
      if (i >= 5) result.push(performance.now() - started);
    }
    return result;
  }, runs);
  const drawn = await page.evaluate(() => document.querySelectorAll('#map [data-kind]').length);
  times.sort((a, b) => a - b);
  const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`map draw, 10 kb, 50 features, all tracks (${drawn} drawn items), ${runs} runs:`);
  console.log(`  median ${pick(0.5).toFixed(1)} ms, p95 ${pick(0.95).toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms`);
} finally {
  await workbench.close();
}
