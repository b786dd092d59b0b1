// Map export as SVG and PNG, the print layout, and feature detection that
// adds no duplicate. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { before, describe, it } from 'node:test';
import {
  analysesSettled, checkPageHygiene, model, openPbad30, screenshot, statusOf, useWorkbench,
} from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

async function exportMap(format, dpi = '300') {
  await page.click('#export-map');
  await page.selectOption('#export-format', format);
  await page.selectOption('#export-width', '1200');
  await page.selectOption('#export-dpi', dpi);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-save')]);
  return { name: download.suggestedFilename(), path: await download.path() };
}

describe('figures and annotation', () => {
  it('exports the map as a valid SVG that holds the map, its name, length and legend', async () => {
    await openPbad30(page);
    await page.fill('#enzyme-filter', 'EcoRI NcoI HindIII PstI BamHI NheI SalI KpnI');
    const { name, path } = await exportMap('svg');
    assert.equal(name, 'pBAD30-map.svg');
    const svg = fs.readFileSync(path, 'utf8');
    const parsed = await page.evaluate((text) => {
      const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
      return {
        error: doc.querySelector('parsererror')?.textContent ?? '',
        root: doc.documentElement.nodeName,
        maps: doc.querySelectorAll('svg.map.circular').length,
        features: doc.querySelectorAll('path.features').length,
        texts: [...doc.querySelectorAll('text')].map((t) => t.textContent),
      };
    }, svg);
    assert.equal(parsed.error, '');
    assert.equal(parsed.root, 'svg');
    assert.equal(parsed.maps, 1);
    assert.equal(parsed.features, 13);
    assert.ok(parsed.texts.includes('pBAD30'));
    assert.ok(parsed.texts.includes('4,923 bp, circular'));
    assert.ok(parsed.texts.includes('restriction sites (11)'));
    // The exported figure, as another program shows it.
    const view = await page.context().newPage();
    await view.setViewportSize({ width: 1440, height: 900 });
    await view.setContent('<body style="margin:0;background:#fff;display:flex;justify-content:center">'
      + `${svg.replace(/^<\?xml[^>]*>\n/, '').replace('<svg ', '<svg style="height:100vh;width:auto" ')}</body>`);
    await screenshot(view, 'exported-map-pBAD30.png');
    await view.close();
  });

  it('exports a PNG at the chosen resolution and prints the map before the sequence', async () => {
    await openPbad30(page);
    const { path } = await exportMap('png', '150');
    const png = fs.readFileSync(path);
    assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47]);
    assert.equal(png.readUInt32BE(16), Math.round((1200 * 150) / 96));  // width in the IHDR chunk
    await page.emulateMedia({ media: 'print' });
    const layout = await page.evaluate(() => ({
      side: getComputedStyle(document.querySelector('.side-panel')).display,
      topbar: getComputedStyle(document.querySelector('.topbar')).display,
      breakAfter: getComputedStyle(document.querySelector('.map-panel')).breakAfter,
      sequenceOverflow: getComputedStyle(document.querySelector('#sequence')).overflowY,
    }));
    await page.emulateMedia({ media: 'screen' });
    assert.deepEqual(layout, { side: 'none', topbar: 'none', breakAfter: 'page', sequenceOverflow: 'visible' });
  });

  it('detects features without adding what the map already has', async () => {
    await openPbad30(page);
    const before = (await model(page)).features.length;
    await page.click('#detect-features');
    const first = await statusOf(page, '#features-status');
    assert.match(first.text, /^\d+ features found, \d+ new, \d+ already on the map$/);
    const features = (await model(page)).features;
    const near = (a, b) => Math.abs(a - b) <= 5;
    for (let i = 0; i < features.length; i += 1) {
      for (let j = i + 1; j < features.length; j += 1) {
        const [a, b] = [features[i], features[j]];
        assert.ok(!(a.strand === b.strand && near(a.start, b.start) && near(a.end, b.end)),
          `${a.name} ${a.start}..${a.end} and ${b.name} ${b.start}..${b.end}`);
      }
    }
    assert.ok(features.length > before);
    await page.click('#detect-features');
    assert.match((await statusOf(page, '#features-status')).text, / 0 new, /);
    assert.equal((await model(page)).features.length, features.length);
    await analysesSettled(page);
  });
});

checkPageHygiene(bench);
