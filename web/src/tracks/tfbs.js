// Transcription-factor binding sites, on the whole map or on the selection,
// in a table sorted by any column.

import { acgtAnalysis } from '../analysis.js';
import { shiftItems } from '../edit_shift.js';
import { stretch } from '../sequence.js';
import { tableRow } from '../ui.js';

const OVERLAP = 128;

export function findBindingSites(api, plasmid, options) {
  return acgtAnalysis(plasmid, OVERLAP, (sequence) => api.searchTfbs({ ...options, sequence }),
    { identity: ['motif_id', 'start', 'end', 'strand'] });
}

// `range` (start <= end) limits the search to that stretch; its hits count
// from its first base, so their positions are moved back onto the map.
async function fetchBindingSites(api, plasmid, { range, ...options }) {
  if (!range) return findBindingSites(api, plasmid, options);
  const part = { ...plasmid, sequence: stretch(plasmid.sequence, range.start, range.end), topology: 'linear' };
  const found = await findBindingSites(api, part, options);
  return found.map((hit) => ({ ...hit, start: hit.start + range.start - 1, end: hit.end + range.start - 1 }));
}

export function sortHits(hits, { key, ascending }) {
  return hits.slice().sort((a, b) => {
    const x = a[key];
    const y = b[key];
    const order = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y));
    return ascending ? order : -order;
  });
}

// p and q in scientific notation with two significant digits: strong hits
// differ by orders of magnitude, which fixed decimals would all show as 0.00.
export const scientific = (value) => (typeof value === 'number' ? value.toExponential(1) : '');

// The hits shown: p at most `maxP` (no limit when it is not a number).
export function significantHits(hits, maxP) {
  if (!Number.isFinite(maxP)) return hits;
  return hits.filter((hit) => hit.p_value <= maxP);
}

export const DEFAULT_MAX_P = 1e-4;

export const tfbsTrack = {
  id: 'tfbs',
  label: 'binding sites',
  stateKey: 'tfbs',
  status: '#tfbs-status',
  state: { tfbsSort: { key: 'p_value', ascending: true }, tfbsMaxP: DEFAULT_MAX_P },
  fetch: fetchBindingSites,
  summary: (hits) => `${hits.length} binding sites`,
  shift: shiftItems,
  map: { style: 'arcs', side: 'inner', color: '#2aa198', labelPriority: 3 },
  describe: (hit) => `${hit.motif_name ?? hit.motif_id} ${hit.start}..${hit.end} ${hit.strand}, p = ${Number(hit.p_value).toExponential(2)}`,
  table: {
    selector: '#tfbs-table',
    dependsOn: ['tfbsSort', 'tfbsMaxP'],
    prepare: (hits, state) => sortHits(significantHits(hits, state.tfbsMaxP), state.tfbsSort),
    row: (hit, { select }) => {
      const row = tableRow([hit.motif_name || hit.motif_id, hit.start, hit.end, hit.strand, hit.relative_score,
        scientific(hit.p_value), scientific(hit.q_value), hit.match], { select, start: hit.start, end: hit.end });
      row.lastChild.className = 'mono';
      return row;
    },
  },
};
