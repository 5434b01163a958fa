// The rule sets of rule_matching_bench as wink-nlp custom entities over the same token text.
// Custom entities are found while a document is read, so matching is timed as the reading with
// them over the reading without them (same pipe otherwise), best of the runs given after one
// untimed reading.
//   node wink_custom_entities.js RULES TOKENS [runs]   (NODE_PATH must reach wink-nlp)
// Prints "seconds <matching> <reading with> <reading without> entities <count>".
const fs = require('fs');
const winkNLP = require('wink-nlp');
const model = require('wink-eng-lite-web-model');

const [rulesFile, tokensFile, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
// Any part of speech: the any-token.
const anyToken = '[ADJ|ADP|ADV|AUX|CCONJ|DET|INTJ|NOUN|NUM|PART|PRON|PROPN|PUNCT|SCONJ|SYM|VERB|X]';
const patterns = fs.readFileSync(rulesFile, 'utf8').split('\n').filter((l) => l.trim())
  .map((line, n) => ({
    name: 'R' + n,
    patterns: [line.split(' ').map((w) => (w === '_' ? anyToken : w)).join(' ')],
  }));
const text = fs.readFileSync(tokensFile, 'utf8');

function best(pipe, learn) {
  const nlp = winkNLP(model, pipe);
  if (learn) nlp.learnCustomEntities(patterns, { matchValue: 'text' });
  nlp.readDoc(text);  // untimed: the first reading compiles the code it runs
  let seconds = Infinity;
  let count = 0;
  for (let i = 0; i < runs; i += 1) {
    const start = process.hrtime.bigint();
    const doc = nlp.readDoc(text);
    count = learn ? doc.customEntities().length() : 0;
    seconds = Math.min(seconds, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return { seconds, count };
}

const withEntities = best(['sbd', 'pos', 'cer'], true);
const without = best(['sbd', 'pos'], false);
console.log(`seconds ${(withEntities.seconds - without.seconds).toFixed(4)} ` +
  `${withEntities.seconds.toFixed(4)} ${without.seconds.toFixed(4)} entities ${withEntities.count}`);
