// The editor's logic without the page: the plasmid and its history, the
// selection, edits, the analyses of every track and when they are stale.
// Panels read the store and call these; the browser is not needed, so all of
// it runs under node's test runner.

import { FormatError } from './formats.js';
import {
  deleteBases, History, insertBases, makePlasmid, replaceBases, rotate,
} from './model.js';
import { searchMap } from './seqview.js';
import { cleanSequence, reverseComplement, stretch } from './sequence.js';
import { createStore } from './store.js';
import { TRACKS, trackById } from './tracks/index.js';

// After an edit the automatic analyses wait this long for the next keystroke.
export const STALE_DELAY_MS = 300;

const noSearch = () => ({ query: '', hits: [], index: -1 });

export function initialState(tracks = TRACKS) {
  const first = makePlasmid();
  return {
    history: new History(first),
    selection: null,
    shape: 'auto',
    tracks: { features: true, ...Object.fromEntries(tracks.map((track) => [track.id, true])) },
    enzymeFilter: [],
    // The enzyme list with sites, suppliers and Type IIS flags, and how the
    // current choice of enzymes was made.
    enzymeCatalogue: [],
    enzymeChoice: '',
    // The library document the map was opened from or saved as: {id, filepath}.
    libraryEntry: null,
    ...Object.fromEntries(tracks.map((track) => [track.stateKey, []])),
    ...Object.assign({}, ...tracks.map((track) => track.state ?? {})),
    frame: null,
    translation: null,
    search: noSearch(),
    // The stretch of the linear map in view ({from, to}), or null for all of it.
    linearWindow: null,
    editingFeature: null,
    primers: [],
    alignments: [],
    lastDrawMs: 0,
    // The map as last opened or saved: leaving the page with other changes asks first.
    savedPlasmid: first,
    // The outcome of the last edit: {error} or {} when it worked.
    editNotice: {},
    // Counts the times the analyses were dropped for a new sequence.
    staleCount: 0,
    // Where the sequence view should turn to: {position}.
    scrollRequest: null,
    // No automatic analysis waits or runs.
    analysesSettled: true,
    // The side panel's open tab.
    tab: 'features',
    // The service has been stopped from this page.
    stopped: false,
  };
}

export function createSession({ api, tracks = TRACKS, schedule = setTimeout, cancel = clearTimeout } = {}) {
  const store = createStore(initialState(tracks));
  const { state } = store;
  const plasmid = () => state.history.current;
  const refreshers = [];
  let staleTimer = null;
  // The automatic run for the current sequence while it works; runs for a
  // sequence since changed no longer count.
  let currentRun = null;

  const selectionRange = () => (state.selection && state.selection.cursor === undefined ? state.selection : null);
  const selectedText = () => {
    const range = selectionRange();
    return range ? stretch(plasmid().sequence, range.start, range.end) : '';
  };

  function updateSettled() {
    const settled = staleTimer === null && currentRun === null;
    if (settled !== state.analysesSettled) store.set({ analysesSettled: settled });
  }

  // `refresh()` runs (and its promise is awaited) once the analyses of a
  // changed sequence are due again.
  function onAnalysesDue(refresh) {
    refreshers.push(refresh);
  }

  async function runRefreshers() {
    staleTimer = null;
    const run = {};
    currentRun = run;
    await Promise.allSettled(refreshers.map((refresh) => refresh()));
    if (currentRun === run) currentRun = null;
    updateSettled();
  }

  // Every analysis result describes the sequence it was run on: after an edit
  // they are dropped, and the automatic ones are asked for afresh.
  // `edit` ({gap, count}: bases inserted at a gap, or removed after it when
  // negative) lets a track that can shift its answers keep them, moved, until
  // the new ones arrive.
  function analysesStale(edit = null) {
    const kept = (track) => (edit && track.shift ? track.shift(state[track.stateKey], edit) : []);
    const empty = (value) => value == null || value.length === 0;
    // Only what changes is set, so that a keystroke redraws no empty table.
    const changed = tracks.filter((track) => !empty(state[track.stateKey]));
    store.set({
      ...Object.fromEntries(changed.map((track) => [track.stateKey, kept(track)])),
      ...(state.translation === null ? {} : { translation: null }),
      ...(state.search.query === '' ? {} : { search: noSearch() }),
      staleCount: state.staleCount + 1,
    });
    cancel(staleTimer);
    currentRun = null;
    staleTimer = schedule(runRefreshers, STALE_DELAY_MS);
    updateSettled();
  }

  function applyEdit(change, { keepAnalyses = false, edit = null } = {}) {
    try {
      const before = plasmid();
      const after = change(before);
      if (after === before) return false;
      store.batch(() => {
        state.history.apply(after);
        if (!keepAnalyses && after.sequence !== before.sequence) analysesStale(edit);
        store.set({ history: state.history, editNotice: {} });
      });
      return true;
    } catch (error) {
      store.set({ editNotice: { error: error.message } });
      return false;
    }
  }

  // Runs `task`, showing a thrown error as the outcome of an edit.
  function guarded(task) {
    try {
      task();
    } catch (error) {
      store.set({ editNotice: { error: error.message } });
    }
  }

  function undoRedo(direction) {
    const before = plasmid();
    const after = direction < 0 ? state.history.undo() : state.history.redo();
    store.batch(() => {
      if (after.sequence !== before.sequence || after.topology !== before.topology) analysesStale();
      const length = after.sequence.length;
      const selection = state.selection && (state.selection.end ?? state.selection.cursor) > length ? null : state.selection;
      store.set({ history: state.history, selection });
    });
  }

  // `libraryEntry` names the library document the map comes from, if any.
  function loadPlasmid(next, notes = [], { libraryEntry = null } = {}) {
    store.batch(() => {
      store.set({
        linearWindow: null, history: new History(next), savedPlasmid: next, selection: null, frame: null, libraryEntry,
      });
      analysesStale();
    });
    return [`Opened ${next.name} (${next.sequence.length} bp, ${next.features.length} features)`, ...notes].join(' ');
  }

  function select(selection, { scroll = false } = {}) {
    store.batch(() => {
      store.set({ selection });
      if (scroll && selection) store.set({ scrollRequest: { position: selection.start ?? selection.cursor ?? 1 } });
    });
  }

  function insertAtCursor(bases) {
    const text = cleanSequence(bases);
    if (!text) throw new FormatError('Type the bases to insert (IUPAC letters)');
    const range = selectionRange();
    if (range && range.start > range.end) {
      throw new FormatError('A selection across the origin cannot be replaced: move the origin first (Set origin)');
    }
    store.batch(() => {
      if (range && range.start <= range.end) {
        if (!applyEdit((p) => replaceBases(p, range.start, range.end, text))) return;
        store.set({ selection: { cursor: range.start - 1 + text.length } });
      } else {
        const gap = state.selection?.cursor ?? plasmid().sequence.length;
        if (!applyEdit((p) => insertBases(p, gap, text), { edit: { gap, count: text.length } })) return;
        store.set({ selection: { cursor: gap + text.length } });
      }
    });
  }

  // Bases typed one after another at the cursor make one undo step.
  let typing = null;
  function typeBase(base) {
    const continuing = typing && typing.after === plasmid() && state.selection?.cursor === typing.cursor;
    if (!continuing || selectionRange()) {
      insertAtCursor(base);
    } else {
      const gap = state.selection.cursor;
      store.batch(() => {
        state.history.amend(insertBases(plasmid(), gap, base));
        analysesStale({ gap, count: 1 });
        store.set({ history: state.history, selection: { cursor: gap + 1 } });
      });
    }
    typing = { after: plasmid(), cursor: state.selection.cursor };
  }

  function deleteSelection(direction = 0) {
    const range = selectionRange();
    const length = plasmid().sequence.length;
    store.batch(() => {
      if (range) {
        // A selection across the origin is removed as its two pieces, tail
        // first, so that the head's positions are still right.
        const done = range.start <= range.end
          ? applyEdit((p) => deleteBases(p, range.start, range.end), { edit: { gap: range.start - 1, count: range.start - range.end - 1 } })
          : applyEdit((p) => deleteBases(deleteBases(p, range.start, length), 1, range.end));
        if (done) store.set({ selection: { cursor: range.start <= range.end ? range.start - 1 : 0 } });
      } else if (state.selection) {
        const gap = state.selection.cursor;
        const at = direction < 0 ? gap : gap + 1;
        if (at < 1 || at > length || !applyEdit((p) => deleteBases(p, at, at), { edit: { gap: at - 1, count: -1 } })) return;
        store.set({ selection: { cursor: at - 1 } });
      } else {
        throw new FormatError('Select the bases to delete first');
      }
    });
  }

  // Makes the base after the cursor (or the selection's first base) position 1.
  function setOrigin() {
    if (plasmid().topology !== 'circular') throw new FormatError('Only a circular map has an origin to move');
    const range = selectionRange();
    const first = range ? range.start : (state.selection?.cursor ?? 0) + 1;
    if (first > plasmid().sequence.length) throw new FormatError('Put the cursor before a base first');
    if (first === 1) return;
    store.batch(() => {
      if (applyEdit((p) => rotate(p, first))) store.set({ selection: { cursor: 0 } });
    });
  }

  function setTopology(topology) {
    store.batch(() => {
      applyEdit((p) => ({ ...p, topology }));
      analysesStale();
    });
  }

  // The next hit of `query` (a new query starts from the first one), or null.
  function findNext(query) {
    let { search } = state;
    if (query !== search.query) search = { query, hits: searchMap(plasmid(), query, reverseComplement), index: -1 };
    if (!search.hits.length) {
      store.set({ search: { ...search, index: -1 } });
      return null;
    }
    const index = (search.index + 1) % search.hits.length;
    const hit = search.hits[index];
    store.batch(() => {
      store.set({ search: { ...search, index } });
      select({ start: hit.start, end: hit.end }, { scroll: true });
    });
    return { hit, index, count: search.hits.length };
  }

  // Puts the cursor before base `position` and scrolls there; false when the
  // sequence has no such base.
  function goToPosition(position) {
    if (!Number.isInteger(position) || position < 1 || position > plasmid().sequence.length) return false;
    select({ cursor: position - 1 }, { scroll: true });
    return true;
  }

  function requireSequence() {
    if (!plasmid().sequence) throw new FormatError('Open or paste a sequence first');
  }

  // An answer that arrives after the map changed describes another sequence.
  function stillCurrent(asked) {
    if (plasmid().sequence !== asked.sequence || plasmid().topology !== asked.topology) {
      throw Object.assign(new FormatError('The map changed while the service worked: run this again'), { stale: true });
    }
  }

  // Runs the analysis of one track on the current map and shows its answer.
  async function runTrack(id, options = {}) {
    const track = trackById(id, tracks);
    requireSequence();
    const asked = plasmid();
    const items = await track.fetch(api, asked, options);
    stillCurrent(asked);
    store.set({ [track.stateKey]: items });
    return track.summary(items);
  }

  const currentSearchHit = () => (state.search.index >= 0 ? state.search.hits[state.search.index] : null);

  return {
    store,
    state,
    api,
    tracks,
    plasmid,
    selectionRange,
    selectedText,
    currentSearchHit,
    onAnalysesDue,
    analysesStale,
    applyEdit,
    guarded,
    undoRedo,
    loadPlasmid,
    select,
    insertAtCursor,
    typeBase,
    deleteSelection,
    setOrigin,
    setTopology,
    findNext,
    goToPosition,
    requireSequence,
    stillCurrent,
    runTrack,
  };
}
