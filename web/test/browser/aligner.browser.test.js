// The aligner bridge, with a stand-in for the aligner. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { checkPageHygiene, count, model, openPbad30, openTab, screenshot, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

// Launches the stand-in on a selection and waits until its alignment is placed.
async function alignSelection(selection, placedReads) {
  await page.evaluate((range) => window.tavrelEditor.select(range), selection);
  await openTab(page, 'aligner');
  await page.click('#launch-aligner');
  const launched = await statusOf(page, '#aligner-status');
  assert.equal(launched.error, false, launched.text);
  await page.waitForFunction((n) => window.tavrelEditor.plasmid().alignments.length === n, placedReads, { timeout: 30000 });
  await page.waitForFunction((n) => document.querySelectorAll('svg.map path[data-kind="reads"]').length === n, placedReads);
}

describe('aligner', () => {
  it('launches the aligner on the selection and shows the alignment it sends back', async () => {
    await openPbad30(page);
    await alignSelection({ start: 11, end: 40 }, 1);
    await page.waitForSelector('.alignment', { timeout: 30000 });
    const text = await page.textContent('.alignment');
    const bases = (await model(page)).sequence.slice(10, 40);
    assert.match(text, /pBAD30_11-40 — read-1/);
    assert.ok(text.includes(bases));
    assert.equal(await count(page, '.alignment svg.trace polyline'), 4);
    await screenshot(page, 'alignments.png');
  });

  it('stores the read with the map, draws it as a sequenced read with its difference, across the origin too', async () => {
    const [first] = (await model(page)).alignments;
    assert.equal(first.start, 11);
    assert.equal(first.end, 40);
    assert.equal(first.read, 'read-1');
    assert.deepEqual(first.differences.map((d) => [d.position, d.kind]), [[20, 'mismatch']]);
    assert.equal(first.identity, 96.7);
    assert.equal(await count(page, 'svg.map line.readDifferences'), 1);
    const row = await page.textContent('#reads-table tbody tr');
    assert.match(row, /read-1\s*sense\s*11\.\.40\s*96\.7%\s*1\s*0\s*20 /);

    // The stretch 4901..30 of the 4,923 bp map runs across its origin.
    await alignSelection({ start: 4901, end: 30 }, 2);
    const across = (await model(page)).alignments[1];
    assert.equal(across.start, 4901);
    assert.equal(across.end, 30);
    assert.deepEqual(across.differences.map((d) => d.position), [4910]);
    assert.equal(await count(page, 'svg.map line.readDifferences'), 2);
    // A read over the whole of AP(R).
    await alignSelection({ start: 2867, end: 3730 }, 3);
    await openTab(page, 'features');
    await screenshot(page, 'map-sequenced-reads.png');
  });

  it('keeps the reads when the map is saved and opened again, and leaves them off once the bases change', async () => {
    await page.click('#save-library');
    const saved = await statusOf(page, '#file-status');
    assert.match(saved.text, /^Saved as /);
    const stem = saved.text.replace(/^Saved as /, '').replace(/\.json$/, '');
    const stored = await model(page);
    await page.evaluate(() => window.tavrelEditor.loadText('>other\nACGTACGTACGT'));
    assert.equal(await count(page, 'svg.map path[data-kind="reads"]'), 0);
    await openTab(page, 'library');
    await statusOf(page, '#library-status');
    await page.fill('#library-name', stem);
    await page.click('#library-find');
    await statusOf(page, '#library-status');
    await page.click(`#library-table tbody tr:has(td:text-is("${stem}")) button:has-text("Open")`);
    await statusOf(page, '#library-status');
    assert.deepEqual((await model(page)).alignments, stored.alignments);
    await page.waitForFunction(() => document.querySelectorAll('svg.map path[data-kind="reads"]').length === 3);

    // Two bases deleted at 100: the stretches past it now hold other bases, 11..40 the same.
    await page.evaluate(() => window.tavrelEditor.select({ start: 100, end: 101 }));
    await page.evaluate(() => window.tavrelEditor.deleteSelection());
    await page.waitForFunction(() => document.querySelectorAll('svg.map path[data-kind="reads"]').length === 1);
    await openTab(page, 'aligner');
    assert.match(await page.textContent('#reads-table tbody'), /sequence edited since/);
    await openTab(page, 'features');
  });
});

checkPageHygiene(bench);
