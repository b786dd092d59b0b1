// The Binding sites tab: the transcription-factor binding-site search on the
// selection or the whole map, and the sorting of its table.

import { significantHits } from '../tracks/tfbs.js';
import { $, bind } from '../ui.js';

// "1e-4", "0.0001" or empty (no limit); anything else keeps the last limit.
function readMaxP(text) {
  const trimmed = text.trim();
  if (trimmed === '') return Infinity;
  const value = Number(trimmed);
  return Number.isFinite(value) && value >= 0 ? value : null;
}

export function mountBindingSites(session) {
  const { store } = session;
  bind('#search-tfbs', '#tfbs-status', 'Searching binding sites', () => {
    session.requireSequence();
    const options = {
      min_relative_score: Number($('#tfbs-min-score').value),
      max_hits_per_motif: Number($('#tfbs-max-hits').value),
      species: $('#tfbs-species').value,
    };
    if ($('#tfbs-max-motifs').value) options.max_motifs = Number($('#tfbs-max-motifs').value);
    const range = session.selectionRange();
    if ($('#tfbs-scope').value === 'selection' && range && range.start <= range.end) options.range = range;
    return session.runTrack('tfbs', options);
  });
  const headers = [...document.querySelectorAll('#tfbs-table th[data-sort]')];
  for (const th of headers) {
    th.addEventListener('click', () => {
      const { key, ascending } = store.state.tfbsSort;
      store.set({ tfbsSort: { key: th.dataset.sort, ascending: key === th.dataset.sort ? !ascending : true } });
    });
  }
  store.subscribe(['tfbs', 'tfbsSort'], ({ tfbsSort: { key, ascending } }) => {
    for (const th of headers) th.dataset.order = th.dataset.sort === key ? (ascending ? 'ascending' : 'descending') : '';
  });
  const maxP = $('#tfbs-max-p');
  maxP.addEventListener('input', () => {
    const value = readMaxP(maxP.value);
    maxP.setAttribute('aria-invalid', value === null ? 'true' : 'false');
    if (value !== null) store.set({ tfbsMaxP: value });
  });
  store.subscribe(['tfbs', 'tfbsMaxP'], ({ tfbs, tfbsMaxP }) => {
    const hits = tfbs ?? [];
    const hidden = hits.length - significantHits(hits, tfbsMaxP).length;
    $('#tfbs-hidden').textContent = hits.length === 0 ? ''
      : hidden === 0 ? `All ${hits.length} hits shown`
        : `${hidden} of ${hits.length} hits hidden (p above ${tfbsMaxP.toExponential(0)})`;
  });
}
