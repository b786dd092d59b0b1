// Where the primers of the collection bind on the map: their 3' ends anneal,
// a 5' tail (a restriction site, an overlap) may hang over.

import { acgtAnalysis } from '../analysis.js';
import { shiftItems } from '../edit_shift.js';

const OVERLAP = 256;

export function findPrimerSites(api, plasmid) {
  return acgtAnalysis(plasmid, OVERLAP, api.searchAnchoredPrimerSites);
}

export const primersTrack = {
  id: 'primers',
  label: 'primers',
  stateKey: 'primerSites',
  fetch: (api, plasmid) => findPrimerSites(api, plasmid),
  summary: (sites) => `${sites.length} binding sites`,
  shift: shiftItems,
  map: { style: 'arcs', side: 'outer', color: '#444', labelPriority: 2, label: (site) => site.name },
  describe: (site) => `Primer ${site.name} ${site.start}..${site.end} ${site.strand}`,
};
