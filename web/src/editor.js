// The editor page: one session (the store and the editor's logic) and the
// panels that draw from it and act on it. Panels live in src/panels/, the
// analysis tracks in src/tracks/ (see web/README.md).

import { api } from './api.js';
import { parseSequenceText } from './formats.js';
import { fromDocument } from './model.js';
import { mountAligner } from './panels/aligner.js';
import { mountBindingSites } from './panels/binding-sites.js';
import { mountClipboard } from './panels/clipboard.js';
import { mountCloning } from './panels/cloning.js';
import { mountDigest } from './panels/digest.js';
import { mountEnzymes } from './panels/enzymes.js';
import { mountExport } from './panels/export.js';
import { mountFeatures } from './panels/features.js';
import { mountFiles } from './panels/files.js';
import { mountHistory } from './panels/history.js';
import { mountLibrary } from './panels/library.js';
import { mountMap } from './panels/map.js';
import { mountOrfs } from './panels/orfs.js';
import { mountPcr } from './panels/pcr.js';
import { mountPrimers } from './panels/primers.js';
import { mountSequence } from './panels/sequence.js';
import { mountSites } from './panels/sites.js';
import { mountTabs } from './panels/tabs.js';
import { mountTracks } from './panels/tracks.js';
import { createSession } from './session.js';

const session = createSession({ api });
const { store } = session;

mountTabs(session);
mountFiles(session);
const map = mountMap(session);
mountSequence(session);
mountTracks(session);
mountFeatures(session);
mountSites(session);
mountEnzymes(session);
mountDigest(session);
mountClipboard(session);
mountExport(session);
mountOrfs(session);
mountPrimers(session);
mountPcr(session);
mountBindingSites(session);
mountLibrary(session);
mountAligner(session);
mountCloning(session);
mountHistory(session);

// "Analyses settled": no automatic analysis of the current sequence waits or
// runs. Tests and scripts wait on the attribute or the event.
store.subscribe(['analysesSettled'], ({ analysesSettled }) => {
  document.body.dataset.analysesSettled = String(analysesSettled);
  if (analysesSettled) document.dispatchEvent(new CustomEvent('tavrel:analyses-settled'));
});

// Every panel draws once from the initial state.
store.set({ ...store.state });

// Exposed for the browser tests and the drawing benchmark.
window.tavrelEditor = {
  state: store.state,
  plasmid: session.plasmid,
  loadPlasmid: (document) => session.loadPlasmid(fromDocument(document)),
  loadText: (text) => { const { plasmid: next, notes } = parseSequenceText(text); return session.loadPlasmid(next, notes); },
  setAnalyses: (analyses) => store.set(analyses),
  select: session.select,
  deleteSelection: () => session.deleteSelection(),
  redrawMap: () => map.redraw(),
  analysesSettled: () => store.state.analysesSettled,
};
