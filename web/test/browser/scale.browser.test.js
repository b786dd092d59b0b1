// The editor at the largest size the service accepts, and a dense track of
// binding sites. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import {
  analysesSettled, checkPageHygiene, count, fixture, model, openFile, openPbad30, openTab, randomBases, screenshot, statusOf, useWorkbench,
} from './harness.js';

const bench = useWorkbench();
let page;
const consoleErrors = [];
before(async () => {
  page = await bench.ready;
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
});

function longFasta(length) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tavrel-long-')), 'long.fasta');
  fs.writeFileSync(file, `>long generated\n${randomBases(length, 14)}\n`);
  return file;
}

describe('long maps and dense tracks', () => {
  it('opens 2,097,152 bases with its map, sequence view and restriction sites, and edits them', async () => {
    const length = 2 ** 21;
    assert.match(await openFile(page, longFasta(length)), /Opened long \(2097152 bp, 0 features\)/);
    await analysesSettled(page);
    const sites = await statusOf(page, '#sites-status');
    assert.equal(sites.error, false, sites.text);
    const [, found] = sites.text.match(/^(\d+) sites of \d+ enzymes$/) ?? [];
    assert.ok(Number(found) > 1_000_000, sites.text);
    assert.equal(await count(page, `#map svg[data-length="${length}"]`), 1);
    // The rows in view are in the document, not the whole sequence or every site.
    assert.ok(await count(page, '#sequence .seq-row') < 200);
    await openTab(page, 'sites');
    assert.ok(await count(page, '#site-table tbody tr') < 200);
    // Named enzymes that cut over a thousand times draw as a density band.
    await page.fill('#enzyme-filter', 'EcoRI, BamHI, HindIII, NotI');
    assert.ok(await count(page, '#map svg .density.sites') > 50);
    // Each row of the chosen enzymes says how many sites its enzyme has.
    const row = await page.$$eval('#site-table tbody tr:not(.virtual-spacer)', (rows) => [...rows[0].cells].map((cell) => cell.textContent));
    assert.match(row[0], /^(EcoRI|BamHI|HindIII|NotI)$/);
    assert.match(row[3], /^\d+$/);
    await screenshot(page, 'map-2097152-bases.png');
    await page.fill('#enzyme-filter', '');
    // The view scrolls to the last row as one document.
    await page.$eval('#sequence', (view) => { view.scrollTop = view.scrollHeight; });
    await page.waitForSelector('#sequence .seq-row[data-start="2097121"]');
    // Going to a position scrolls there.
    await page.fill('#search-text', '1,500,000');
    await page.click('#search-next');
    assert.equal((await statusOf(page, '#sequence-status')).text, 'At position 1500000');
    await page.waitForSelector('#sequence .seq-row[data-start="1499941"]');
    // Typing a base at the cursor edits the whole sequence; undo takes it back.
    await page.evaluate(() => window.tavrelEditor.select({ cursor: 1_000_000 }));
    await page.focus('#sequence');
    await page.keyboard.press('g');
    const edited = await page.evaluate(() => ({ length: window.tavrelEditor.plasmid().sequence.length, base: window.tavrelEditor.plasmid().sequence[1_000_000] }));
    assert.deepEqual(edited, { length: length + 1, base: 'G' });
    await page.click('#undo');
    assert.equal((await model(page)).sequence.length, length);
    await analysesSettled(page);
    assert.deepEqual(consoleErrors, []);
  });

  it('draws a dense binding-site track at the positions of its hits, in a bounded number of lanes', async () => {
    await openPbad30(page);
    // 907 hits on a 204-base stretch, as a scan of a selection with many motifs finds them.
    const hits = Array.from({ length: 907 }, (_, i) => {
      const start = 1000 + (i % 190);
      return { motif_id: `M${i}`, motif_name: `motif ${i}`, start, end: start + 8 + (i % 7), strand: i % 2 ? '-' : '+', p_value: 1e-5, q_value: 0.01, relative_score: 0.9, match: 'ACGTACGTA' };
    });
    await page.evaluate((list) => window.tavrelEditor.setAnalyses({ tfbs: list }), hits);
    const drawn = await page.$$eval('#map svg path.tfbs[data-kind="tfbs"]', (paths) => {
      const svg = document.querySelector('#map svg');
      const length = Number(svg.dataset.length);
      return paths.map((element) => {
        const box = element.getBBox();
        const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
        let angle = Math.atan2(x, -y);
        if (angle < 0) angle += 2 * Math.PI;
        // The arc's inner edge, the same for every arc of a lane whatever its strand.
        let inner = Infinity;
        const total = element.getTotalLength();
        for (let k = 0; k <= 40; k += 1) {
          const point = element.getPointAtLength((total * k) / 40);
          inner = Math.min(inner, Math.hypot(point.x, point.y));
        }
        return { index: Number(element.dataset.index), position: (angle / (2 * Math.PI)) * length + 1, radius: inner };
      });
    });
    assert.ok(drawn.length > 20 && drawn.length < 200, `${drawn.length} hits drawn one by one`);
    // Lanes lie 7 units apart: count the groups of radii.
    const radii = drawn.map((item) => item.radius).sort((a, b) => a - b);
    const lanes = radii.filter((radius, i) => i === 0 || radius - radii[i - 1] > 1).length;
    assert.ok(lanes <= 6, `${lanes} lanes`);
    for (const { index, position, radius } of drawn) {
      const hit = hits[index];
      assert.ok(position >= hit.start - 2 && position <= hit.end + 2, `hit ${index} (${hit.start}..${hit.end}) drawn at ${position.toFixed(1)}`);
      assert.ok(radius > 60, `hit ${index} drawn near the centre`);
    }
    // The others are counted in the density band beside the lanes.
    const counted = await page.$$eval('#map svg .density.tfbs title', (titles) => titles.reduce((sum, t) => sum + Number(t.textContent.match(/^([\d,]+)/)[1].replace(/,/g, '')), 0));
    assert.equal(counted + drawn.length, hits.length);
  });

  it('opens the 154 kb chloroplast genome with its sites and zooms its linear map to a few genes', async () => {
    assert.match(await openFile(page, fixture('NC_000932.gb')), /Opened NC_000932 \(154478 bp, 259 features\)/);
    await analysesSettled(page);
    const sites = await statusOf(page, '#sites-status');
    assert.match(sites.text, /^\d+ sites of \d+ enzymes$/);
    assert.ok(await count(page, '#map svg.circular path.features') > 100);
    await openTab(page, 'features');
    await page.$eval('#sequence', (view) => { view.scrollTop = 0; });
    await screenshot(page, 'map-NC_000932.png');
    await page.selectOption('#map-shape', 'linear');
    for (let step = 0; step < 5; step += 1) await page.click('#zoom-in');
    assert.deepEqual(await page.$eval('#map svg.linear', (svg) => [Number(svg.dataset.from), Number(svg.dataset.to)]), [74826, 79653]);
    // Only the features in the window are drawn, the trans-spliced rps12 cut to it too.
    const shown = await page.$$eval('#map svg.linear path.features', (paths) => paths.length);
    assert.ok(shown > 0 && shown < 40, `${shown} features in view`);
    const width = await page.$eval('#map svg.linear', (svg) => svg.viewBox.baseVal.width);
    assert.ok(width < 1100, `the drawing is ${width} wide`);
    await screenshot(page, 'map-linear-NC_000932-zoomed.png');
    await page.selectOption('#map-shape', 'auto');
    assert.deepEqual(consoleErrors, []);
  });

  checkPageHygiene(bench);
});
