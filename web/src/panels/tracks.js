// What every analysis track of the registry gets without code of its own: its
// table, its status cleared when its results go stale, and for an automatic
// track the run that follows each change of the sequence.

import { deferredAfterEdits } from '../edit_redraw.js';
import { renderTable } from '../views/table.js';
import { $, withStatus } from '../ui.js';

function mountTable(session, track) {
  const { store } = session;
  const { table } = track;
  const tbody = $(`${table.selector} tbody`);
  const context = { select: session.select, applyEdit: session.applyEdit, session };
  const { onChange } = deferredAfterEdits(session, (state) => {
    const items = state[track.stateKey];
    renderTable(tbody, table.prepare ? table.prepare(items, state) : items, (item) => table.row(item, context));
  });
  store.subscribe([track.stateKey, ...(table.dependsOn ?? [])], onChange);
}

// An automatic run for a sequence that changed again is dropped quietly: the
// run for the new one is already on its way.
function mountAutomaticRun(session, track) {
  session.onAnalysesDue(async () => {
    if (!session.plasmid().sequence) return;
    await withStatus(track.status, track.automatic.label, async () => {
      try {
        return await session.runTrack(track.id);
      } catch (error) {
        if (error.stale) return '';
        throw error;
      }
    });
  });
}

export function mountTracks(session) {
  for (const track of session.tracks) {
    if (track.table) mountTable(session, track);
    if (track.automatic) mountAutomaticRun(session, track);
  }
  // Results shown for the old sequence are cleared with their messages.
  session.store.subscribe(['staleCount'], () => {
    for (const track of session.tracks) if (track.status) $(track.status).textContent = '';
  });
}
