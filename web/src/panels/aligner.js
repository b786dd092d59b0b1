// The Aligner tab: starts the aligner on the selection (or the whole map) and
// shows the alignments it sends back, which it polls for.

import { escapeXml } from '../draw.js';
import { launchText, placeAlignment } from '../reads.js';
import { currentReads } from '../tracks/reads.js';
import { renderTable } from '../views/table.js';
import { $, bind, button, showStatus, tableRow } from '../ui.js';

const TRACE_COLOURS = { A: '#2e7d32', C: '#1565c0', G: '#222', T: '#c62828' };

// Trace data as the aligner sends it: channels A, C, G, T of numbers, and the
// peak position of each base call of the read.
export function renderTrace(trace, calls = '') {
  const channels = trace && typeof trace === 'object' && !Array.isArray(trace)
    ? ['A', 'C', 'G', 'T'].filter((base) => Array.isArray(trace[base])) : [];
  if (!channels.length) return '';
  const points = Math.max(...channels.map((base) => trace[base].length));
  const peak = Math.max(1, ...channels.flatMap((base) => trace[base].filter((v) => typeof v === 'number')));
  const step = Math.max(1, Math.floor(points / 1200));
  const lines = channels.map((base) => {
    const coords = [];
    for (let i = 0; i < trace[base].length; i += step) coords.push(`${i},${(100 - (100 * trace[base][i]) / peak).toFixed(1)}`);
    return `<polyline fill="none" stroke="${TRACE_COLOURS[base]}" stroke-width="1" vector-effect="non-scaling-stroke" points="${coords.join(' ')}"></polyline>`;
  });
  const peaks = Array.isArray(trace.peaks) && trace.peaks.length === calls.length ? trace.peaks : [];
  // Base calls are HTML so that the stretched drawing does not stretch the letters.
  const letters = peaks.map((at, i) => `<span style="left:${((100 * at) / points).toFixed(3)}%;color:${TRACE_COLOURS[calls[i]] ?? '#666'}">${escapeXml(calls[i])}</span>`);
  return (letters.length ? `<div class="trace-calls">${letters.join('')}</div>` : '')
    + `<svg class="trace" viewBox="0 0 ${points} 100" preserveAspectRatio="none">${lines.join('')}</svg>`;
}

export function renderAlignment(entry) {
  return `
    <article class="alignment" data-id="${escapeXml(entry.id)}">
      <h3>${escapeXml(entry.name)}${entry.seq2_name ? ` — ${escapeXml(entry.seq2_name)}` : ''}</h3>
      <p>score ${escapeXml(entry.score ?? '')}, strand ${escapeXml(entry.strand_used ?? '')}${entry.ab1_path ? `, trace ${escapeXml(entry.ab1_path)}` : ''}</p>
      <pre class="mono">${escapeXml(entry.aligned1)}\n${escapeXml(entry.match_line ?? '')}\n${escapeXml(entry.aligned2)}</pre>
      ${renderTrace(entry.trace_hires, typeof entry.seq2 === 'string' ? entry.seq2 : '')}
    </article>`;
}

// Differences listed in a row of the reads table: the first few, then a count.
function differenceText(differences) {
  const shown = differences.slice(0, 6).map((d) => `${d.position} ${d.reference || '-'}>${d.read || '-'}`);
  return shown.join(', ') + (differences.length > 6 ? ` +${differences.length - 6}` : '');
}

export function mountAligner(session) {
  const { api, store } = session;
  let pollTimer = 0;
  // The stretches launched from this page, to place what comes back.
  const launches = [];

  // Received alignments are stored with the map: an edit of the document
  // (undone like any other), saved and reopened with it.
  function storeReceived(received) {
    const plasmid = session.plasmid();
    const placed = received.map((entry) => placeAlignment(entry, plasmid.sequence.length, launches)).filter(Boolean)
      .filter((alignment) => !plasmid.alignments.some((stored) => stored.id && stored.id === alignment.id));
    if (!placed.length) return 0;
    session.applyEdit((p) => ({ ...p, alignments: [...p.alignments, ...placed] }), { keepAnalyses: true });
    refreshReadTracks();
    return placed.length;
  }

  function refreshReadTracks() {
    for (const id of ['reads', 'readDifferences']) session.runTrack(id).catch(() => {});
  }

  function removeStored(index) {
    session.applyEdit((p) => ({ ...p, alignments: p.alignments.filter((_, i) => i !== index) }), { keepAnalyses: true });
    refreshReadTracks();
  }

  async function pollAlignments() {
    try {
      const received = await api.pendingAlignments();
      if (received.length) {
        store.set({ alignments: [...received, ...store.state.alignments] });
        const stored = storeReceived(received);
        showStatus('#aligner-status', 'status ok', `Received ${received.length} alignment${received.length === 1 ? '' : 's'}`
          + (stored ? `, ${stored} placed on the map` : ''));
      }
      if (!store.state.stopped) pollTimer = setTimeout(pollAlignments, 2000);
    } catch (error) {
      // Without the route there is nothing to poll; other failures are retried later.
      if (!error.unavailable && !store.state.stopped) pollTimer = setTimeout(pollAlignments, 10000);
    }
  }

  store.subscribe(['alignments'], ({ alignments }) => {
    $('#alignments').innerHTML = alignments.map(renderAlignment).join('');
  });
  store.subscribe(['stopped'], ({ stopped }) => { if (stopped) clearTimeout(pollTimer); });
  store.subscribe(['history'], () => {
    const plasmid = session.plasmid();
    const fitting = new Set(currentReads(plasmid).map(({ index }) => index));
    renderTable($('#reads-table tbody'), plasmid.alignments.map((alignment, index) => ({ alignment, index })),
      ({ alignment, index }) => {
        const remove = button('Remove', () => removeStored(index), 'Remove this read from the map');
        const where = fitting.has(index) ? `${alignment.start}..${alignment.end}` : `${alignment.start}..${alignment.end} (sequence edited since)`;
        return tableRow([alignment.read || alignment.name, alignment.strand, where, `${alignment.identity}%`, alignment.mismatches,
          alignment.gaps, differenceText(alignment.differences), remove],
        fitting.has(index) ? { select: session.select, start: alignment.start, end: alignment.end } : {});
      });
  });

  bind('#launch-aligner', '#aligner-status', 'Starting the aligner', async () => {
    session.requireSequence();
    const range = session.selectionRange();
    const plasmid = session.plasmid();
    const bases = range ? session.selectedText() : plasmid.sequence;
    await api.launchAligner({ seq1: launchText(plasmid, range, bases), window_x: window.screenX + 60, window_y: window.screenY + 60 });
    launches.push({ bases, start: range ? range.start : 1 });
    clearTimeout(pollTimer);
    pollAlignments();
    return `The aligner is starting on ${bases.length} bp`;
  });

  pollAlignments();
}
