// The restriction-site search of a long map, away from the page: the request,
// reading the answer, folding it across the origin and mapping it past the
// ambiguity letters all run here; the page receives the columns of a
// SiteStore without a copy.

import { siteColumnsFor } from './site_columns.js';

self.addEventListener('message', async ({ data }) => {
  const { id, sequence, topology, overlap } = data;
  try {
    const columns = await siteColumnsFor(sequence, topology, overlap, fetch);
    const transfer = [columns.group.buffer, columns.start.buffer, columns.end.buffer, columns.cutPos.buffer, columns.shownByDefault.buffer];
    self.postMessage({ id, result: columns }, transfer);
  } catch (error) {
    self.postMessage({ id, error: { message: error.message, status: error.status ?? 0, unavailable: Boolean(error.unavailable) } });
  }
});
