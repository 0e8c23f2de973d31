// Parses each query of a JSON array (file named by the first argument) with the independent
// parser and prints, per query, its clause sequence in the neutral form the grammar test
// builds from its own match tree, or null when the parser refuses the query.
"use strict";
const fs = require("fs");
const path = require("path");
const lucene = require(path.join(__dirname, "node_modules", "lucene"));

const OPERATORS = { "AND": ["AND", false], "&&": ["AND", false], "OR": ["OR", false], "||": ["OR", false],
  "<implicit>": ["_", false], "AND NOT": ["AND", true], "OR NOT": ["OR", true], "NOT": ["_", true] };

function clause(leaf, negated) {
  const sign = leaf.prefix === "+" || leaf.prefix === "-" ? leaf.prefix + " " : "";
  if (leaf.prefix === "!") negated = true;
  const field = leaf.field === "<implicit>" ? "" : leaf.field + ":";
  const text = leaf.regex ? "/" + leaf.term + "/" : leaf.quoted ? '"' + leaf.term + '"' : leaf.term;
  return (negated ? "NOT " : "") + sign + field + text;
}

// A node is a leaf, or {left, operator, right} with an optional group mark and leading NOT.
function flatten(node, negated, out) {
  if (node.term_min !== undefined) {
    out.push((negated ? "NOT " : "") + (node.field === "<implicit>" ? "" : node.field + ":") +
             (node.inclusive === "both" ? "[" : "{") + node.term_min + " TO " + node.term_max + "]");
    return;
  }
  if (node.term !== undefined) {
    out.push(clause(node, negated));
    return;
  }
  if (node.parenthesized) {
    // A leading NOT inside the parentheses belongs to the group's first clause.
    const inner = [];
    flatten(Object.assign({}, node, { parenthesized: false }), false, inner);
    out.push((negated ? "NOT " : "") + "(" + inner.join(" ") + ")");
    return;
  }
  if (node.start === "NOT") negated = true;
  if (node.left === undefined) throw new Error("no clause");
  flatten(node.left, negated, out);
  if (node.operator !== undefined) {
    const op = OPERATORS[node.operator];
    if (!op || node.right === undefined) throw new Error("unknown operator");
    out.push(op[0]);
    flatten(node.right, op[1], out);
  }
}

const queries = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const results = queries.map((q) => {
  try {
    const out = [];
    flatten(lucene.parse(q), false, out);
    return out.join(" ");
  } catch (e) {
    return null;
  }
});
process.stdout.write(JSON.stringify(results));
