import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { findSites } from '../../src/tracks/sites.js';
import { makePlasmid } from '../../src/model.js';
import { siteColumnsFor } from '../../src/site_columns.js';
import { SiteStore } from '../../src/site_store.js';

// A stand-in for the service: literal sites of a few enzymes (one listed
// twice, one cutting before its site), in both answer forms.
const ENZYMES = [['GAATTC', 'EcoRI', 1], ['GATC', 'MboI', 0], ['GGATCC', 'BamHI', 1], ['GATC', 'MboI', 0], ['AGCT', 'AluI', 2]];
function literalSites(text) {
  const sites = [];
  for (const [site, name, cut] of ENZYMES) {
    for (let at = text.indexOf(site); at >= 0; at = text.indexOf(site, at + 1)) {
      sites.push({ name, start: at + 1, end: at + site.length, cutPos: at + 1 + cut });
    }
  }
  return sites;
}
function compactOf(sites) {
  const enzymes = [];
  let previous = null;
  for (const site of sites) {
    // One entry per listing: a repeated listing follows its own entry.
    if (!previous || previous.name !== site.name || site.start <= previous.starts.at(-1)) {
      previous = { name: site.name, length: site.end - site.start + 1, starts: [], cutPositions: [] };
      enzymes.push(previous);
    }
    previous.starts.push(site.start);
    previous.cutPositions.push(site.cutPos);
  }
  return { format: 'compact', enzymes };
}
const fakeFetch = (form) => async (path, { body }) => {
  const { sequence } = JSON.parse(body);
  const sites = literalSites(sequence);
  const answer = form === 'compact' ? compactOf(sites) : { sites };
  return { ok: true, status: 200, text: async () => JSON.stringify(answer) };
};
const service = { detectSites: async (sequence) => literalSites(sequence) };

function randomSequence(seed, length, letters) {
  let state = seed;
  let text = '';
  for (let i = 0; i < length; i += 1) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    text += letters[(state >>> 0) % letters.length];
  }
  return text;
}

describe('sites as columns', () => {
  it('hold what the object path finds, across the origin and past ambiguity letters, in either answer form', async () => {
    for (let seed = 1; seed <= 12; seed += 1) {
      const letters = seed % 3 === 0 ? 'ACGTACGTACGTN' : 'ACGT';
      const sequence = `GATC${randomSequence(seed, 800, letters)}GAAT`.replace(/^/, seed % 2 ? 'TC' : '');
      for (const topology of ['circular', 'linear']) {
        const plasmid = makePlasmid({ sequence, topology });
        const expected = await findSites(service, plasmid);
        for (const form of ['compact', 'default']) {
          const columns = await siteColumnsFor(plasmid.sequence, topology, 64, fakeFetch(form));
          assert.deepEqual(new SiteStore(columns).toArray(), expected, `seed ${seed} ${topology} ${form}`);
        }
      }
    }
  });

  it('count cuts per enzyme name and show single and double cutters or the named enzymes', () => {
    const store = SiteStore.fromHits([
      { name: 'A', start: 1, end: 4, cutPos: 2 }, { name: 'B', start: 3, end: 6, cutPos: 3 },
      { name: 'B', start: 9, end: 12, cutPos: 9 }, { name: 'B', start: 20, end: 23, cutPos: 20 },
    ]);
    assert.deepEqual(store.visible().map((site) => [site.name, site.index, site.cuts]), [['A', 0, 1]]);
    assert.deepEqual(store.visible(['b']).map((site) => site.start), [3, 9, 20]);
    assert.equal(store.get(2).cuts, 3);
  });

  it('shift after an edit until the new answer comes, dropping the sites the edit touched', () => {
    const store = SiteStore.fromHits([
      { name: 'A', start: 1, end: 4, cutPos: 2 }, { name: 'A', start: 5, end: 8, cutPos: 6 },
      { name: 'A', start: 10, end: 13, cutPos: 11 },
    ]);
    // Two bases typed after base 6: the site 5..8 is broken, 10..13 moves on.
    assert.deepEqual(store.shifted(6, 2).toArray().map((s) => [s.start, s.end, s.cutPos]), [[1, 4, 2], [12, 15, 13]]);
    // Bases 9..10 removed: 10..13 is touched; a gap before a site only moves it.
    assert.deepEqual(store.shifted(8, -2).toArray().map((s) => s.start), [1, 5]);
    assert.deepEqual(store.shifted(0, 1).toArray().map((s) => s.start), [2, 6, 11]);
    // Keystrokes in a row shift once the sites are read, as one after the other would.
    const typed = store.shifted(0, 1).shifted(7, 1).shifted(0, -1);
    assert.equal(typed.count, 2);
    assert.deepEqual(typed.toArray().map((s) => [s.start, s.end, s.cutPos]), [[1, 4, 2], [11, 14, 12]]);
    assert.deepEqual([...typed.cutsByName], [['A', 2]]);
  });

  it('show the same sites after a shift as a store read afresh', () => {
    // B cuts three times: losing one to the edit makes it a double cutter, shown.
    const hits = [
      { name: 'A', start: 20, end: 25, cutPos: 21 }, { name: 'B', start: 12, end: 17, cutPos: 13 },
      { name: 'B', start: 30, end: 35, cutPos: 31 }, { name: 'B', start: 60, end: 65, cutPos: 61 },
      { name: 'C', start: 3, end: 8, cutPos: 4 }, { name: 'C', start: 50, end: 55, cutPos: 52 },
    ];
    const afresh = (store) => new SiteStore({ names: store.names, group: store.group, start: store.start, end: store.end, cutPos: store.cutPos }).visible([]);
    // A C site gone before the other, shown one: its index moves down.
    for (const [gap, count] of [[40, 2], [32, 1], [0, 3], [2, -1], [6, -8], [22, -10]]) {
      const store = SiteStore.fromHits(hits);
      store.visible([]);
      const shifted = store.shifted(gap, count);
      assert.deepEqual(shifted.visible([]), afresh(shifted), `${count} at ${gap}`);
    }
  });
});
