// Opens a file as the editor does, keeps the map as the library would (the
// plasmid document through JSON text) and writes it as GenBank.
//   node tools/genbank_roundtrip.mjs genbank IN.gb RECORD OUT.gb [OUT.json]
//   node tools/genbank_roundtrip.mjs snapgene PARSED_MAP.json 0 OUT.gb
//   node tools/genbank_roundtrip.mjs document DOCUMENT.json 0 OUT.gb
// Prints the status notes of the import, one per line.
import fs from 'node:fs';
import { parseSequenceText, plasmidFromSnapgene, toGenbank } from '../src/formats.js';
import { fromDocument, toDocument } from '../src/model.js';

const [mode, input, record = '0', output, documentOutput] = process.argv.slice(2);
const text = fs.readFileSync(input, 'utf8');
let plasmid;
let notes = [];
if (mode === 'genbank') ({ plasmid, notes } = parseSequenceText(text, input, { recordIndex: Number(record) }));
else if (mode === 'snapgene') plasmid = plasmidFromSnapgene(JSON.parse(text));
else if (mode === 'document') plasmid = fromDocument(JSON.parse(text));
else throw new Error(`unknown mode ${mode}`);
const documentText = JSON.stringify(toDocument(plasmid));
if (documentOutput) fs.writeFileSync(documentOutput, documentText);
const reopened = mode === 'document' ? plasmid : fromDocument(JSON.parse(documentText));
fs.writeFileSync(output, toGenbank(reopened, { today: new Date(Date.UTC(2026, 0, 2)) }));
for (const note of notes) console.log(note);
