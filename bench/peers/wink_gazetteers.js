// Reads every file named after GAZETTEERS with wink-nlp (sentences, tokens, POS tags, its
// built-in entities) and the gazetteers as custom entities; prints the counts and the reading
// time without the model load and the learning of the patterns.
//   node wink_gazetteers.js GAZETTEERS.json FILE...   (NODE_PATH must reach wink-nlp)
// GAZETTEERS holds {"Concept": ["entry", ...], ...}; an entry's blank-separated words are the
// pattern's tokens, matched on their text.
const fs = require('fs');
const winkNLP = require('wink-nlp');
const model = require('wink-eng-lite-web-model');

const [gazetteersFile, ...files] = process.argv.slice(2);
const gazetteers = JSON.parse(fs.readFileSync(gazetteersFile, 'utf8'));
// Brackets and the bar are the pattern language's own; an entry holding them is left out.
const patterns = Object.entries(gazetteers).map(([name, entries]) => ({
  name,
  patterns: entries.filter((e) => !/[[\]|]/.test(e)),
}));
const nlp = winkNLP(model, ['sbd', 'pos', 'ner', 'cer']);
nlp.learnCustomEntities(patterns, { matchValue: 'text' });
const its = nlp.its;
let tokens = 0;
let entities = 0;
let custom = 0;
const start = process.hrtime.bigint();
for (const file of files) {
  const doc = nlp.readDoc(fs.readFileSync(file, 'utf8'));
  const t = doc.tokens();
  tokens += t.length();
  t.out(its.pos);
  entities += doc.entities().length();
  custom += doc.customEntities().length();
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(JSON.stringify({ tokens, entities, custom, seconds }));
