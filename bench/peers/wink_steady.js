// Steady passes of wink-nlp over one file: the model is loaded and one pass made untimed, then
// each timed pass reads the whole text as one document and outputs its sentences, tokens, POS
// tags and lemmas (as wink_read.js does). Prints JSON: tokens, sentences, the best and every
// pass's seconds.
//   node wink_steady.js FILE [passes]   (NODE_PATH: a node_modules folder holding wink-nlp)
const winkNLP = require('wink-nlp');
const model = require('wink-eng-lite-web-model');
const fs = require('fs');

const file = process.argv[2];
const passes = Number(process.argv[3] || 3);
if (!file || !(passes >= 1)) {
  console.error('usage: node wink_steady.js FILE [passes]');
  process.exit(2);
}
const nlp = winkNLP(model, ['sbd', 'pos']);
const its = nlp.its;
const text = fs.readFileSync(file, 'utf8');

function pass() {
  const doc = nlp.readDoc(text);
  const sentences = doc.sentences().length();
  const tokens = doc.tokens();
  const count = tokens.length();
  const tags = tokens.out(its.pos);
  const lemmas = tokens.out(its.lemma);
  if (tags.length !== count || lemmas.length !== count) throw new Error('wink: short output');
  return {tokens: count, sentences};
}

let counts = pass();
const seconds = [];
for (let i = 0; i < passes; ++i) {
  const start = process.hrtime.bigint();
  counts = pass();
  seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
}
console.log(JSON.stringify({tokens: counts.tokens, sentences: counts.sentences,
                            best: Math.min(...seconds), seconds}));
