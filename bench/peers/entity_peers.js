// Finds persons, places and organisations with compromise and dates with chrono-node in every
// document NAME.txt of the folder given; prints {"compromise": {NAME: [[begin, end, type]]},
// "chrono-node": {...}} with code-point offsets, as the development set's scorer reads them.
const nlp = require('compromise');
const chrono = require('chrono-node');
const fs = require('fs');
const path = require('path');

// JavaScript offsets count UTF-16 units; the scorer counts code points.
function codePoints(text) {
  const at = new Array(text.length + 1);
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    at[i] = n;
    const c = text.charCodeAt(i);
    if (c < 0xd800 || c > 0xdbff) n++;
  }
  at[text.length] = n;
  return at;
}

const folder = process.argv[2];
const out = {'compromise': {}, 'chrono-node': {}};
for (const file of fs.readdirSync(folder).filter((f) => f.endsWith('.txt')).sort()) {
  const text = fs.readFileSync(path.join(folder, file), 'utf8');
  const name = file.slice(0, -4);
  const at = codePoints(text);
  const doc = nlp(text);
  const spans = [];
  for (const [kind, found] of [['Person', doc.people()], ['Place', doc.places()],
                               ['Organisation', doc.organizations()]]) {
    for (const m of found.json({offset: true})) {
      // The match's own words, without the punctuation compromise keeps around them.
      const terms = m.terms;
      const begin = terms[0].offset.start;
      const last = terms[terms.length - 1].offset;
      spans.push([at[begin], at[last.start + last.length], kind]);
    }
  }
  out['compromise'][name] = spans;
  out['chrono-node'][name] = chrono.parse(text).map(
      (r) => [at[r.index], at[r.index + r.text.length], 'Date']);
}
console.log(JSON.stringify(out));
