// Figures for a paper or a lab notebook: the map (or the gel) as a
// stand-alone SVG with its own styles, a header with name and length and a
// legend of the tracks shown, and the same picture as PNG at a chosen size
// and resolution.

import { escapeXml } from './draw.js';

// The map's styles with the page's colours written out, so that the SVG
// looks the same outside the page.
export const MAP_STYLE = `
svg.map { font-family: system-ui, "DejaVu Sans", "Liberation Sans", sans-serif; }
.backbone { fill: none; stroke: #57606a; stroke-width: 1.5; }
.backbone.inner { stroke-width: 0.8; }
.tick { stroke: #57606a; stroke-width: 1; }
.tick-label { font-size: 9px; fill: #656d76; }
path.features { stroke: rgba(0, 0, 0, 0.55); stroke-width: 0.8; }
path.orfs, path.tfbs { opacity: 0.85; }
line.sites { stroke: #cf222e; stroke-width: 1.2; }
.leader { fill: none; stroke: #8c959f; stroke-width: 0.6; }
.label { font-size: 11px; fill: #1f2328; }
.label.sites { fill: #a40e26; font-size: 10px; }
.label.primers { fill: #444; font-size: 10px; font-style: italic; }
.title { font-size: 16px; font-weight: 600; fill: #1f2328; }
.subtitle { font-size: 12px; fill: #656d76; }
.figure-title { font-size: 18px; font-weight: 600; fill: #1f2328; }
.figure-subtitle { font-size: 12px; fill: #656d76; }
.legend-text { font-size: 11px; fill: #1f2328; }
`;

// Legend colours of the tracks that carry no colour of their own.
const TRACK_LEGEND = {
  sites: { label: 'restriction sites', colour: '#cf222e', line: true },
  orfs: { label: 'ORFs', colour: '#b58900' },
  primers: { label: 'primer binding sites', colour: '#444444' },
  tfbs: { label: 'binding sites', colour: '#2aa198' },
};

// Legend entries: each feature type with its first colour, then the other
// tracks that are shown and hold something.
export function legendEntries({ plasmid, tracks = {}, counts = {} }) {
  const entries = [];
  if (tracks.features !== false) {
    const seen = new Map();
    for (const feature of plasmid.features) {
      const type = feature.type || 'misc_feature';
      if (!seen.has(type)) seen.set(type, { label: type, colour: feature.color ?? '#999999', count: 0 });
      seen.get(type).count += 1;
    }
    for (const entry of seen.values()) entries.push({ ...entry, label: `${entry.label} (${entry.count})` });
  }
  for (const [kind, legend] of Object.entries(TRACK_LEGEND)) {
    if (tracks[kind] === false || !counts[kind]) continue;
    entries.push({ label: `${legend.label} (${counts[kind]})`, colour: legend.colour, line: legend.line });
  }
  return entries;
}

function viewBoxOf(svgText) {
  const match = /viewBox="([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)"/.exec(svgText);
  if (!match) throw new RangeError('The picture has no viewBox');
  return match.slice(1).map(Number);
}

// The drawn map wrapped into a figure of `width` CSS pixels: header, map
// scaled to fit, legend in columns below.
export function mapFigure(mapSvg, { name, length, topology, legend = [], width = 1000 }) {
  const [, , boxWidth, boxHeight] = viewBoxOf(mapSvg);
  const margin = 24;
  const headerHeight = 54;
  const mapWidth = width - 2 * margin;
  const mapHeight = Math.round((mapWidth * boxHeight) / boxWidth);
  const columns = Math.max(1, Math.floor(mapWidth / 240));
  const legendRows = Math.ceil(legend.length / columns);
  const legendTop = headerHeight + mapHeight + 16;
  const height = legendTop + legendRows * 20 + margin;
  const inner = mapSvg.replace(/<title>[\s\S]*?<\/title>/g, '')
    .replace(/^<svg /, `<svg x="${margin}" y="${headerHeight}" width="${mapWidth}" height="${mapHeight}" `);
  const legendItems = legend.map((entry, i) => {
    const x = margin + (i % columns) * 240;
    const y = legendTop + Math.floor(i / columns) * 20;
    const mark = entry.line
      ? `<line x1="${x}" y1="${y + 6}" x2="${x + 14}" y2="${y + 6}" stroke="${escapeXml(entry.colour)}" stroke-width="2"></line>`
      : `<rect x="${x}" y="${y}" width="14" height="12" rx="2" fill="${escapeXml(entry.colour)}" stroke="rgba(0,0,0,0.4)"></rect>`;
    return `${mark}<text class="legend-text" x="${x + 20}" y="${y + 10}">${escapeXml(entry.label)}</text>`;
  });
  const subtitle = `${Number(length).toLocaleString('en-US')} bp, ${topology}`;
  return `<?xml version="1.0" encoding="UTF-8"?>\n`
    + `<svg xmlns="http://www.w3.org/2000/svg" class="figure" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`
    + `<style>${MAP_STYLE}</style>`
    + `<rect x="0" y="0" width="${width}" height="${height}" fill="#ffffff"></rect>`
    + `<text class="figure-title" x="${margin}" y="${margin + 10}">${escapeXml(name)}</text>`
    + `<text class="figure-subtitle" x="${margin}" y="${margin + 28}">${escapeXml(subtitle)}</text>`
    + inner + legendItems.join('') + '</svg>';
}

// Width and height attributes of a stand-alone SVG.
export function svgSize(svgText) {
  const width = Number(/<svg[^>]*\swidth="([\d.]+)"/.exec(svgText)?.[1]);
  const height = Number(/<svg[^>]*\sheight="([\d.]+)"/.exec(svgText)?.[1]);
  if (!width || !height) throw new RangeError('The picture has no size');
  return { width, height };
}

// The pixel size of a PNG of `size` CSS pixels at `dpi` dots per inch (CSS
// pixels are 1/96 inch).
export function pixelSize({ width, height }, dpi = 96) {
  const scale = dpi / 96;
  return { width: Math.round(width * scale), height: Math.round(height * scale), scale };
}

// Renders a stand-alone SVG into a PNG blob in the browser.
export async function svgToPng(svgText, dpi = 96) {
  const size = svgSize(svgText);
  const pixels = pixelSize(size, dpi);
  if (pixels.width * pixels.height > 120e6) throw new RangeError('That size and resolution make too large a picture');
  const url = URL.createObjectURL(new Blob([svgText], { type: 'image/svg+xml' }));
  try {
    const image = new Image();
    image.decoding = 'sync';
    await new Promise((resolve, reject) => {
      image.onload = resolve;
      image.onerror = () => reject(new Error('The picture could not be drawn'));
      image.src = url;
    });
    const canvas = document.createElement('canvas');
    canvas.width = pixels.width;
    canvas.height = pixels.height;
    const context = canvas.getContext('2d');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(image, 0, 0, canvas.width, canvas.height);
    return await new Promise((resolve, reject) => {
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('The PNG could not be made'))), 'image/png');
    });
  } finally {
    URL.revokeObjectURL(url);
  }
}

// Saves a blob or text as a file through the browser's download.
export function downloadFile(name, content, type) {
  const blob = content instanceof Blob ? content : new Blob([content], { type });
  const url = URL.createObjectURL(blob);
  const link = Object.assign(document.createElement('a'), { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
