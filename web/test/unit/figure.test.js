import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { drawMap } from '../../src/draw.js';
import { legendEntries, mapFigure, pixelSize, svgSize } from '../../src/figure.js';
import { makePlasmid } from '../../src/model.js';

describe('mapFigure', () => {
  it('wraps the map with its name, length and a legend of the shown tracks', () => {
    const plasmid = makePlasmid({
      name: 'pTest <1>', sequence: 'ACGT'.repeat(500),
      features: [{ name: 'AmpR', start: 10, end: 900, type: 'CDS', color: '#87ceeb' }, { name: 'ori', start: 1000, end: 1500, type: 'rep_origin' }],
    });
    const sites = [{ name: 'EcoRI', start: 5, end: 10, cutPos: 6 }];
    const tracks = { features: true, sites: true, orfs: false };
    const legend = legendEntries({ plasmid, tracks, counts: { sites: 1, orfs: 3 } });
    assert.deepEqual(legend.map((e) => e.label), ['CDS (1)', 'rep_origin (1)', 'restriction sites (1)']);
    const svg = mapFigure(drawMap({ plasmid, shape: 'circular', tracks, sites }), { name: plasmid.name, length: 2000, topology: 'circular', legend, width: 800 });
    assert.ok(svg.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg"'));
    assert.match(svg, /pTest &lt;1&gt;/);
    assert.match(svg, /2,000 bp, circular/);
    assert.match(svg, /<svg x="24" y="54" width="752" height="\d+" xmlns/);
    assert.doesNotMatch(svg, /<title>/);
    assert.equal(svgSize(svg).width, 800);
    assert.deepEqual(pixelSize({ width: 800, height: 600 }, 300), { width: 2500, height: 1875, scale: 3.125 });
  });
});
