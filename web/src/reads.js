// The editor's side of the sequence aligner: the FASTA text it launches the
// aligner with (the map name, the plasmid range and the features that touch
// it, so the aligner shows plasmid positions and codon changes), and the
// alignments it receives back, placed on the map as stored reads.

const clean = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();

// Positions of a feature as [start, end] segments (start > end runs across the origin).
const segmentsOf = (feature) => (Array.isArray(feature.segments) && feature.segments.length
  ? feature.segments.map((segment) => [segment.start, segment.end])
  : [[feature.start, feature.end]]);

// Whether plasmid position `p` lies in `start..end` (start > end: across the origin).
function within(p, start, end) {
  return start <= end ? p >= start && p <= end : p >= start || p <= end;
}

// Whether two ranges of the map share a base.
function overlaps([a, b], [c, d]) {
  return within(a, c, d) || within(b, c, d) || within(c, a, b) || within(d, a, b);
}

// The text the aligner is launched with: `range` is the selection
// ({start, end}, start > end across the origin of a circular map) or null for
// the whole map; `bases` the selected bases.
export function launchText(plasmid, range, bases) {
  const length = plasmid.sequence.length;
  const start = range ? range.start : 1;
  const end = range ? range.end : length;
  const name = clean(plasmid.name) || 'Untitled';
  const label = range ? `${name}_${start}-${end}` : name;
  const lines = [`>${label} range=${start}..${end} length=${length} topology=${plasmid.topology === 'linear' ? 'linear' : 'circular'} map=${name}`];
  for (const feature of plasmid.features ?? []) {
    const segments = segmentsOf(feature).filter((segment) => Number.isInteger(segment[0]) && Number.isInteger(segment[1]));
    if (!segments.length || !segments.some((segment) => overlaps(segment, [start, end]))) continue;
    const type = clean(feature.type).replace(/ /g, '_') || 'misc_feature';
    const strand = feature.strand === '-' ? '-' : '+';
    lines.push(`;feature ${type} ${strand} ${segments.map(([a, b]) => `${a}..${b}`).join(',')} ${clean(feature.name) || type}`);
  }
  lines.push(bases);
  return lines.join('\n');
}

// The plasmid position of the stretch's base `index` (0-based).
function positionOf(first, length, index) {
  return length > 0 ? ((first - 1 + index) % length) + 1 : first + index;
}

// A received alignment (a pending entry) as the plasmid document keeps it:
// where it lies on the map, its figures and its differences. `mapLength` is
// the map's length; the stretch's first position is that of the launch
// (`launches`: [{bases, start}] of this page) whose bases the entry carries,
// else the one its name gives ("<map>_<start>-<end>", as launched), else 1
// (a whole-map launch). Answers null when the alignment cannot be placed.
export function placeAlignment(entry, mapLength, launches = []) {
  const aligned1 = String(entry?.aligned1 ?? '');
  const aligned2 = String(entry?.aligned2 ?? '');
  const seq1 = String(entry?.seq1 ?? '');
  if (!aligned1 || aligned1.length !== aligned2.length) return null;
  const offset = seq1.indexOf(aligned1.replace(/-/g, ''));
  if (offset < 0) return null;
  const launch = launches.find((candidate) => candidate.bases === seq1);
  const named = /_(\d+)-(\d+)$/.exec(String(entry.name ?? ''));
  const first = launch ? launch.start : named ? Number(named[1]) : 1;
  const at = (index) => positionOf(first, mapLength, index);
  const differences = [];
  let stretch = offset;
  let matches = 0;
  let mismatches = 0;
  let gaps = 0;
  for (let column = 0; column < aligned1.length; column += 1) {
    const reference = aligned1[column];
    const read = aligned2[column];
    if (reference === '-' || read === '-') {
      gaps += 1;
      const kind = reference === '-' ? 'insertion' : 'deletion';
      const previous = differences[differences.length - 1];
      const position = at(kind === 'insertion' ? Math.max(0, stretch - 1) : stretch);
      if (previous && previous.kind === kind && previous.column === column - 1) {
        previous.reference += reference === '-' ? '' : reference;
        previous.read += read === '-' ? '' : read;
        previous.column = column;
      } else {
        differences.push({ position, kind, reference: reference === '-' ? '' : reference, read: read === '-' ? '' : read, column });
      }
    } else if (read === reference && 'ACGT'.includes(read)) {
      matches += 1;
    } else {
      mismatches += 1;
      differences.push({ position: at(stretch), kind: 'ACGT'.includes(read) ? 'mismatch' : 'ambiguous call', reference, read, column });
    }
    if (reference !== '-') stretch += 1;
  }
  return {
    id: String(entry.id ?? ''),
    name: String(entry.name ?? 'Alignment'),
    read: String(entry.seq2_name ?? ''),
    strand: entry.strand_used === 'antisense' ? 'antisense' : 'sense',
    score: entry.score ?? 0,
    start: at(offset),
    end: at(stretch - 1),
    identity: Math.round((1000 * matches) / aligned1.length) / 10,
    alignedBases: aligned2.replace(/-/g, '').length,
    mismatches,
    gaps,
    differences: differences.map(({ column, ...difference }) => difference),
    aligned1,
    aligned2,
    match_line: String(entry.match_line ?? ''),
    ab1_path: String(entry.ab1_path ?? ''),
  };
}

// Stored alignments as read back from a document: only well-formed ones.
export function storedAlignments(value) {
  if (!Array.isArray(value)) return [];
  return value.filter((item) => item && typeof item === 'object' && Number.isInteger(item.start) && Number.isInteger(item.end)
    && typeof item.aligned1 === 'string' && typeof item.aligned2 === 'string')
    .map((item) => ({ ...item, differences: Array.isArray(item.differences) ? item.differences : [] }));
}
