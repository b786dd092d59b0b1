// The cursor and selection by keys, copy and paste, go to position.
// Chromium against a built service of its own.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { ADDRESS, analysesSettled, checkPageHygiene, model, openPbad30, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => {
  page = await bench.ready;
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: ADDRESS });
});

const info = () => page.textContent('#selection-info');
const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
const complement = { A: 'T', C: 'G', G: 'C', T: 'A' };
const reverseComplement = (text) => [...text].reverse().map((base) => complement[base]).join('');

async function clickBefore(base) {
  await page.$eval('#sequence', (view) => { view.scrollTop = 0; });
  // The sequence view builds its rows again as it scrolls: a locator finds the
  // first row as it is when measured, never a row already replaced.
  const box = await page.locator('.strand.fwd[data-start="1"]').boundingBox();
  const width = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('#sequence')).getPropertyValue('--cw')));
  await page.mouse.click(box.x + width * (base - 1 + 0.1), box.y + box.height / 2);
}

describe('keyboard and clipboard', () => {
  it('moves the cursor and stretches the selection with keys, and selects all with Ctrl+A', async () => {
    await openPbad30(page);
    await clickBefore(11);
    assert.equal(await info(), 'cursor after 10');
    const steps = [
      ['ArrowRight', 'cursor after 11'], ['ArrowRight', 'cursor after 12'],
      ['Shift+ArrowRight', 'selected 13..13 (1 bp)'], ['Shift+ArrowRight', 'selected 13..14 (2 bp)'],
      ['Shift+ArrowRight', 'selected 13..15 (3 bp)'], ['Shift+ArrowDown', 'selected 13..75 (63 bp)'],
      ['Shift+ArrowLeft', 'selected 13..74 (62 bp)'], ['ArrowLeft', 'cursor after 12'],
      ['End', 'cursor after 60'], ['Home', 'cursor after 0'], ['Control+End', 'cursor after 4923'],
    ];
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      assert.equal(await info(), expected, key);
    }
    await page.keyboard.press('PageUp');
    assert.match(await info(), /^cursor after \d+$/);
    assert.ok(Number((await info()).match(/\d+/)[0]) < 4923 - 60);
    await page.keyboard.press('Control+A');
    assert.equal(await info(), 'selected 1..4923 (4923 bp)');
    // Ctrl+A selects the sequence, not the page's text.
    assert.equal(await page.evaluate(() => String(window.getSelection())), '');
  });

  it('copies the selection as sequence, reverse complement, translation and FASTA', async () => {
    await openPbad30(page);
    const { sequence } = await model(page);
    await page.click('#sequence');
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Control+C');
    assert.equal(await clipboard(), sequence);
    await page.evaluate(() => window.tavrelEditor.select({ start: 101, end: 130 }));
    const stretch = sequence.slice(100, 130);
    const copyAs = async (kind) => {
      await page.selectOption('#copy-as', kind);
      await page.click('#copy-selection');
      assert.match((await statusOf(page, '#sequence-status')).text, /^Copied 30 bp/);
      return clipboard();
    };
    assert.equal(await copyAs('sequence'), stretch);
    assert.equal(await copyAs('reverse-complement'), reverseComplement(stretch));
    assert.equal(await copyAs('fasta'), `>pBAD30 101..130 (30 bp)\n${stretch}\n`);
    await page.selectOption('#copy-as', 'translation');
    await page.selectOption('#copy-frame', '3');
    const expected = (await (await fetch(`${ADDRESS}/api/translate-frame`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ sequence: stretch, frame: 3 }),
    })).json()).translation;
    await page.click('#copy-selection');
    assert.match((await statusOf(page, '#sequence-status')).text, /frame −1/);
    assert.equal(await clipboard(), expected);
    assert.equal(expected.length, 10);
  });

  it('pastes cleaned bases at the cursor and says what it left out', async () => {
    await openPbad30(page);
    await clickBefore(5);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', '>insert\n1 ggc cxx\n');
      document.querySelector('#sequence').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    });
    const now = await model(page);
    assert.equal(now.sequence.length, 4923 + 4);
    assert.equal(now.sequence.slice(4, 8), 'GGCC');
    assert.match((await statusOf(page, '#sequence-status')).text, /Pasted 4 bp; left out 1 header line and 2 characters that are no bases \(“x”\)/);
    await analysesSettled(page);
  });

  it('goes to a position, finds with Ctrl+F and keeps the toolbar in view', async () => {
    await openPbad30(page);
    await page.fill('#goto-position', '2,500');
    await page.press('#goto-position', 'Enter');
    assert.equal(await info(), 'cursor after 2499');
    await page.fill('#goto-position', '9999');
    await page.press('#goto-position', 'Enter');
    assert.match((await statusOf(page, '#sequence-status')).text, /between 1 and 4923/);
    await page.click('#sequence');
    await page.keyboard.press('Control+F');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search-text');
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    const top = await page.$eval('.topbar', (bar) => bar.getBoundingClientRect().top);
    assert.equal(top, 0);
  });
});

checkPageHygiene(bench);
