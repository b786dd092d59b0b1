// The Primers tab: the primer collection (search, add, delete, re-index) and
// where its primers bind on the map.

import { FormatError } from '../formats.js';
import { renderTable } from '../views/table.js';
import { $, bind, button, tableRow, withStatus } from '../ui.js';

// The collection stores a name trimmed and without hyphens.
export const storedPrimerName = (name) => String(name ?? '').trim().replace(/-/g, '');

export function mountPrimers(session) {
  const { api, store } = session;
  // The name as it will be stored, shown while it is typed when it differs.
  const storedName = Object.assign(document.createElement('span'), { id: 'primer-stored-name', className: 'stored-name' });
  $('#primer-name').after(storedName);
  $('#primer-name').addEventListener('input', () => {
    const typed = $('#primer-name').value.trim();
    const stored = storedPrimerName(typed);
    storedName.textContent = typed && stored !== typed ? `stored as ${stored}` : '';
  });

  async function refreshPrimers() {
    store.set({ primers: await api.listPrimers($('#primer-query').value.trim()) });
    return `${store.state.primers.length} primers`;
  }

  async function suggestPrimerName() {
    try {
      $('#primer-name').placeholder = await api.suggestPrimerName();
    } catch {
      $('#primer-name').placeholder = 'name';
    }
  }

  const deleteButton = (primer) => button('Delete', () => withStatus('#primers-status', 'Deleting primer', async () => {
    await api.deletePrimer(primer.id);
    await refreshPrimers();
    return `Deleted ${primer.name}`;
  }));
  store.subscribe(['primers'], ({ primers }) => {
    renderTable($('#primer-table tbody'), primers, (primer) => {
      const row = tableRow([primer.name, primer.sequence, primer.description, deleteButton(primer)]);
      row.querySelector('td:nth-child(2)').className = 'mono';
      return row;
    });
  });

  store.subscribe(['tab'], ({ tab, primers }) => {
    if (tab !== 'primers') return;
    suggestPrimerName();
    if (!primers.length) withStatus('#primers-status', 'Loading primers', refreshPrimers);
  });

  bind('#list-primers', '#primers-status', 'Searching primers', refreshPrimers);
  bind('#find-primer-sites', '#primers-status', 'Finding primer binding sites', () => session.runTrack('primers'));
  bind('#reindex-primers', '#primers-status', 'Re-indexing the primer list', async () => {
    const answer = await api.reindexPrimers();
    await refreshPrimers();
    return `${answer.added} primers added`;
  });
  bind('#add-primer', '#primers-status', 'Adding primer', async () => {
    const name = $('#primer-name').value.trim() || $('#primer-name').placeholder;
    const sequence = $('#primer-sequence').value.trim() || session.selectedText();
    if (!sequence) throw new FormatError('Give the primer sequence or select it on the map');
    await api.addPrimer({ name, sequence, description: $('#primer-description').value.trim() });
    $('#primer-name').value = '';
    storedName.textContent = '';
    $('#primer-sequence').value = '';
    $('#primer-description').value = '';
    await refreshPrimers();
    await suggestPrimerName();
    return `Added ${storedPrimerName(name)}`;
  });
}
