// Editing in the sequence view and on the map, undo and redo. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { analysesSettled, checkPageHygiene, count, model, openPbad30, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

describe('editing', () => {
  it('inserts and deletes bases in the sequence view, moves features, and undoes and redoes', async () => {
    await openPbad30(page);
    // The automatic analyses have answered: nothing redraws the rows under the test.
    await analysesSettled(page);
    const original = await model(page);
    const row = await page.$('.strand.fwd');
    const box = await row.boundingBox();
    const width = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('#sequence')).getPropertyValue('--cw')));
    // A click before the eleventh base puts the cursor there; typing inserts.
    await page.mouse.click(box.x + width * 10.1, box.y + box.height / 2);
    await page.keyboard.type('GGG');
    let now = await model(page);
    assert.equal(now.sequence.length, original.sequence.length + 3);
    assert.equal(now.sequence.slice(10, 13), 'GGG');
    assert.equal(now.features[1].start, original.features[1].start + 3);
    // Dragging over bases 1..5 selects them; Delete removes them.
    await page.mouse.move(box.x + width * 0.5, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + width * 4.5, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
    assert.match(await page.textContent('#selection-info'), /selected 1\.\.5 \(5 bp\)/);
    await page.keyboard.press('Delete');
    now = await model(page);
    assert.equal(now.sequence.length, original.sequence.length - 2);
    // The typed run is one step, the deletion another.
    await page.click('#undo');
    assert.equal((await model(page)).sequence.length, original.sequence.length + 3);
    await page.click('#undo');
    assert.deepEqual(await model(page), original);
    assert.equal(await page.isDisabled('#undo'), true);
    await page.keyboard.press('Control+Y');
    assert.equal((await model(page)).sequence.length, original.sequence.length + 3);
  });

  it('opens pasted FASTA, selects by dragging on the map, finds a sequence and replaces it', async () => {
    const bases = 'ACGT'.repeat(50) + 'GAATTC' + 'TTGCA'.repeat(40);
    await page.click('#open-text');
    await page.fill('#paste-text', `>pasted test insert\n${bases}\n`);
    // FASTA opens as linear unless the user says circular.
    await page.selectOption('#paste-topology', 'circular');
    await page.click('#paste-open');
    assert.match((await statusOf(page, '#file-status')).text, /Opened pasted \(406 bp, 0 features\)/);
    // The map is laid out again when the restriction sites arrive: drag on the final one.
    await analysesSettled(page);
    // Drag along the backbone from base 50 to base 120.
    const at = (position) => page.evaluate((p) => {
      const svg = document.querySelector('#map svg');
      const length = Number(svg.dataset.length);
      const radius = Number(svg.dataset.radius);
      const angle = ((p - 0.5) / length) * 2 * Math.PI;
      const point = svg.createSVGPoint();
      point.x = radius * Math.sin(angle);
      point.y = -radius * Math.cos(angle);
      const screen = point.matrixTransform(svg.getScreenCTM());
      return { x: screen.x, y: screen.y };
    }, position);
    const from = await at(50);
    const to = await at(120);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 6 });
    await page.mouse.up();
    let selected = await page.evaluate(() => window.tavrelEditor.state.selection);
    assert.ok(Math.abs(selected.start - 50) <= 2 && Math.abs(selected.end - 120) <= 2, JSON.stringify(selected));
    // A drag round the circle over the origin selects across it.
    const start = await at(380);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    for (const position of [390, 400, 5, 15, 30]) {
      const point = await at(position);
      await page.mouse.move(point.x, point.y, { steps: 3 });
    }
    await page.mouse.up();
    selected = await page.evaluate(() => window.tavrelEditor.state.selection);
    assert.ok(Math.abs(selected.start - 380) <= 2 && Math.abs(selected.end - 30) <= 2, JSON.stringify(selected));
    assert.match(await page.textContent('#selection-info'), /selected 3\d\d\.\.\d+ \(\d\d bp\)/);
    await page.fill('#search-text', 'gaattc');
    await page.click('#search-next');
    assert.match((await statusOf(page, '#sequence-status')).text, /^1 of 1: 201\.\.206/);
    await page.fill('#edit-bases', 'GGATCC');
    await page.click('#edit-replace');
    assert.equal((await model(page)).sequence.slice(200, 206), 'GGATCC');
    await page.click('#undo');
    assert.equal((await model(page)).sequence, bases);
    await page.evaluate(() => window.tavrelEditor.select({ start: 201, end: 206 }));
    await page.click('#set-origin');
    assert.equal((await model(page)).sequence, bases.slice(200) + bases.slice(0, 200));
    await page.click('#undo');
  });

  it('shows a long sequence as one scrolling document and scrolls to a search hit', async () => {
    const filler = 'ACGTTGCA'.repeat(20000);
    await page.evaluate((text) => window.tavrelEditor.loadText(text), `>long\n${filler}GGGCCCTTTAAA${filler}`);
    // 5,334 rows, of which only those in view are in the page.
    assert.ok(await count(page, '#sequence .seq-row') < 100);
    assert.ok(await page.$eval('#sequence', (view) => view.scrollHeight) > 5334 * 45);
    await page.fill('#search-text', 'GGGCCCTTTAAA');
    await page.click('#search-next');
    assert.match((await statusOf(page, '#sequence-status')).text, /160001\.\.160012/);
    await page.waitForSelector('#sequence .seq-row[data-start="159961"]');
    assert.equal(await count(page, '#sequence mark'), 2);
  });

  it('adds, edits and deletes a feature', async () => {
    await openPbad30(page);
    await page.evaluate(() => window.tavrelEditor.select({ start: 100, end: 180 }));
    await page.click('#feature-from-selection');
    await page.fill('#feature-form [name="name"]', 'my site');
    await page.click('#feature-save');
    let features = (await model(page)).features;
    assert.deepEqual(features.at(-1).name, 'my site');
    assert.deepEqual([features.at(-1).start, features.at(-1).end], [100, 180]);
    await page.click('#feature-table tbody tr:last-child button:has-text("Edit")');
    await page.fill('#feature-form [name="end"]', '200');
    await page.click('#feature-save');
    assert.equal((await model(page)).features.at(-1).end, 200);
    await page.click('#feature-table tbody tr:last-child button:has-text("Delete")');
    features = (await model(page)).features;
    assert.equal(features.length, 13);
  });

  it('redraws only the selection for a new selection, as the whole map would draw it', async () => {
    await openPbad30(page);
    for (const shape of ['circular', 'linear']) {
      await page.selectOption('#map-shape', shape);
      await page.evaluate(() => window.tavrelEditor.select(null));
      await page.evaluate(() => { document.querySelector('#map svg').dataset.marked = 'yes'; });
      for (const selection of [{ start: 200, end: 1200 }, { start: 4800, end: 100 }, null]) {
        await page.evaluate((range) => window.tavrelEditor.select(range), selection);
        const patched = await page.$eval('#map svg', (svg) => ({ marked: svg.dataset.marked, layer: svg.querySelector('.selection-layer').innerHTML }));
        await page.evaluate(() => window.tavrelEditor.redrawMap());
        const whole = await page.$eval('#map svg .selection-layer', (layer) => layer.innerHTML);
        assert.deepEqual(patched, { marked: 'yes', layer: whole }, `${shape} ${JSON.stringify(selection)}`);
        assert.equal(whole.includes('class="selection"'), selection !== null);
        await page.evaluate(() => { document.querySelector('#map svg').dataset.marked = 'yes'; });
      }
      // Selecting a feature's own stretch draws the whole map again: its label comes first.
      const feature = (await model(page)).features[1];
      await page.evaluate(({ start, end }) => window.tavrelEditor.select({ start, end }), feature);
      assert.equal(await page.$eval('#map svg', (svg) => svg.dataset.marked ?? null), null);
    }
    await page.selectOption('#map-shape', 'auto');
  });

  it('keeps ORFs, primer sites and binding sites moved with a typed base until they are found again', async () => {
    await openPbad30(page);
    const orf = (start, end, strand, frame) => ({ start, end, strand, frame, length: end - start + 1, translation: 'M' });
    await page.evaluate((analyses) => window.tavrelEditor.setAnalyses(analyses), {
      // Before the edit, across it, after it on either strand.
      orfs: [orf(100, 399, '+', 0), orf(1990, 2100, '+', 0), orf(3001, 3300, '+', 0), orf(3001, 3300, '-', 2), orf(1201, 1500, '-', 0)],
      primerSites: [{ name: 'p1', start: 1500, end: 1519, strand: '+' }, { name: 'p2', start: 2500, end: 2519, strand: '-' }],
      // Ending at the gap is not touched; a hit over it is.
      tfbs: [{ motif_id: 'M1', start: 1992, end: 2000, strand: '+', p_value: 1e-5 }, { motif_id: 'M2', start: 2000, end: 2008, strand: '+', p_value: 1e-5 }],
    });
    await page.evaluate(() => window.tavrelEditor.select({ cursor: 2000 }));
    await page.focus('#sequence');
    await page.keyboard.press('a');
    await analysesSettled(page);
    const kept = await page.evaluate(() => {
      const { orfs, primerSites, tfbs } = window.tavrelEditor.state;
      return {
        orfs: orfs.map((o) => [o.start, o.end, o.strand, o.frame]),
        primerSites: primerSites.map((p) => [p.name, p.start, p.end]),
        tfbs: tfbs.map((h) => [h.motif_id, h.start, h.end]),
      };
    });
    assert.deepEqual(kept, {
      // A "+" ORF after the base reads in the next frame, a "-" ORF before it too.
      orfs: [[100, 399, '+', 0], [3002, 3301, '+', 1], [3002, 3301, '-', 2], [1201, 1500, '-', 1]],
      primerSites: [['p1', 1500, 1519], ['p2', 2501, 2520]],
      tfbs: [['M1', 1992, 2000]],
    });
    // The map draws them where they now are.
    assert.equal(await count(page, '#map svg path.orfs[data-kind="orfs"]'), 4);
    assert.equal(await count(page, '#map svg path.tfbs[data-kind="tfbs"]'), 1);
    assert.equal(await page.$eval('#map svg', (svg) => svg.dataset.length), '4924');
  });
});

checkPageHygiene(bench);
