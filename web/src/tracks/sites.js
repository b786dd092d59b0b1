// Restriction sites: asked for again after every edit, drawn as cut lines,
// single and double cutters shown unless enzymes are named.

import { acgtAnalysis } from '../analysis.js';
import { tableRow } from '../ui.js';

const OVERLAP = 64;

export function findSites(api, plasmid) {
  return acgtAnalysis(plasmid, OVERLAP, api.detectSites,
    { positionKeys: ['cutPos'], identity: ['name', 'start', 'end'] });
}

function cutCounts(sites) {
  const counts = new Map();
  for (const site of sites) counts.set(site.name, (counts.get(site.name) ?? 0) + 1);
  return counts;
}

// Single and double cutters are shown unless the user names enzymes.
export function visibleSites(sites, enzymeFilter = []) {
  const wanted = new Set(enzymeFilter.map((name) => name.toLowerCase()));
  const counts = cutCounts(sites);
  return sites
    .map((site, index) => ({ ...site, index, cuts: counts.get(site.name) }))
    .filter((site) => (wanted.size ? wanted.has(site.name.toLowerCase()) : site.cuts <= 2));
}

export const sitesTrack = {
  id: 'sites',
  label: 'sites',
  stateKey: 'sites',
  status: '#sites-status',
  // Run again, on its own, a moment after the sequence changes.
  automatic: { label: 'Finding restriction sites' },
  fetch: (api, plasmid) => findSites(api, plasmid),
  summary: (sites) => `${sites.length} sites of ${new Set(sites.map((site) => site.name)).size} enzymes`,
  map: { style: 'cuts', labelPriority: 1 },
  visible: (sites, view) => visibleSites(sites, view.enzymeFilter),
  describe: (site, length) => `${site.name} cuts at ${site.cutPos} (site ${site.start}..${site.end}, ${site.cuts} site${site.cuts === 1 ? '' : 's'})`,
  table: {
    selector: '#site-table',
    // The table lists the chosen enzymes only, as the map does; every site without a choice.
    dependsOn: ['enzymeFilter'],
    prepare: (sites, state) => {
      const counts = cutCounts(sites);
      const chosen = new Set((state.enzymeFilter ?? []).map((name) => name.toLowerCase()));
      return sites.filter((site) => !chosen.size || chosen.has(site.name.toLowerCase()))
        .map((site) => ({ ...site, cuts: counts.get(site.name) }));
    },
    row: (site, { select }) => tableRow([site.name, site.cutPos, `${site.start}..${site.end}`, site.cuts],
      { select, start: site.start, end: site.end }),
  },
};
