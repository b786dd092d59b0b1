// Restriction sites: asked for again after every edit, drawn as cut lines,
// single and double cutters shown unless enzymes are named. They are kept as
// a SiteStore (columns): a long map has over a million of them. A long map
// asks for the compact answer form, read in a worker.

import { acgtAnalysis } from '../analysis.js';
import { findSiteStore } from '../site_columns.js';
import { SiteStore } from '../site_store.js';
import { tableRow } from '../ui.js';

const OVERLAP = 64;
// From this length on the sites come in the compact form, read off the page.
export const COMPACT_SITES_FROM = 50_000;

export function findSites(api, plasmid) {
  return acgtAnalysis(plasmid, OVERLAP, api.detectSites,
    { positionKeys: ['cutPos'], identity: ['name', 'start', 'end'] });
}

async function fetchSites(api, plasmid) {
  if (plasmid.sequence.length < COMPACT_SITES_FROM) return SiteStore.fromHits(await findSites(api, plasmid));
  const { store, parseMs, bytes } = await findSiteStore(plasmid, OVERLAP);
  // What the answer cost to read, for the benchmark.
  store.answer = { parseMs, bytes };
  return store;
}

// The track's state holds a SiteStore, or [] while there are no answers.
const asStore = (sites) => (sites instanceof SiteStore ? sites : SiteStore.fromHits(sites ?? []));

// Single and double cutters are shown unless the user names enzymes.
export function visibleSites(sites, enzymeFilter = []) {
  return asStore(sites).visible(enzymeFilter);
}

export const sitesTrack = {
  id: 'sites',
  label: 'sites',
  stateKey: 'sites',
  status: '#sites-status',
  // Run again, on its own, a moment after the sequence changes.
  automatic: { label: 'Finding restriction sites' },
  fetch: (api, plasmid) => fetchSites(api, plasmid),
  summary: (sites) => {
    const store = asStore(sites);
    return `${store.count} sites of ${store.cutsByName.size} enzymes`;
  },
  map: { style: 'cuts', labelPriority: 1, noun: 'site' },
  visible: (sites, view) => visibleSites(sites, view.enzymeFilter),
  // Until the answer for an edited sequence comes, the sites move with the edit.
  shift: (sites, { gap, count }) => asStore(sites).shifted(gap, count),
  itemAt: (sites, index) => (index >= 0 && index < asStore(sites).count ? asStore(sites).get(index) : undefined),
  describe: (site) => `${site.name} cuts at ${site.cutPos} (site ${site.start}..${site.end}, ${site.cuts} site${site.cuts === 1 ? '' : 's'})`,
  table: {
    selector: '#site-table',
    // The table lists the chosen enzymes only, as the map does; every site without a choice.
    dependsOn: ['enzymeFilter'],
    prepare: (sites, state) => {
      const store = asStore(sites);
      const chosen = new Set((state.enzymeFilter ?? []).map((name) => name.toLowerCase()));
      if (!chosen.size) return { length: store.count, at: (i) => store.get(i) };
      // Read through the columns; each row's site carries its enzyme's number of sites.
      const shown = store.visibleIndices(state.enzymeFilter);
      return { length: shown.length, at: (k) => store.get(shown[k]) };
    },
    row: (site, { select }) => tableRow([site.name, site.cutPos, `${site.start}..${site.end}`, site.cuts],
      { select, start: site.start, end: site.end }),
  },
};
