// Calls to the service's JSON API. Every failure becomes an ApiError with a
// message that can be shown to the user as it stands.

export class ApiError extends Error {
  constructor(message, status, { unavailable = false } = {}) {
    super(message);
    this.status = status;
    this.unavailable = unavailable;
  }
}

const UNAVAILABLE = 'This function is not available in this version of the service';

async function request(method, path, body, { text = false, timed = false, fetchImpl = fetch } = {}) {
  let response;
  try {
    response = await fetchImpl(path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch {
    throw new ApiError('The service cannot be reached: is Tavrel still running?', 0);
  }
  const raw = await response.text();
  let parsed;
  const parseStarted = performance.now();
  try {
    parsed = raw ? JSON.parse(raw) : undefined;
  } catch {
    parsed = undefined;
  }
  const parseMs = performance.now() - parseStarted;
  if (!response.ok) {
    const message = parsed && typeof parsed.error === 'string' ? parsed.error : undefined;
    // A route that the service does not have answers without an error envelope.
    if (!message && (response.status === 404 || response.status === 405)) {
      throw new ApiError(UNAVAILABLE, response.status, { unavailable: true });
    }
    throw new ApiError(message ?? `The service failed (status ${response.status})`, response.status);
  }
  if (text) return raw;
  if (parsed === undefined) throw new ApiError('The service sent an answer that is not JSON', response.status);
  return timed ? { answer: parsed, parseMs, bytes: raw.length } : parsed;
}

const post = (path, body) => request('POST', path, body);
const get = (path) => request('GET', path);

export const api = {
  detectFeatures: (sequence) => post('/api/detect-features-fasta', { sequence }).then((a) => a.features),
  detectSites: (sequence) => post('/api/detect-restriction-sites', { sequence }).then((a) => a.sites),
  // The sites grouped by enzyme as position arrays, with the time taken to read them.
  detectSitesCompact: (sequence, fetchImpl = fetch) => request('POST', '/api/detect-restriction-sites',
    { sequence, format: 'compact' }, { timed: true, fetchImpl }),
  detectOrfs: (sequence, minLength) => post('/api/detect-orfs', { sequence, minLength }).then((a) => a.orfs),
  translateFrame: (sequence, frame) => post('/api/translate-frame', { sequence, frame }),
  // The six frames in one answer: {translations: [frame 0, ..., frame 5]}.
  translateFrames: (sequence) => post('/api/translate-frames', { sequence }).then((a) => a.translations),
  parseSnapgene: (content) => post('/api/parse-snapgene', { content }),
  fetchGenbank: (url) => request('POST', '/api/fetch-genbank', { url }, { text: true }),
  searchPlasmids: ({ name = '', description = '', sequence = '' } = {}) => {
    const query = new URLSearchParams({ name, description, sequence });
    return get(`/api/plasmids/search?${query}`).then((a) => a.plasmids);
  },
  openPlasmid: (id) => get(`/api/plasmids/${encodeURIComponent(id)}`),
  deletePlasmid: (id) => request('DELETE', `/api/plasmids/${encodeURIComponent(id)}`),
  savePlasmid: (document) => post('/api/plasmids/save', document),
  updatePlasmid: (id, document) => request('PUT', `/api/plasmids/${encodeURIComponent(id)}`, document),
  listEnzymes: () => get('/api/enzymes').then((a) => a.enzymes),
  digest: (sequence, circular, enzymes) => post('/api/digest', { sequence, circular, enzymes }),
  reindexPlasmids: () => post('/api/plasmids/index'),
  listPrimers: (q = '') => get(`/api/primers?${new URLSearchParams({ q })}`).then((a) => a.primers),
  suggestPrimerName: () => get('/api/primers/suggest-name').then((a) => a.name),
  addPrimer: (primer) => post('/api/primers', primer),
  deletePrimer: (id) => request('DELETE', `/api/primers/${encodeURIComponent(id)}`),
  reindexPrimers: () => post('/api/primers/reindex'),
  searchPrimerSites: (sequence) => post('/api/search-primers-in-sequence', { sequence }).then((a) => a.matches),
  // Sites where a stored primer's 3' end anneals; its 5' rest, when it does
  // not match, is the tail the map and the sequence view draw as an overhang.
  searchAnchoredPrimerSites: (sequence) => post('/api/search-primers-anchored', { sequence })
    .then((a) => a.matches.map((site) => ({ ...site, tail: site.primer.slice(0, site.tail_length) }))),
  analyzePrimer: (body) => post('/api/primers/analyze', body),
  analyzePrimerPair: (body) => post('/api/primers/analyze-pair', body),
  designPrimers: (body) => post('/api/primers/design', body),
  simulatePcr: (body) => post('/api/pcr', body),
  searchTfbs: (options) => post('/api/search-tfbs', options).then((a) => a.hits),
  launchAligner: (body) => post('/api/launch-aligner', body),
  assemble: (plan) => post('/api/assemble', plan),
  exit: () => post('/api/exit'),
  pendingAlignments: () => get('/api/pending-alignments').then((a) => a.alignments),
};
