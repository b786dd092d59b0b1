// The aligner bridge, with a stand-in for the aligner. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { checkPageHygiene, count, model, openPbad30, openTab, screenshot, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

describe('aligner', () => {
  it('launches the aligner on the selection and shows the alignment it sends back', async () => {
    await openPbad30(page);
    await page.evaluate(() => window.tavrelEditor.select({ start: 11, end: 40 }));
    await openTab(page, 'aligner');
    await page.click('#launch-aligner');
    const launched = await statusOf(page, '#aligner-status');
    assert.equal(launched.error, false, launched.text);
    await page.waitForSelector('.alignment', { timeout: 30000 });
    const text = await page.textContent('.alignment');
    const bases = (await model(page)).sequence.slice(10, 40);
    assert.match(text, /stub read/);
    assert.ok(text.includes(bases));
    assert.equal(await count(page, '.alignment svg.trace polyline'), 4);
    await screenshot(page, 'alignments.png');
    await openTab(page, 'features');
  });
});

checkPageHygiene(bench);
