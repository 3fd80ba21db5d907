// Reads MDict files with the npm package js-mdict and prints, as JSON, every
// key of each with its article (.mdx) or its bytes in base64 (.mdd):
//   node read-mdict.mjs NODE_MODULES FILE...
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [modules, ...files] = process.argv.slice(2);
const { MDX, MDD } = await import(pathToFileURL(path.join(modules, 'js-mdict/dist/esm/index.js')).href);
const out = {};
for (const file of files) {
  const resources = file.toLowerCase().endsWith('.mdd');
  const dict = resources ? new MDD(file) : new MDX(file);
  const entries = [];
  for (const item of dict.keywordList) {
    const bytes = dict.lookupRecordByKeyBlock(item);
    let body;
    if (resources) body = Buffer.from(bytes).toString('base64');
    else body = dict.meta.decoder.decode(bytes).replace(/\0+$/, '');
    entries.push({ key: item.keyText, body });
  }
  out[file] = { title: dict.header.Title, entries };
}
process.stdout.write(JSON.stringify(out));
