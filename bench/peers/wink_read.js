// Reads every file named on the command line with wink-nlp (sentences, tokens, POS tags and
// lemmas), model load included in the process time; prints the token count.
const winkNLP = require('wink-nlp');
const model = require('wink-eng-lite-web-model');
const fs = require('fs');
const nlp = winkNLP(model, ['sbd', 'pos']);
const its = nlp.its;
let tokens = 0, sentences = 0, tags = 0, lemmas = 0;
for (const file of process.argv.slice(2)) {
  const doc = nlp.readDoc(fs.readFileSync(file, 'utf8'));
  sentences += doc.sentences().length();
  const t = doc.tokens();
  tokens += t.length();
  tags += t.out(its.pos).length;
  lemmas += t.out(its.lemma).length;
}
console.log(JSON.stringify({tokens, sentences, tags, lemmas}));
