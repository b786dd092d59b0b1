// Reading pasted or loaded text (GenBank, FASTA, plain sequence) into a
// plasmid, and writing the current map as GenBank or FASTA.

import { genbankToJson, jsonToGenbank } from '@teselagen/bio-parsers';
import { makePlasmid } from './model.js';
import { cleanSequence, FEATURE_PALETTE } from './sequence.js';

export class FormatError extends Error {}

const LINEAR_DROPS_WRAP = /Invalid circular feature detected in explicitly linear sequence/;

// GenBank text in, {plasmid, notes} out. A record whose LOCUS line says linear
// but that holds a feature across the origin is read as circular: the parser
// would otherwise cut that feature short, and losing an annotation silently is
// worse than a changed topology, which the notes tell the user about.
export function parseGenbank(text) {
  let results = genbankToJson(text);
  let record = results.find((result) => result.success);
  if (!record) {
    const message = results.flatMap((result) => result.messages ?? [])[0];
    throw new FormatError(`This is not a GenBank record the editor can read${message ? `: ${message}` : ''}`);
  }
  const notes = [];
  if ((record.messages ?? []).some((message) => LINEAR_DROPS_WRAP.test(message))) {
    const locusCircular = text.replace(/^(\s*LOCUS[^\n]*?)\blinear\b/i, '$1circular');
    results = genbankToJson(locusCircular);
    record = results.find((result) => result.success) ?? record;
    notes.push('A feature runs across the origin although the record says linear: the map is shown as circular.');
  }
  const parsed = record.parsedSequence;
  const features = (parsed.features ?? [])
    .filter((feature) => feature.type !== 'source')
    .map((feature, index) => ({
      name: feature.name || `${feature.start + 1}-${feature.end + 1}`,
      start: feature.start + 1,
      end: feature.end + 1,
      strand: feature.strand === -1 || feature.forward === false ? '-' : '+',
      type: feature.type || 'misc_feature',
      color: FEATURE_PALETTE[index % FEATURE_PALETTE.length],
    }));
  for (const primer of parsed.primers ?? []) {
    features.push({
      name: primer.name || 'primer', start: primer.start + 1, end: primer.end + 1,
      strand: primer.strand === -1 || primer.forward === false ? '-' : '+', type: 'primer_bind',
      color: FEATURE_PALETTE[features.length % FEATURE_PALETTE.length],
    });
  }
  const plasmid = makePlasmid({
    name: parsed.name || 'Untitled',
    description: parsed.description || parsed.definition || '',
    sequence: parsed.sequence,
    topology: parsed.circular ? 'circular' : 'linear',
    features,
  });
  return { plasmid, notes };
}

// FASTA: the first record; its name is the first word of the header line.
export function parseFasta(text) {
  const lines = text.split(/\r\n|\r|\n/);
  const headerIndex = lines.findIndex((line) => line.startsWith('>'));
  const header = lines[headerIndex].slice(1).trim();
  const body = [];
  let records = 1;
  for (const line of lines.slice(headerIndex + 1)) {
    if (line.startsWith('>')) { records += 1; break; }
    if (!line.startsWith(';')) body.push(line);
  }
  const [name = 'Untitled', ...rest] = header.split(/\s+/);
  const notes = records > 1 ? ['The text holds several FASTA records: the first one was opened.'] : [];
  return {
    plasmid: makePlasmid({ name: name || 'Untitled', description: rest.join(' '), sequence: body.join(''), topology: 'circular' }),
    notes,
  };
}

export function parseSequenceText(text, fileName = '') {
  const trimmed = String(text ?? '').trim();
  if (!trimmed) throw new FormatError('There is no sequence to open');
  let result;
  if (/^LOCUS\b/i.test(trimmed)) result = parseGenbank(trimmed);
  else if (trimmed.startsWith('>')) result = parseFasta(trimmed);
  else {
    const stem = fileName.replace(/\.[^.]*$/, '') || 'Untitled';
    result = { plasmid: makePlasmid({ name: stem, sequence: trimmed, topology: 'circular' }), notes: [] };
  }
  if (!result.plasmid.sequence) throw new FormatError('The text holds no DNA letters');
  const dropped = trimmed.startsWith('>') || /^LOCUS/i.test(trimmed) ? 0 : cleanSequence(trimmed).length !== trimmed.replace(/\s+/g, '').length;
  if (dropped) result.notes.push('Characters that are not nucleotide letters were left out.');
  return result;
}

// GenBank names hold no white space; the LOCUS line would break otherwise.
const locusName = (name) => (String(name).replace(/[^\w.-]+/g, '_').slice(0, 40) || 'Untitled');

// One COMMENT line per step of the map's history (cloning and assembly steps).
export function historyLines(history) {
  return (Array.isArray(history) ? history : []).map((step) => {
    const fragments = (step.fragments ?? []).join(' + ');
    const enzymes = step.enzymes?.length ? ` with ${step.enzymes.join(', ')}` : '';
    const note = step.note ? `: ${step.note}` : '';
    return `${step.date ?? ''} ${step.method ?? 'step'} of ${fragments || 'the map'}${enzymes}${note}`.trim();
  });
}

export function toGenbank(plasmid) {
  return jsonToGenbank({
    name: locusName(plasmid.name),
    comments: historyLines(plasmid.history),
    sequence: plasmid.sequence,
    circular: plasmid.topology === 'circular',
    description: plasmid.description || plasmid.name,
    features: plasmid.features.map((feature) => ({
      name: feature.name,
      start: feature.start - 1,
      end: feature.end - 1,
      strand: feature.strand === '-' ? -1 : 1,
      type: feature.type || 'misc_feature',
    })),
  });
}

export function toFasta(plasmid, width = 70) {
  const lines = [`>${locusName(plasmid.name)}${plasmid.description ? ` ${plasmid.description.replace(/\s+/g, ' ')}` : ''}`];
  for (let i = 0; i < plasmid.sequence.length; i += width) lines.push(plasmid.sequence.slice(i, i + width));
  return `${lines.join('\n')}\n`;
}
