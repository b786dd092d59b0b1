// The analyses of the current map, with origin-spanning hits found on
// circular maps and positions mapped back onto the model's sequence. Each
// analysis track (src/tracks/) runs its query through these.

import { acgtProjection } from './sequence.js';
import { extendedQuery, foldHits, projectHits } from './origin.js';

export const MAX_SEQUENCE_LENGTH = 2 ** 21;

// How far past the origin a detected feature may reach (bases).
export const FEATURE_OVERLAP = 12000;

// The analyses that count on A, C, G and T only get the ACGT text; the query is
// extended past the origin by `overlap` bases, as far as the service's length
// limit allows. `options` are those of foldHits plus `positionKeys`.
export async function acgtAnalysis(plasmid, overlap, call, options = {}) {
  const { text, positions } = acgtProjection(plasmid.sequence);
  if (!text) return [];
  const circular = plasmid.topology === 'circular';
  const query = extendedQuery(text, circular, Math.min(overlap, roomFor(text)));
  const hits = await call(query);
  const folded = circular ? foldHits(hits, text.length, options) : hits;
  return projectHits(folded, positions, ['start', 'end', ...(options.positionKeys ?? [])]);
}

// How many bases a query of `text` may add before it reaches the length limit.
export function roomFor(text) {
  return Math.max(0, MAX_SEQUENCE_LENGTH - text.length);
}

export function findFeatures(api, plasmid) {
  return acgtAnalysis(plasmid, FEATURE_OVERLAP, api.detectFeatures);
}
