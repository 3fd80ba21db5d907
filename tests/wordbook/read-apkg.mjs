// Reads an Anki deck file with the npm package anki-reader and prints what
// it found as JSON: each deck's name and its cards' note ids and fields (by
// field name), and
// the note types' names and field names.
//   NODE_PATH is not used by ES modules: run from the folder holding node_modules.
//   node read-apkg.mjs <node_modules folder> <file.apkg>
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [modules, file] = process.argv.slice(2);
const { readAnkiPackage } = await import(pathToFileURL(path.join(modules, 'anki-reader/lib/src/index.js')).href);
const { collection } = await readAnkiPackage(new Blob([readFileSync(file)]));
const out = { decks: [], models: [] };
for (const deck of Object.values(collection.getDecks())) {
  const cards = Object.values(deck.getCards()).map((c) => ({ note: c.getNoteId(), fields: c.getFields() }));
  out.decks.push({ name: deck.getName(), cards });
}
for (const model of Object.values(collection.getModels())) {
  out.models.push({ name: model.getName(), fields: model.getFields().map((f) => f.name) });
}
console.log(JSON.stringify(out));
