// The Aligner tab: starts the aligner on the selection (or the whole map) and
// shows the alignments it sends back, which it polls for.

import { escapeXml } from '../draw.js';
import { $, bind, showStatus } from '../ui.js';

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

export function mountAligner(session) {
  const { api, store } = session;
  let pollTimer = 0;

  async function pollAlignments() {
    try {
      const received = await api.pendingAlignments();
      if (received.length) {
        store.set({ alignments: [...received, ...store.state.alignments] });
        showStatus('#aligner-status', 'status ok', `Received ${received.length} alignment${received.length === 1 ? '' : 's'}`);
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

  bind('#launch-aligner', '#aligner-status', 'Starting the aligner', async () => {
    session.requireSequence();
    const range = session.selectionRange();
    const plasmid = session.plasmid();
    const bases = range ? session.selectedText() : plasmid.sequence;
    const label = range ? `${plasmid.name}_${range.start}-${range.end}` : plasmid.name;
    await api.launchAligner({ seq1: `>${label}\n${bases}`, window_x: window.screenX + 60, window_y: window.screenY + 60 });
    clearTimeout(pollTimer);
    pollAlignments();
    return `The aligner is starting on ${bases.length} bp`;
  });

  pollAlignments();
}
