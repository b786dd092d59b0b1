// Opened texts as maps: a long text is read in a worker (read_worker.js,
// bundled beside editor.js) so that the page keeps drawing; a short one, or
// any text on a page without workers, here.

import { FormatError, readSequenceText } from './formats.js';
import { workerJobs } from './worker_jobs.js';

// From this many characters a text is read off the page.
export const READ_IN_WORKER_FROM = 100_000;

const runInWorker = workerJobs(() => new URL('./read_worker.js', import.meta.url),
  (error) => (error.format ? new FormatError(error.message) : new Error(error.message)));

export async function readSequenceTextOffPage(text, fileName = '', topology = 'linear', options = {}) {
  const inPlace = () => readSequenceText(text, fileName, topology, options);
  if (String(text ?? '').length < READ_IN_WORKER_FROM) return inPlace();
  return runInWorker({ text, fileName, topology, options }, inPlace);
}
