// The Library tab: the plasmid folder's index (search, open, delete,
// re-index).

import { fromDocument } from '../model.js';
import { renderTable } from '../views/table.js';
import { $, bind, button, rowActions, tableRow, withStatus } from '../ui.js';

export function mountLibrary(session) {
  const { api, store } = session;

  function libraryRow(item) {
    const open = button('Open', () => withStatus('#library-status', `Opening ${item.name}`, async () => {
      const document = await api.openPlasmid(item.id);
      return session.loadPlasmid(fromDocument(document), [], { libraryEntry: { id: item.id, filepath: item.filepath } });
    }));
    const remove = button('Delete', () => {
      if (!window.confirm(`Delete ${item.filepath} from the plasmid folder?`)) return;
      withStatus('#library-status', `Deleting ${item.name}`, async () => {
        await api.deletePlasmid(item.id);
        await searchLibrary();
        return `Deleted ${item.filepath}`;
      });
    });
    return tableRow([item.name, item.filepath, item.sequence_length, item.description, rowActions(open, remove)]);
  }

  async function searchLibrary() {
    const plasmids = await api.searchPlasmids({
      name: $('#library-name').value,
      description: $('#library-description').value,
      sequence: $('#library-sequence').value,
    });
    renderTable($('#library-table tbody'), plasmids, libraryRow);
    return `${plasmids.length} plasmids`;
  }

  store.subscribe(['tab'], ({ tab }) => {
    if (tab === 'library') withStatus('#library-status', 'Searching', searchLibrary);
  });
  $('#library-search').addEventListener('submit', (event) => {
    event.preventDefault();
    withStatus('#library-status', 'Searching', searchLibrary);
  });
  bind('#library-reindex', '#library-status', 'Re-indexing the plasmid folder', async () => {
    const answer = await api.reindexPlasmids();
    await searchLibrary();
    const skipped = answer.skipped.map((entry) => `${entry.filename} (${entry.reason})`).join(', ');
    return `Indexed ${answer.indexed} plasmids${skipped ? `; skipped ${skipped}` : ''}`;
  });
}
