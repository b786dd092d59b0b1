// The Binding sites tab: the transcription-factor binding-site search on the
// selection or the whole map, and the sorting of its table.

import { $, bind } from '../ui.js';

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
}
