// The Digest tab: the current map cut with chosen enzymes by the service,
// drawn as an agarose gel (ladder, uncut, each single digest and the digest
// with all of them), with the fragments listed; a band or a row selects its
// fragment on the map. The gel exports as SVG and PNG.

import { parseEnzymeNames, unknownNamesMessage } from '../enzymes.js';
import { downloadFile, svgToPng } from '../figure.js';
import { fileStem } from './files.js';
import { digestLane, drawGel, LADDERS, ladderLane, uncutLane } from '../gel.js';
import { acgtProjection } from '../sequence.js';
import { $, option, showStatus, tableRow, withStatus } from '../ui.js';

export const MAX_DIGEST_ENZYMES = 6;

function pageMarkup() {
  return `
    <div class="actions wrap">
      <input id="digest-enzymes" list="enzyme-names" placeholder="enzymes, e.g. EcoRI HindIII" aria-label="Enzymes to digest with">
      <button type="button" id="digest-chosen" title="The enzymes chosen for the map">Use chosen</button>
      <label>Ladder <select id="gel-ladder" aria-label="Ladder"></select></label>
      <label>Agarose <select id="gel-agarose" aria-label="Agarose percentage">
        <option value="0.7">0.7%</option><option value="1" selected>1%</option><option value="1.2">1.2%</option>
        <option value="1.5">1.5%</option><option value="2">2%</option></select></label>
      <button type="button" id="run-digest">Digest</button>
      <span class="status" id="digest-status" role="status"></span>
    </div>
    <div class="gel-view" id="gel"></div>
    <div class="actions">
      <span class="gel-info" id="gel-info"></span>
      <button type="button" id="gel-export-svg" disabled>Gel as SVG</button>
      <button type="button" id="gel-export-png" disabled>Gel as PNG</button>
    </div>
    <table id="fragment-table" class="list">
      <thead><tr><th>Lane</th><th>Length</th><th>From..to</th><th>Ends</th></tr></thead>
      <tbody></tbody>
    </table>`;
}

// Fragments answered on the ACGT text, placed back on the model's sequence.
function placedFragments(fragments, positions) {
  return fragments.map((fragment) => ({ ...fragment, start: positions[fragment.start - 1], end: positions[fragment.end - 1] }));
}

export function mountDigest(session) {
  const { api, store } = session;
  const page = document.querySelector('[data-page="digest"]');
  page.innerHTML = pageMarkup();
  for (const [id, ladder] of Object.entries(LADDERS)) $('#gel-ladder').append(option(id, ladder.label));
  let gel = null;  // {lanes, svg, name}

  const catalogue = () => store.state.enzymeCatalogue ?? [];

  async function runDigest() {
    session.requireSequence();
    const { names, unknown } = parseEnzymeNames($('#digest-enzymes').value, catalogue());
    if (unknown.length) throw new RangeError(unknownNamesMessage(unknown, catalogue()));
    if (!names.length) throw new RangeError('Name the enzymes to digest with');
    if (names.length > MAX_DIGEST_ENZYMES) throw new RangeError(`Digest with at most ${MAX_DIGEST_ENZYMES} enzymes at once`);
    const asked = session.plasmid();
    const { text, positions } = acgtProjection(asked.sequence);
    const circular = asked.topology === 'circular';
    const digests = names.length > 1 ? [...names.map((name) => [name]), names] : [names];
    const answers = await Promise.all(digests.map((enzymes) => api.digest(text, circular, enzymes)));
    session.stillCurrent(asked);
    const lanes = [ladderLane($('#gel-ladder').value), uncutLane(text.length, circular)];
    digests.forEach((enzymes, i) => {
      lanes.push(digestLane(enzymes.join(' + '), placedFragments(answers[i].fragments, positions), text.length));
    });
    gel = { lanes, name: asked.name };
    draw();
    const last = answers[answers.length - 1];
    return `${names.join(' + ')}: ${last.cuts.length} cut${last.cuts.length === 1 ? '' : 's'}, ${last.fragments.length} fragment${last.fragments.length === 1 ? '' : 's'}`;
  }

  function draw() {
    if (!gel) return;
    const agarose = Number($('#gel-agarose').value);
    gel.lanes[0] = ladderLane($('#gel-ladder').value);
    gel.svg = drawGel({ lanes: gel.lanes, agarose, title: `${gel.name}: virtual digest` });
    $('#gel').innerHTML = gel.svg;
    $('#gel-export-svg').disabled = false;
    $('#gel-export-png').disabled = false;
    const rows = [];
    gel.lanes.forEach((lane, laneIndex) => {
      if (lane.ladder) return;
      lane.bands.forEach((band) => {
        const ends = band.note ?? `${band.left ?? 'end'} – ${band.right ?? 'end'}`;
        const row = tableRow([lane.label, band.length, `${band.start}..${band.end}`, ends],
          { select: session.select, start: band.start, end: band.end });
        row.dataset.lane = String(laneIndex);
        rows.push(row);
      });
    });
    $('#fragment-table tbody').replaceChildren(...rows);
  }

  const bandOf = (event) => event.target.closest('rect.band');
  $('#gel').addEventListener('mousemove', (event) => {
    const band = bandOf(event);
    $('#gel-info').textContent = band ? band.querySelector('title')?.textContent ?? '' : '';
  });
  $('#gel').addEventListener('click', (event) => {
    const band = bandOf(event);
    if (!band || band.dataset.ladder) return;
    session.select({ start: Number(band.dataset.start), end: Number(band.dataset.end) }, { scroll: true });
  });
  $('#run-digest').addEventListener('click', () => withStatus('#digest-status', 'Digesting', runDigest, $('#run-digest')));
  $('#digest-enzymes').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') withStatus('#digest-status', 'Digesting', runDigest, $('#run-digest'));
  });
  $('#digest-chosen').addEventListener('click', () => {
    const chosen = store.state.enzymeFilter;
    if (!chosen.length) {
      showStatus('#digest-status', 'status error', 'Choose enzymes for the map first (Sites tab or the field above the map)');
      return;
    }
    $('#digest-enzymes').value = chosen.slice(0, MAX_DIGEST_ENZYMES).join(' ');
  });
  $('#gel-ladder').addEventListener('change', draw);
  $('#gel-agarose').addEventListener('change', draw);
  $('#gel-export-svg').addEventListener('click', () => {
    if (gel) downloadFile(`${fileStem(gel.name)}-gel.svg`, `<?xml version="1.0" encoding="UTF-8"?>\n${gel.svg}`, 'image/svg+xml');
  });
  $('#gel-export-png').addEventListener('click', () => withStatus('#digest-status', 'Making the PNG', async () => {
    if (!gel) return '';
    downloadFile(`${fileStem(gel.name)}-gel.png`, await svgToPng(gel.svg, 192));
    return 'Saved the gel as PNG';
  }));
  // A gel describes the sequence it was run on.
  store.subscribe(['staleCount'], () => {
    gel = null;
    $('#gel').innerHTML = '';
    $('#gel-info').textContent = '';
    $('#fragment-table tbody').replaceChildren();
    $('#gel-export-svg').disabled = true;
    $('#gel-export-png').disabled = true;
  });
}
