// The History tab: how the open map was made, one row per cloning step (the
// document's `history` member), oldest first. Not the undo history of edits.

import { methodLabel } from '../cloning.js';
import { renderTable } from '../views/table.js';
import { $, tableRow } from '../ui.js';

export function mountHistory(session) {
  session.store.subscribe(['history'], () => {
    const steps = session.plasmid().history ?? [];
    renderTable($('#history-table tbody'), steps, (step) => tableRow([
      step.date ?? '', methodLabel(step.method), (step.fragments ?? []).join(' + '), (step.enzymes ?? []).join(', '),
      step.note ?? '',
    ]));
    $('#history-status').textContent = steps.length
      ? `${steps.length} ${steps.length === 1 ? 'step' : 'steps'}`
      : 'This map records no cloning steps.';
  });
}
