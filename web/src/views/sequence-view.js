// The sequence view's rendering: rows of both strands, shown in parts so
// that a re-render on every selection change stays quick. The sequence panel
// talks to it only through render(), scrollTo() and turn(), so that a
// virtualised view can take its place.

import { renderSequence, ROW_LENGTH } from '../seqview.js';

const ROWS_PER_PART = 1000;

export function createSequenceView(container, store) {
  const partsOf = (length) => Math.max(1, Math.ceil(length / (ROW_LENGTH * ROWS_PER_PART)));

  function render({ plasmid, selection, translation, frame, highlight, primerSites }) {
    const length = plasmid.sequence.length;
    const parts = partsOf(length);
    const part = Math.min(store.state.sequencePart ?? 0, parts - 1);
    store.state.sequencePart = part;
    const rows = renderSequence(plasmid, {
      selection, translation, frame, highlight, primerSites, firstRow: part * ROWS_PER_PART, rowCount: ROWS_PER_PART,
    });
    let pager = '';
    if (parts > 1) {
      const first = part * ROWS_PER_PART * ROW_LENGTH + 1;
      const last = Math.min(length, first - 1 + ROWS_PER_PART * ROW_LENGTH);
      pager = `<div class="pager">bases ${first}..${last} of ${length}`
        + ` <button type="button" data-part="-1"${part === 0 ? ' disabled' : ''}>previous part</button>`
        + ` <button type="button" data-part="1"${part === parts - 1 ? ' disabled' : ''}>next part</button></div>`;
    }
    container.innerHTML = pager + rows;
  }

  // Brings the row of `position` into view, turning to its part first.
  function scrollTo(position) {
    const rowIndex = Math.floor(Math.max(0, position - 1) / ROW_LENGTH);
    const part = Math.floor(rowIndex / ROWS_PER_PART);
    if (part !== store.state.sequencePart) store.set({ sequencePart: part });
    const row = container.querySelector(`.seq-row[data-start="${rowIndex * ROW_LENGTH + 1}"]`);
    if (row) row.scrollIntoView({ block: 'nearest' });
  }

  // A click on the pager's buttons turns by `step` parts.
  function turn(step) {
    store.set({ sequencePart: store.state.sequencePart + step });
    container.scrollTop = 0;
  }

  return { render, scrollTo, turn };
}
