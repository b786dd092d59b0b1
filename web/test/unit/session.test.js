import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { drawMap } from '../../src/draw.js';
import { makePlasmid } from '../../src/model.js';
import { mapDependencies, mapView } from '../../src/panels/map.js';
import { createSession } from '../../src/session.js';
import { createStore } from '../../src/store.js';
import { TRACKS } from '../../src/tracks/index.js';

// A scheduler the test advances by hand in place of the stale-analysis timer.
function manualClock() {
  let due = [];
  return {
    schedule: (task) => { const entry = { task }; due.push(entry); return entry; },
    cancel: (entry) => { due = due.filter((other) => other !== entry); },
    async runDue() {
      const tasks = due;
      due = [];
      await Promise.all(tasks.map(({ task }) => task()));
    },
    get pending() { return due.length; },
  };
}

function sessionWith(sequence, { tracks, api = {} } = {}) {
  const clock = manualClock();
  const session = createSession({ api, tracks, schedule: clock.schedule, cancel: clock.cancel });
  session.loadPlasmid(makePlasmid({
    name: 'p', sequence, features: [{ name: 'f', start: 20, end: 30, strand: '+' }],
  }));
  return { session, clock };
}

describe('store', () => {
  it('tells only the subscribers of the changed keys, once per batch', () => {
    const store = createStore({ a: 1, b: 2 });
    const calls = [];
    store.subscribe(['a'], () => calls.push('a'));
    store.subscribe(['a', 'b'], () => calls.push('ab'));
    store.set({ b: 3 });
    assert.deepEqual(calls, ['ab']);
    store.batch(() => { store.set({ a: 2 }); store.set({ b: 4 }); });
    assert.deepEqual(calls, ['ab', 'a', 'ab']);
    assert.deepEqual(store.state, { a: 2, b: 4 });
  });
});

describe('editing session', () => {
  it('makes bases typed one after another one undo step and a deletion another', () => {
    const { session } = sessionWith('ACGTACGTACGTACGTACGTACGTACGTACGT');
    session.select({ cursor: 10 });
    for (const base of 'GGG') session.typeBase(base);
    assert.equal(session.plasmid().sequence.slice(10, 13), 'GGG');
    assert.equal(session.plasmid().features[0].start, 23);
    session.select({ start: 1, end: 5 });
    session.deleteSelection();
    assert.equal(session.plasmid().sequence.length, 30);
    assert.deepEqual(session.state.selection, { cursor: 0 });
    session.undoRedo(-1);
    assert.equal(session.plasmid().sequence.length, 35);
    session.undoRedo(-1);
    assert.equal(session.plasmid().sequence.length, 32);
    assert.equal(session.state.history.canUndo, false);
  });

  it('removes a selection across the origin as its two pieces', () => {
    const { session } = sessionWith('AAAAACCCCCGGGGGTTTTT');
    session.select({ start: 18, end: 3 });
    session.deleteSelection();
    assert.equal(session.plasmid().sequence, 'AACCCCCGGGGGTT');
  });

  it('shows a failed edit as its notice and leaves the map as it was', () => {
    const { session } = sessionWith('ACGTACGT');
    session.guarded(() => session.deleteSelection());
    assert.deepEqual(session.state.editNotice, { error: 'Select the bases to delete first' });
    session.select({ start: 7, end: 2 });
    session.guarded(() => session.insertAtCursor('GG'));
    assert.match(session.state.editNotice.error, /across the origin cannot be replaced/);
    assert.equal(session.plasmid().sequence, 'ACGTACGT');
  });

  it('drops the analyses of an edited sequence and runs the automatic ones once the edits pause', async () => {
    const asked = [];
    const api = { detectSites: async (sequence) => { asked.push(sequence); return [{ name: 'X', start: 1, end: 4, cutPos: 2 }]; } };
    const { session, clock } = sessionWith('ACGTACGTAC', { api });
    const sitesTrack = TRACKS.find((track) => track.id === 'sites');
    session.onAnalysesDue(() => session.runTrack('sites'));
    assert.equal(session.state.analysesSettled, false);
    await clock.runDue();
    assert.equal(session.state.analysesSettled, true);
    assert.equal(session.state.sites.length, 1);
    session.select({ cursor: 0 });
    session.typeBase('G');
    session.typeBase('G');
    assert.deepEqual([session.state.sites, session.state.analysesSettled, clock.pending], [[], false, 1]);
    await clock.runDue();
    assert.equal(asked.length, 2);
    assert.ok(asked[1].startsWith('GGACGT'));
    assert.equal(session.state.analysesSettled, true);
    assert.equal(sitesTrack.summary(session.state.sites), '1 sites of 1 enzymes');
  });

  it('refuses an answer that arrives after the map changed', async () => {
    let answer;
    const api = { detectSites: () => new Promise((resolve) => { answer = resolve; }) };
    const { session } = sessionWith('ACGTACGTAC', { api });
    const running = session.runTrack('sites');
    session.select({ cursor: 0 });
    session.typeBase('T');
    answer([{ name: 'X', start: 1, end: 4, cutPos: 2 }]);
    await assert.rejects(running, (error) => error.stale === true);
    assert.deepEqual(session.state.sites, []);
  });

  it('finds the next hit of a search and selects it', () => {
    const { session } = sessionWith('GAATTCAAAAGAATTC');
    assert.deepEqual(session.findNext('gaattc').hit, { start: 1, end: 6, label: '+ strand' });
    assert.equal(session.findNext('gaattc').index, 1);
    assert.deepEqual(session.state.selection, { start: 11, end: 16 });
    assert.deepEqual(session.state.scrollRequest, { position: 11 });
    assert.equal(session.findNext('CCCCCCCC'), null);
  });
});

// A new track is one module and one registry entry; nothing else changes.
describe('a track added to the registry', () => {
  const dummyTrack = {
    id: 'dummy',
    label: 'dummy',
    stateKey: 'dummyHits',
    fetch: async (api, plasmid) => [{ name: 'hit', start: 2, end: plasmid.sequence.length - 1, strand: '+' }],
    summary: (hits) => `${hits.length} dummy hits`,
    map: { style: 'arcs', side: 'outer', color: '#123456', labelPriority: 5, label: (hit) => hit.name },
    describe: (hit) => `dummy ${hit.start}..${hit.end}`,
  };
  const tracks = [...TRACKS, dummyTrack];

  it('is fetched, drawn on both maps, redrawn on its own changes and dropped after an edit', async () => {
    const { session } = sessionWith('ACGT'.repeat(50), { tracks });
    assert.equal(await session.runTrack('dummy'), '1 dummy hits');
    assert.ok(mapDependencies(tracks).includes('dummyHits'));
    for (const shape of ['circular', 'linear']) {
      session.store.set({ shape });
      const svg = drawMap(mapView(session));
      assert.match(svg, /<path class="dummy"[^>]*fill="#123456"[^>]*data-kind="dummy" data-index="0"><title>dummy 2\.\.199<\/title>/);
      assert.match(svg, /<text class="label dummy"[^>]*>hit<\/text>/);
    }
    session.store.set({ tracks: { ...session.state.tracks, dummy: false } });
    assert.doesNotMatch(drawMap(mapView(session)), /class="dummy"/);
    session.select({ cursor: 0 });
    session.typeBase('A');
    assert.deepEqual(session.state.dummyHits, []);
  });
});
