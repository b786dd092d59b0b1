// Map export and print: the map as it is shown (shape and tracks), without
// the selection, as an SVG or PNG figure with name, length and a legend; and
// the page's print layout (map first, then the sequence with features).

import { drawMap } from '../draw.js';
import { downloadFile, legendEntries, mapFigure, svgToPng } from '../figure.js';
import { fileStem } from './files.js';
import { mapView } from './map.js';
import { $, withStatus } from '../ui.js';

function dialogMarkup() {
  const dialog = document.createElement('dialog');
  dialog.id = 'export-dialog';
  dialog.innerHTML = `
    <form method="dialog" class="export-form">
      <h2>Export the map</h2>
      <label>Format <select id="export-format"><option value="svg">SVG (vector)</option><option value="png">PNG (picture)</option></select></label>
      <label>Width <select id="export-width">
        <option value="800">800 px (8.5 in at 96 dpi)</option><option value="1200" selected>1200 px</option>
        <option value="1800">1800 px</option><option value="2400">2400 px</option></select></label>
      <label>Resolution (PNG) <select id="export-dpi">
        <option value="96">96 dpi (screen)</option><option value="150">150 dpi</option>
        <option value="300" selected>300 dpi (print)</option><option value="600">600 dpi</option></select></label>
      <div class="actions">
        <button value="cancel" formnovalidate>Cancel</button>
        <button id="export-save" value="export">Export</button>
      </div>
    </form>`;
  return dialog;
}

// The figure of the map as the page shows it now.
export function currentMapFigure(session, width) {
  const view = { ...mapView(session), selection: null };
  const { state, tracks } = session;
  const counts = Object.fromEntries(tracks.map((track) => {
    const items = state[track.stateKey] ?? [];
    return [track.id, track.visible ? track.visible(items, view).length : items.length];
  }));
  const plasmid = session.plasmid();
  return mapFigure(drawMap(view), {
    name: plasmid.name,
    length: plasmid.sequence.length,
    topology: plasmid.topology,
    legend: legendEntries({ plasmid, tracks: state.tracks, counts }),
    width,
  });
}

export function mountExport(session) {
  const dialog = dialogMarkup();
  document.body.append(dialog);
  $('#export-map').addEventListener('click', () => {
    if (!session.plasmid().sequence) return;
    dialog.showModal();
  });
  dialog.addEventListener('close', () => {
    if (dialog.returnValue !== 'export') return;
    withStatus('#file-status', 'Exporting the map', async () => {
      const width = Number($('#export-width').value);
      const svg = currentMapFigure(session, width);
      const stem = `${fileStem(session.plasmid().name)}-map`;
      if ($('#export-format').value === 'svg') {
        downloadFile(`${stem}.svg`, svg, 'image/svg+xml');
        return `Exported ${stem}.svg`;
      }
      const dpi = Number($('#export-dpi').value);
      downloadFile(`${stem}.png`, await svgToPng(svg, dpi));
      return `Exported ${stem}.png (${dpi} dpi)`;
    });
  });
  $('#print-map').addEventListener('click', () => {
    const plasmid = session.plasmid();
    $('#print-header').textContent = `${plasmid.name}: ${plasmid.sequence.length.toLocaleString('en-US')} bp, ${plasmid.topology}`;
    window.print();
  });
}
