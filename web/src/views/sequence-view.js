// The sequence view's rendering: one scrolling document of every row of any
// length of sequence, of which only the rows in view (and a few beyond) are
// built. The rows are indexed once for each map and translation; a change of
// the selection or the search hit only rebuilds the rows in view.

import { SequenceRows } from '../seqview.js';
import { VirtualList } from '../virtual_list.js';

export function createSequenceView(container) {
  let rows = null;
  let marks = { selection: null, highlight: null };
  const list = new VirtualList(container, {
    overscan: 4,
    renderRows: (first, last) => (rows && rows.count ? rows.render(first, last, marks) : '<p class="hint">No sequence yet.</p>'),
  });
  container.classList.add('virtual-sequence');

  function render({ plasmid, selection, translation, frame, highlight, primerSites = [] }) {
    marks = { selection, highlight };
    const same = rows && rows.plasmid.sequence === plasmid.sequence && rows.plasmid.features === plasmid.features
      && rows.translation === translation && rows.frame === frame && rows.primerSites === primerSites;
    if (same) {
      rows.plasmid = plasmid;
      list.refresh();
      return;
    }
    rows = new SequenceRows(plasmid, { translation, frame, primerSites });
    Object.assign(rows, { translation, frame });
    const count = rows.count || 1;
    list.setRows(count, { heightOf: rows.count ? (row) => rows.heightOf(row) : () => 40 });
  }

  // Brings the row of base `position` into view.
  function scrollTo(position) {
    if (rows && rows.count) list.scrollToRow(rows.rowOf(position));
  }

  return { render, scrollTo };
}
