import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  assembleRequest, describeEnd, describeStep, enzymeNames, fragmentFromPlasmid, productPlasmid,
} from '../../src/cloning.js';
import { toGenbank } from '../../src/formats.js';
import { fromDocument, makePlasmid, toDocument } from '../../src/model.js';

const vector = { ...makePlasmid({ name: 'pVec', sequence: 'GAATTCAAAAAGCTT', topology: 'circular' }),
  history: [{ method: 'gibson', fragments: ['a', 'b'], enzymes: [], date: '2026-01-02' }] };
const insert = makePlasmid({ name: 'ins', sequence: 'CCGAATTCGG', topology: 'linear',
  features: [{ name: 'f', start: 2, end: 5, strand: '+' }] });

describe('cloning plans', () => {
  it('sends what each method reads', () => {
    const fragments = [fragmentFromPlasmid(vector, 'open map'), fragmentFromPlasmid(insert, 'library')];
    fragments[0].enzymes = enzymeNames('EcoRI, HindIII');
    fragments[1].enzymes = ['EcoRI'];
    fragments[1].keep = 2;
    const restriction = assembleRequest('restriction', fragments);
    assert.deepEqual(restriction.fragments[0].enzymes, ['EcoRI', 'HindIII']);
    assert.equal(restriction.fragments[1].keep, 2);
    assert.equal(restriction.fragments[0].circular, true);
    assert.equal(restriction.circular_product, true);
    assert.equal(restriction.fragments[1].features[0].name, 'f');
    const gibson = assembleRequest('gibson', fragments, { minOverlap: '20', maxOverlap: 40, circularProduct: false });
    assert.equal(gibson.fragments[0].enzymes, undefined);
    assert.deepEqual([gibson.min_overlap, gibson.max_overlap, gibson.circular_product], [20, 40, false]);
    const goldenGate = assembleRequest('golden_gate', fragments, { enzyme: 'BsmBI', annotateJunctions: true });
    assert.deepEqual([goldenGate.enzyme, goldenGate.annotate_junctions, goldenGate.circular_product], ['BsmBI', true, undefined]);
  });

  it('opens the product as a map that keeps the vector history and adds this step', () => {
    const fragments = [fragmentFromPlasmid(vector, 'open map'), fragmentFromPlasmid(insert, 'file')];
    const answer = {
      sequence: 'GAATTCGGAAGCTT', circular: true,
      features: [{ name: 'f', start: 3, end: 6, strand: '-', color: '#87ceeb', type: 'misc_feature' }],
      history: { method: 'restriction', fragments: ['pVec', 'ins'], enzymes: ['EcoRI'], date: '2026-03-04' },
    };
    const product = productPlasmid(answer, fragments, '');
    assert.equal(product.name, 'pVec-ins');
    assert.equal(product.topology, 'circular');
    assert.equal(product.features[0].strand, '-');
    assert.deepEqual(product.history.map((step) => step.method), ['gibson', 'restriction']);
    assert.equal(describeStep(product.history[1]), 'Restriction and ligation of pVec + ins with EcoRI');
    // Saved to the library and opened again, and exported, the history stays.
    assert.deepEqual(fromDocument(JSON.parse(JSON.stringify(toDocument(product)))).history, product.history);
    assert.match(toGenbank(product), /^COMMENT\s+2026-01-02 gibson of a \+ b\r?\nCOMMENT\s+2026-03-04 restriction of pVec \+ ins with EcoRI\r?$/m);
    assert.equal(toDocument(makePlasmid({ sequence: 'ACGT' })).history, undefined);
  });

  it('describes ends for the plan', () => {
    assert.equal(describeEnd({ kind: "5' overhang", overhang: 'AATT', enzyme: 'EcoRI' }), "EcoRI 5' AATT");
    assert.equal(describeEnd({ kind: 'blunt', overhang: '', enzyme: 'SmaI' }), 'SmaI blunt');
    assert.equal(describeEnd({ kind: 'uncut', overhang: '' }), 'uncut');
  });
});
