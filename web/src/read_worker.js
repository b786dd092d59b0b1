// Reading an opened text (GenBank, FASTA, plain) into a map, away from the
// page: a chloroplast genome's or a BAC's record takes long enough to freeze
// it. The map comes back as plain data, as the page would have read it.

import { FormatError, readSequenceText } from './formats.js';

self.addEventListener('message', ({ data }) => {
  const { id, text, fileName, topology, options } = data;
  try {
    self.postMessage({ id, result: readSequenceText(text, fileName, topology, options) });
  } catch (error) {
    self.postMessage({ id, error: { message: error.message, format: error instanceof FormatError } });
  }
});
