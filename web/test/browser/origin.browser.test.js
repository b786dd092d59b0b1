// Analyses of a circular map across its origin. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { before, describe, it } from 'node:test';
import { parseSequenceText } from '../../src/formats.js';
import { rotate, toDocument } from '../../src/model.js';
import { checkPageHygiene, fixture, model, openTab, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

describe('across the origin', () => {
  it('shows a restriction site and a detected feature that straddle the origin once, at their place', async () => {
    // pBAD30 turned so that position 3285 is the new origin: the PvuI site
    // (3282..3287, cut at 3286) and AmpR (2867..3727) now span it.
    const { plasmid } = parseSequenceText(fs.readFileSync(fixture('pBAD30.gb'), 'utf8'));
    const turned = rotate({ ...plasmid, features: [] }, 3285);
    await page.evaluate((document) => window.tavrelEditor.loadPlasmid(document), toDocument(turned));
    const status = await statusOf(page, '#sites-status');
    const sites = await page.evaluate(() => window.tavrelEditor.state.sites);
    const pvui = sites.filter((site) => site.name === 'PvuI');
    assert.deepEqual(pvui, [{ name: 'PvuI', start: 4921, end: 3, cutPos: 2 }], `${status.text}; ${sites.length} sites`);
    await page.click('#detect-features');
    await statusOf(page, '#features-status');
    const ampr = (await model(page)).features.filter((f) => f.name === 'AmpR');
    assert.deepEqual(ampr.map((f) => [f.start, f.end, f.strand]), [[4506, 443, '+']]);
    await openTab(page, 'orfs');
    await page.fill('#orf-min-length', '600');
    await page.click('#detect-orfs');
    await statusOf(page, '#orfs-status');
    const orfs = await page.evaluate(() => window.tavrelEditor.state.orfs);
    assert.equal(orfs.filter((orf) => orf.start === 4506 && orf.strand === '+').length, 1);
    await openTab(page, 'features');
  });
});

checkPageHygiene(bench);
