// The analyses of the current map, with origin-spanning hits found on
// circular maps and positions mapped back onto the model's sequence.

import { acgtProjection } from './sequence.js';
import { dropNestedOrfs, extendedQuery, foldHits, ORIGIN_OVERLAP, projectHits } from './origin.js';

export const MAX_SEQUENCE_LENGTH = 2 ** 21;

// The analyses that count on A, C, G and T only get the ACGT text; the query is
// extended past the origin as far as the service's length limit allows.
async function acgtAnalysis(plasmid, overlap, call, options = {}) {
  const { text, positions } = acgtProjection(plasmid.sequence);
  if (!text) return [];
  const circular = plasmid.topology === 'circular';
  const room = Math.max(0, MAX_SEQUENCE_LENGTH - text.length);
  const query = extendedQuery(text, circular, Math.min(overlap, room));
  const hits = await call(query);
  const folded = circular ? foldHits(hits, text.length, options) : hits;
  return projectHits(folded, positions, ['start', 'end', ...(options.positionKeys ?? [])]);
}

export function findFeatures(api, plasmid) {
  return acgtAnalysis(plasmid, ORIGIN_OVERLAP.features, api.detectFeatures);
}

export function findSites(api, plasmid) {
  return acgtAnalysis(plasmid, ORIGIN_OVERLAP.sites, api.detectSites,
    { positionKeys: ['cutPos'], identity: ['name', 'start', 'end'] });
}

export function findPrimerSites(api, plasmid) {
  return acgtAnalysis(plasmid, ORIGIN_OVERLAP.primers, api.searchPrimerSites);
}

export function findBindingSites(api, plasmid, options) {
  return acgtAnalysis(plasmid, ORIGIN_OVERLAP.tfbs, (sequence) => api.searchTfbs({ ...options, sequence }),
    { identity: ['motif_id', 'start', 'end', 'strand'] });
}

// ORFs count on the IUPAC letters, which is what the model holds.
export async function findOrfs(api, plasmid, minLength) {
  const sequence = plasmid.sequence.replace(/U/g, 'T');
  if (!sequence) return [];
  const circular = plasmid.topology === 'circular';
  const room = Math.max(0, MAX_SEQUENCE_LENGTH - sequence.length);
  const orfs = await api.detectOrfs(extendedQuery(sequence, circular, Math.min(ORIGIN_OVERLAP.orfs, room)), minLength);
  if (!circular) return orfs;
  // An ORF longer than the circle would read its own bases twice.
  const onCircle = orfs.filter((orf) => orf.length <= sequence.length);
  const length = sequence.length;
  // The frames counted on the longer text are those of the map itself again:
  // "+" from the first base, "-" from the last.
  return dropNestedOrfs(foldHits(onCircle, length, { identity: ['start', 'end', 'strand'] }))
    .map((orf) => ({ ...orf, frame: orf.strand === '-' ? (length - orf.end) % 3 : (orf.start - 1) % 3 }));
}
