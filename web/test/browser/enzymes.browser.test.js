// The enzyme chooser on pBAD30: sets of the map, typed names, named sets.
// Chromium against a built service of its own.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { checkPageHygiene, count, openPbad30, openTab, screenshot, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

const chosen = () => page.evaluate(() => window.tavrelEditor.state.enzymeFilter);

async function chooseSet(set, { length = '', supplier = '' } = {}) {
  await page.selectOption('#enzyme-set', set);
  await page.selectOption('#enzyme-length', length);
  if (supplier) await page.selectOption('#enzyme-supplier', supplier); else await page.selectOption('#enzyme-supplier', '');
  await page.click('#enzyme-choose');
  return statusOf(page, '#enzymes-status');
}

const includesAll = (list, names) => names.every((name) => list.includes(name));
// The Sites table builds only the rows in view; data-rows says how many it holds.
const tableRows = () => page.$eval('#site-table', (table) => Number(table.dataset.rows));
const includesNone = (list, names) => names.every((name) => !list.includes(name));

describe('enzyme chooser', () => {
  // Cut counts on the circle, as Biopython's Restriction search gives them.
  it('shows the unique, double and non-cutters of pBAD30, and the map and Sites table follow', async () => {
    await openPbad30(page);
    await openTab(page, 'sites');
    await statusOf(page, '#enzymes-status');
    assert.match((await chooseSet('unique')).text, /enzymes: unique cutters/);
    let names = await chosen();
    assert.ok(includesAll(names, ['EcoRI', 'HindIII', 'NcoI', 'SalI', 'KpnI', 'SapI', 'ClaI']), names.join());
    assert.ok(includesNone(names, ['BamHI', 'PstI', 'NheI', 'XhoI', 'NotI']));
    // One cut line and one table row per unique cutter.
    assert.equal(await count(page, '#map line.sites'), names.length);
    assert.equal(await tableRows(), names.length);

    await chooseSet('double');
    names = await chosen();
    assert.ok(includesAll(names, ['BamHI', 'PstI', 'NheI', 'BsaI']) && includesNone(names, ['EcoRI']));
    assert.equal(await tableRows(), 2 * names.length);

    await chooseSet('noncutters');
    names = await chosen();
    assert.ok(includesAll(names, ['XhoI', 'NdeI', 'NotI', 'PvuII', 'BglII', 'BsmBI', 'BbsI']) && includesNone(names, ['EcoRI', 'BamHI']));
    assert.equal(await count(page, '#map line.sites'), 0);

    await chooseSet('type-iis');
    assert.ok(includesAll(await chosen(), ['BsaI', 'BsmBI', 'BbsI', 'SapI']));
    await chooseSet('unique', { length: '7+' });
    assert.ok((await chosen()).length > 0);
    assert.ok(includesNone(await chosen(), ['EcoRI', 'HindIII']));
    await chooseSet('unique', { length: '6', supplier: 'New England Biolabs' });
    names = await chosen();
    assert.ok(includesAll(names, ['EcoRI', 'HindIII']) && includesNone(names, ['AanI']));
    await screenshot(page, 'enzyme-chooser.png');
  });

  it('picks cutters inside and only outside the selection', async () => {
    await openPbad30(page);
    await openTab(page, 'sites');
    const ecori = (await page.evaluate(() => [...window.tavrelEditor.state.sites])).find((site) => site.name === 'EcoRI');
    await page.evaluate((at) => window.tavrelEditor.select({ start: at - 3, end: at + 3 }), ecori.cutPos);
    await chooseSet('inside');
    assert.ok((await chosen()).includes('EcoRI'));
    await chooseSet('outside');
    assert.ok(!(await chosen()).includes('EcoRI') && (await chosen()).includes('HindIII'));
  });

  it('reads typed names in any case and names unknown ones with a suggestion', async () => {
    await openPbad30(page);
    await page.fill('#enzyme-filter', 'ecori, HindIII');
    assert.deepEqual(await chosen(), ['EcoRI', 'HindIII']);
    assert.equal(await count(page, '#map line.sites'), 2);
    await page.fill('#enzyme-filter', 'EcoR1, HindIII');
    await page.press('#enzyme-filter', 'Tab');
    const message = await statusOf(page, '#enzyme-filter-status');
    assert.equal(message.text, 'Not in the enzyme list: EcoR1 (did you mean EcoRI?)');
    assert.ok(message.error);
    assert.deepEqual(await chosen(), ['HindIII']);
  });

  it('saves a named set that is still there after the page is loaded again', async () => {
    await openPbad30(page);
    await openTab(page, 'sites');
    await page.fill('#enzyme-filter', 'EcoRI BamHI PstI');
    await page.fill('#enzyme-set-name', 'MCS trio');
    await page.click('#enzyme-save');
    assert.match((await statusOf(page, '#enzymes-status')).text, /Saved MCS trio \(3 enzymes\)/);
    await page.reload();
    await openPbad30(page);
    await openTab(page, 'sites');
    await page.selectOption('#enzyme-saved', 'MCS trio');
    await page.click('#enzyme-load');
    assert.match((await statusOf(page, '#enzymes-status')).text, /MCS trio: 3 enzymes/);
    assert.deepEqual(await chosen(), ['EcoRI', 'BamHI', 'PstI']);
  });
});

checkPageHygiene(bench);
