import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { productPlasmid } from '../../src/pcr-product.js';

// A 30-base circle amplified from 26 across the origin to 10 (15 template bases),
// with a 3-base tail on the left primer and a 2-base tail on the right one.
const template = {
  name: 'pT', sequence: 'A'.repeat(30), topology: 'circular',
  features: [
    { name: 'across', type: 'CDS', start: 28, end: 2, strand: '+', color: '#111111' },
    { name: 'cut', type: 'gene', start: 5, end: 15, strand: '-', color: '#222222' },
    { name: 'outside', start: 12, end: 20, strand: '+', color: '#333333' },
    { name: 'joined', start: 27, end: 8, strand: '+', color: '#444444',
      segments: [{ start: 27, end: 29 }, { start: 6, end: 8 }] },
  ],
};
const forwardProduct = {
  start: 26, end: 10, length: 20, sequence: 'G'.repeat(20), strand: '+', template_first: 4, template_last: 18,
  primers: [{ primer: 'forward', start: 1, end: 8, strand: '+' }, { primer: 'reverse', start: 14, end: 20, strand: '-' }],
};
const spans = (plasmid) => plasmid.features.map((f) => [f.name, f.start, f.end, f.strand]);

describe('productPlasmid', () => {
  it('places the primers and the amplified part of each feature', () => {
    const made = productPlasmid(template, forwardProduct, { forward: 'KX1', reverse: 'KX2' });
    assert.equal(made.topology, 'linear');
    assert.equal(made.sequence, forwardProduct.sequence);
    assert.equal(made.name, 'pT PCR 26-10');
    assert.deepEqual(spans(made), [
      ['KX1', 1, 8, '+'], ['KX2', 14, 20, '-'],
      ['across', 6, 10, '+'], ['cut', 13, 18, '-'], ['joined', 5, 16, '+'],
    ]);
    assert.deepEqual(made.features[4].segments, [{ start: 5, end: 7 }, { start: 14, end: 16 }]);
    assert.equal(made.features[2].type, 'CDS');
  });

  it('turns the features of a product read on the reverse strand', () => {
    const reversed = { ...forwardProduct, strand: '-', template_first: 3, template_last: 17 };
    const made = productPlasmid(template, reversed, {});
    assert.deepEqual(spans(made).slice(2), [['across', 11, 15, '-'], ['cut', 3, 8, '+'], ['joined', 5, 16, '-']]);
    assert.deepEqual(made.features[4].segments, [{ start: 5, end: 7 }, { start: 14, end: 16 }]);
    assert.equal(made.features[0].name, 'forward primer');
  });

  it('reads a linear template without wrapping', () => {
    const linear = { ...template, topology: 'linear', features: [{ name: 'f', start: 5, end: 9, strand: '+' }] };
    const product = { ...forwardProduct, start: 3, end: 17 };
    assert.deepEqual(spans(productPlasmid(linear, product)).slice(2), [['f', 6, 10, '+']]);
  });
});

describe('primer sites', async () => {
  const { pcrSiteItem, siteLetters, tailStretch } = await import('../../src/primer-sites.js');
  const primers = { forward: { name: 'F', sequence: 'GGGAAACCCTTT' }, reverse: { name: 'R', sequence: 'CCAAGGTTACGT' } };
  it('hangs a "+" tail before its site and a "-" tail after it, across the origin too', () => {
    const plus = pcrSiteItem({ primer: 'forward', strand: '+', start: 2, end: 10, tail_length: 3 }, primers);
    assert.equal(plus.tail, 'GGG');
    assert.deepEqual(tailStretch(plus, 30), { start: 29, end: 1 });
    const minus = pcrSiteItem({ primer: 'reverse', strand: '-', start: 20, end: 29, tail_length: 2 }, primers);
    assert.deepEqual(tailStretch(minus, 30), { start: 30, end: 1 });
    assert.equal(tailStretch({ ...plus, tail: '' }, 30), null);
  });
  it('spells a "-" primer 3′ to 5′ under the reverse strand', () => {
    const minus = pcrSiteItem({ primer: 'reverse', strand: '-', start: 20, end: 29, tail_length: 2 }, primers);
    assert.deepEqual(siteLetters(minus), { first: 20, annealed: 'TGCATTGGAA', tail: 'CC', tailFirst: false });
    const plus = pcrSiteItem({ primer: 'forward', strand: '+', start: 5, end: 13, tail_length: 3 }, primers);
    assert.deepEqual(siteLetters(plus), { first: 2, annealed: 'AAACCCTTT', tail: 'GGG', tailFirst: true });
  });
});
