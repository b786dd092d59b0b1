import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { SiteStore } from '../../src/site_store.js';
import {
  chooseEnzymes, deleteNamedSet, loadNamedSets, parseEnzymeNames, recognitionLength, saveNamedSet, supplierNames,
  unknownNamesMessage,
} from '../../src/enzymes.js';

const catalogue = [
  { name: 'EcoRI', site: 'GAATTC', suppliers: ['A Co', 'B Ltd'], typeIIS: false },
  { name: 'BamHI', site: 'GGATCC', suppliers: ['A Co'], typeIIS: false },
  { name: 'BsaI', site: 'GGTCTC', suppliers: ['B Ltd'], typeIIS: true },
  { name: 'MspI', site: 'CCGG', suppliers: [], typeIIS: false },
  { name: 'BglI', site: 'GCCNNNNNGGC', suppliers: ['A Co'], typeIIS: false },
  { name: 'NotI', site: 'GCGGCCGC', suppliers: ['A Co'], typeIIS: false },
];
// EcoRI once at 100, BamHI twice (50, 400), MspI three times.
const sites = [
  { name: 'EcoRI', cutPos: 100 }, { name: 'BamHI', cutPos: 50 }, { name: 'BamHI', cutPos: 400 },
  { name: 'MspI', cutPos: 10 }, { name: 'MspI', cutPos: 20 }, { name: 'MspI', cutPos: 480 },
];

describe('chooseEnzymes', () => {
  it('picks the sets of the map, filtered by site length and supplier', () => {
    const cases = [
      [{ set: 'unique' }, ['EcoRI']],
      [{ set: 'double' }, ['BamHI']],
      [{ set: 'unique-double' }, ['EcoRI', 'BamHI']],
      [{ set: 'noncutters' }, ['BsaI', 'BglI', 'NotI']],
      [{ set: 'type-iis' }, ['BsaI']],
      [{ set: 'inside', range: { start: 40, end: 120 } }, ['EcoRI', 'BamHI']],
      [{ set: 'outside', range: { start: 40, end: 120 } }, ['MspI']],
      [{ set: 'inside', range: { start: 450, end: 15 } }, ['MspI']],  // across the origin
      [{ set: 'all', length: '4' }, ['MspI']],
      [{ set: 'all', length: '6' }, ['EcoRI', 'BamHI', 'BsaI', 'BglI']],
      [{ set: 'all', length: '7+' }, ['NotI']],
      [{ set: 'noncutters', supplier: 'A Co' }, ['BglI', 'NotI']],
    ];
    // The sites as the editor keeps them (columns) give the same sets.
    const store = SiteStore.fromHits(sites.map((site) => ({ ...site, start: site.cutPos, end: site.cutPos + 5 })));
    for (const [options, expected] of cases) {
      assert.deepEqual(chooseEnzymes(catalogue, sites, options), expected, JSON.stringify(options));
      assert.deepEqual(chooseEnzymes(catalogue, store, options), expected, `columns: ${JSON.stringify(options)}`);
    }
    assert.throws(() => chooseEnzymes(catalogue, sites, { set: 'inside' }), /Select a stretch/);
  });

  it('counts specified bases as the site length and lists suppliers once', () => {
    assert.equal(recognitionLength('GCCNNNNNGGC'), 6);
    assert.deepEqual(supplierNames(catalogue), ['A Co', 'B Ltd']);
  });
});

describe('parseEnzymeNames', () => {
  it('reads names in any case and explains the unknown ones', () => {
    assert.deepEqual(parseEnzymeNames('ecori, BAMHI;EcoRI  EcoR1 xyz', catalogue), { names: ['EcoRI', 'BamHI'], unknown: ['EcoR1', 'xyz'] });
    assert.equal(unknownNamesMessage(['EcoR1', 'xyz'], catalogue), 'Not in the enzyme list: EcoR1 (did you mean EcoRI?), xyz');
  });
});

describe('named sets', () => {
  it('keep their enzymes in the storage and survive damaged entries', () => {
    const store = new Map();
    const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
    saveNamedSet(' cloning ', ['EcoRI', 'BamHI'], storage);
    saveNamedSet('golden gate', ['BsaI'], storage);
    assert.deepEqual(loadNamedSets(storage), { cloning: ['EcoRI', 'BamHI'], 'golden gate': ['BsaI'] });
    assert.deepEqual(deleteNamedSet('cloning', storage), { 'golden gate': ['BsaI'] });
    assert.throws(() => saveNamedSet('  ', [], storage), /name/);
    store.set('tavrel.enzymeSets', '{not json');
    assert.deepEqual(loadNamedSets(storage), {});
  });
});
