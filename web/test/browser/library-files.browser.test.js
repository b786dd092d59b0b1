// The plasmid library, exporting files, and stopping the service. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { checkPageHygiene, count, model, openFile, openPbad30, openTab, screenshot, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

describe('library and files', () => {
  it('saves to the library, reopens, re-indexes and deletes', async () => {
    await openPbad30(page);
    await page.click('#save-library');
    const saved = await statusOf(page, '#file-status');
    assert.match(saved.text, /^Saved as pBAD30(_\d+)?\.json$/);
    const stem = saved.text.replace(/^Saved as /, '').replace(/\.json$/, '');
    const stored = await model(page);
    await openTab(page, 'library');
    await statusOf(page, '#library-status');
    await page.fill('#library-name', stem);
    await page.click('#library-find');
    await statusOf(page, '#library-status');
    await screenshot(page, 'library.png');
    await page.evaluate(() => window.tavrelEditor.loadText('>other\nACGTACGTACGT'));
    await page.click(`#library-table tbody tr:has(td:text-is("${stem}")) button:has-text("Open")`);
    assert.match((await statusOf(page, '#library-status')).text, new RegExp(`Opened ${stem}`));
    assert.deepEqual(await model(page), stored);
    await page.click('#library-reindex');
    assert.match((await statusOf(page, '#library-status')).text, /^Indexed \d+ plasmids/);
    page.once('dialog', (dialog) => dialog.accept());
    await page.click(`#library-table tbody tr:has(td:text-is("${stem}")) button:has-text("Delete")`);
    assert.match((await statusOf(page, '#library-status')).text, /Deleted/);
    assert.equal(await count(page, `#library-table tbody tr:has(td:text-is("${stem}"))`), 0);
    await openTab(page, 'features');
  });

  it('exports GenBank and FASTA files that open again with the same map', async () => {
    await openPbad30(page);
    const before = await model(page);
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrel-export-'));
    try {
      for (const [button, name] of [['#export-genbank', 'pBAD30.gb'], ['#export-fasta', 'pBAD30.fasta']]) {
        const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
        assert.equal(download.suggestedFilename(), name);
        const target = path.join(folder, name);
        await download.saveAs(target);
        await page.evaluate(() => window.tavrelEditor.loadText('>other\nACGT'));
        await openFile(page, target);
        const reopened = await model(page);
        assert.equal(reopened.sequence, before.sequence);
        if (name.endsWith('.gb')) {
          const strip = (p) => p.features.map(({ name: n, start, end, strand }) => [n, start, end, strand]);
          assert.deepEqual(strip(reopened), strip(before));
          assert.equal(reopened.topology, 'circular');
        }
      }
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});

checkPageHygiene(bench);

it('Quit stops the service after asking', async () => {
  const ended = bench.workbench.expectExit();
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#quit');
  assert.match((await statusOf(page, '#file-status')).text, /Tavrel has stopped/);
  assert.equal(await ended, 0);
});
