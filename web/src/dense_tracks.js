// Density bands: a track with more items than can be drawn legibly shows how
// many fall in each bin, as bars whose height follows the count. Each bar
// carries its count and stretch for the tooltip and selects that stretch.

import { arcArrowPath, stretchAngles } from './geometry.js';
import { binRange, maxOf } from './density.js';

const fmt = (value) => (Math.round(value * 100) / 100).toString();
const plural = (count, noun) => `${count.toLocaleString('en-US')} ${noun}${count === 1 ? '' : 's'}`;

function bars(bins, first, last, noun, draw) {
  const largest = maxOf(bins, 0);
  const out = [];
  bins.forEach((count, index) => {
    if (!count) return;
    const [from, to] = binRange(index, bins.length, first, last);
    const share = 0.25 + 0.75 * (count / largest);
    out.push(draw(from, to, share, `${plural(count, noun)} in ${from}..${to}`));
  });
  return out.join('');
}

// On a circle of `length` bases between radii `inner` and `outer`.
export function circularDensity(bins, { kind, noun, length, cx = 0, cy = 0, inner, outer, color }) {
  return bars(bins, 1, length, noun, (from, to, share, title) => {
    const [a, b] = stretchAngles(from, to, length);
    const path = arcArrowPath(cx, cy, inner, inner + (outer - inner) * share, a, b, null);
    return `<path class="density ${kind}" d="${path}" fill="${color}" data-kind="density" data-start="${from}" data-end="${to}"><title>${title}</title></path>`;
  });
}

// Along a linear map: `x(position)` places a base, bars grow up from `bottom`.
export function linearDensity(bins, { kind, noun, first, last, x, bottom, height, color }) {
  return bars(bins, first, last, noun, (from, to, share, title) => {
    const x1 = x(from);
    const x2 = Math.max(x1 + 1, x(to + 1));
    const h = height * share;
    return `<rect class="density ${kind}" x="${fmt(x1)}" y="${fmt(bottom - h)}" width="${fmt(x2 - x1)}" height="${fmt(h)}" fill="${color}" data-kind="density" data-start="${from}" data-end="${to}"><title>${title}</title></rect>`;
  });
}
