// The rule sets of rule_matching_bench as wink-nlp custom entities over the same token text.
// The matching step itself is timed inside this process: wink-nlp runs its custom entities as
// one automaton's recognize() over the document's tokens, after the sentences and parts of
// speech, so that call alone is timed (entities learned beforehand, one untimed reading first,
// best of the runs). A difference of two whole readings, with and without the entities, drowns
// that step in the reading's own swings on a loaded machine and can come out negative.
//   node wink_custom_entities.js RULES TOKENS [runs]   (NODE_PATH must reach wink-nlp)
// Prints "seconds <matching> <reading with> <reading without> entities <count>": the matching
// step, and the best whole readings with the entities and without them, for reference.
const fs = require('fs');
const path = require('path');

// wink-nlp makes every automaton with the factory of its automaton.js; the one made while the
// entities are learned is theirs, and its recognize() is wrapped with a clock before wink-nlp
// is loaded (it takes the factory from the module cache).
const automatonFile = path.join(path.dirname(require.resolve('wink-nlp')), 'automaton.js');
const makeAutomaton = require(automatonFile);
let learning = false;
let matchingSeconds = 0;
require.cache[automatonFile].exports = function timedAutomaton(...args) {
  const automaton = makeAutomaton(...args);
  if (learning) {
    const recognize = automaton.recognize;
    automaton.recognize = function timedRecognize(...callArgs) {
      const start = process.hrtime.bigint();
      const found = recognize.apply(this, callArgs);
      matchingSeconds += Number(process.hrtime.bigint() - start) / 1e9;
      return found;
    };
  }
  return automaton;
};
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
  if (learn) {
    learning = true;
    nlp.learnCustomEntities(patterns, { matchValue: 'text' });
    learning = false;
  }
  nlp.readDoc(text);  // untimed: the first reading compiles the code it runs
  let seconds = Infinity;
  let matching = Infinity;
  let count = 0;
  for (let i = 0; i < runs; i += 1) {
    matchingSeconds = 0;
    const start = process.hrtime.bigint();
    const doc = nlp.readDoc(text);
    seconds = Math.min(seconds, Number(process.hrtime.bigint() - start) / 1e9);
    matching = Math.min(matching, matchingSeconds);
    count = learn ? doc.customEntities().length() : 0;
  }
  return { seconds, matching, count };
}

const withEntities = best(['sbd', 'pos', 'cer'], true);
const without = best(['sbd', 'pos'], false);
console.log(`seconds ${withEntities.matching.toFixed(4)} ` +
  `${withEntities.seconds.toFixed(4)} ${without.seconds.toFixed(4)} entities ${withEntities.count}`);
