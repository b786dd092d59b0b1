// Restriction sites of a map in the compact answer form, as SiteStore columns:
// the same steps as the editor's other analyses (ACGT text, the query extended
// past the origin of a circular map, the answer folded back and mapped onto
// the model's positions), written for a million sites or more.

import { ApiError, api } from './api.js';
import { MAX_SEQUENCE_LENGTH } from './analysis.js';
import { extendedQuery } from './origin.js';
import { acgtProjection } from './sequence.js';
import { compactToColumns, SiteStore } from './site_store.js';
import { workerJobs } from './worker_jobs.js';

// `overlap`: how far past the origin a site may reach. `fetchImpl` lets the
// worker and the tests bring their own fetch; the answer also tells how long
// reading its JSON took (`parseMs`) and its size (`bytes`).
export async function siteColumnsFor(sequence, topology, overlap, fetchImpl = fetch) {
  const { text, positions } = acgtProjection(sequence);
  const empty = { names: [], group: new Int32Array(0), start: new Int32Array(0), end: new Int32Array(0), cutPos: new Int32Array(0), parseMs: 0, bytes: 0 };
  if (!text) return empty;
  const circular = topology === 'circular';
  const room = Math.max(0, MAX_SEQUENCE_LENGTH - text.length);
  const query = extendedQuery(text, circular, Math.min(overlap, room));
  const { answer, parseMs, bytes } = await api.detectSitesCompact(query, fetchImpl);
  // A service without the compact form answers the default one.
  const compact = answer.enzymes ? answer : { enzymes: hitsToEnzymes(answer.sites ?? []) };
  const allAcgt = positions.length === sequence.length && !sequence.includes('U');
  const columns = compactToColumns(compact, { circular, length: text.length, positions: allAcgt ? null : positions });
  // Counted here, off the page, so that the page does not walk every site again.
  const counted = new SiteStore(columns);
  return { ...columns, cutsByName: counted.cutsByName, shownByDefault: counted.visibleIndices(), parseMs, bytes };
}

function hitsToEnzymes(hits) {
  const enzymes = [];
  for (const hit of hits) {
    let last = enzymes[enzymes.length - 1];
    // Within one listing of an enzyme the starts ascend: a smaller one begins
    // the enzyme's next listing.
    if (!last || last.name !== hit.name || hit.start <= last.starts[last.starts.length - 1]) {
      last = { name: hit.name, length: hit.end - hit.start + 1, starts: [], cutPositions: [] };
      enzymes.push(last);
    }
    last.starts.push(hit.start);
    last.cutPositions.push(hit.cutPos);
  }
  return enzymes;
}

// Finds the sites of a map in a worker (one for the page), or here when the
// page has none. Resolves with a SiteStore and the answer's figures; a later
// call does not cancel an earlier one: callers drop answers that are stale.
const runInWorker = workerJobs(() => new URL('./site_worker.js', import.meta.url),
  (error) => new ApiError(error.message, error.status, { unavailable: error.unavailable }));

export async function findSiteStore(plasmid, overlap) {
  const columns = await runInWorker({ sequence: plasmid.sequence, topology: plasmid.topology, overlap },
    () => siteColumnsFor(plasmid.sequence, plasmid.topology, overlap));
  return { store: new SiteStore(columns), parseMs: columns.parseMs, bytes: columns.bytes };
}
