// The virtual digest and its gel on pBAD30. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { before, describe, it } from 'node:test';
import { checkPageHygiene, count, model, openPbad30, openTab, screenshot, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

const bands = (lane) => page.$$eval(`#gel rect.band[data-lane="${lane}"]`, (rects) => rects.map((rect) => ({
  size: Number(rect.dataset.size), y: Number(rect.getAttribute('y')), start: Number(rect.dataset.start), end: Number(rect.dataset.end),
})));

describe('digest and gel', () => {
  it('draws the bands of NcoI, HindIII and both on pBAD30, and a band selects its fragment', async () => {
    await openPbad30(page);
    await openTab(page, 'digest');
    await page.fill('#digest-enzymes', 'NcoI HindIII');
    await page.click('#run-digest');
    assert.equal((await statusOf(page, '#digest-status')).text, 'NcoI + HindIII: 2 cuts, 2 fragments');
    // Lanes: ladder, uncut, NcoI, HindIII, NcoI + HindIII; fragment sizes as Biopython's catalyse gives them.
    assert.equal(await count(page, '#gel rect.band.ladder'), 14);
    assert.deepEqual((await bands(2)).map((b) => b.size), [4923]);
    assert.deepEqual((await bands(3)).map((b) => b.size), [4923]);
    const both = await bands(4);
    assert.deepEqual(both.map((b) => b.size).sort(), [2347, 2576]);
    // The smaller fragment runs further.
    const [small, large] = [...both].sort((a, b) => a.size - b.size);
    assert.ok(small.y > large.y);
    assert.equal(await count(page, '#fragment-table tbody tr'), 2 + 1 + 1 + 2);
    await page.fill('#enzyme-filter', 'NcoI HindIII');
    await screenshot(page, 'gel-pBAD30.png');
    await page.hover(`#gel rect.band[data-lane="4"][data-size="${small.size}"]`);
    assert.match(await page.textContent('#gel-info'), /NcoI \+ HindIII: 2,347 bp, \d+\.\.\d+ \((NcoI|HindIII) – (NcoI|HindIII)\)/);
    await page.click(`#gel rect.band[data-lane="4"][data-size="${small.size}"]`);
    assert.match(await page.textContent('#selection-info'), new RegExp(`selected ${small.start}\\.\\.${small.end} \\(2347 bp\\)`));
    await page.selectOption('#gel-ladder', '100bp');
    assert.equal(await count(page, '#gel rect.band.ladder'), 13);
    await page.selectOption('#gel-ladder', '1kb');
  });

  it('exports the gel as SVG and PNG, and refuses unknown enzymes by name', async () => {
    await openPbad30(page);
    await openTab(page, 'digest');
    await page.fill('#digest-enzymes', 'EcoRI PstI');
    await page.click('#run-digest');
    await statusOf(page, '#digest-status');
    const [svgDownload] = await Promise.all([page.waitForEvent('download'), page.click('#gel-export-svg')]);
    const svg = fs.readFileSync(await svgDownload.path(), 'utf8');
    assert.match(svg, /^<\?xml version="1.0" encoding="UTF-8"\?>\n<svg xmlns="http:\/\/www.w3.org\/2000\/svg" class="gel"/);
    assert.match(svg, /EcoRI \+ PstI/);
    const [pngDownload] = await Promise.all([page.waitForEvent('download'), page.click('#gel-export-png')]);
    const png = fs.readFileSync(await pngDownload.path());
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    await page.fill('#digest-enzymes', 'EcoRI Foo1');
    await page.click('#run-digest');
    const refused = await statusOf(page, '#digest-status');
    assert.ok(refused.error);
    assert.match(refused.text, /Not in the enzyme list: Foo1/);
    assert.equal((await model(page)).sequence.length, 4923);
  });
});

checkPageHygiene(bench);
