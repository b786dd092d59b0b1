// Bundles the editor into one script and one style sheet, and each of its
// workers (the restriction sites of long maps, reading long files) into a
// script of its own:
//   node build.mjs [--outdir <folder>]   (default: dist/)
import { build } from 'esbuild';
import { argv } from 'node:process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const flag = argv.indexOf('--outdir');
const outdir = flag > 0 && argv[flag + 1] ? path.resolve(argv[flag + 1]) : path.join(here, 'dist');

await build({
  entryPoints: ['src/editor.js', 'src/editor.css', 'src/site_worker.js', 'src/read_worker.js'].map((entry) => path.join(here, entry)),
  outdir,
  bundle: true,
  format: 'esm',
  target: ['es2022'],
  minify: true,
  sourcemap: true,
  legalComments: 'linked',
  logLevel: 'warning',
});
