// Reads one JSON string a line on stdin and writes, a line each, the tokens
// that text takes by o200k and by cl100k: "O200K CL100K".
const readline = require("readline");
const o200k = require("gpt-tokenizer/cjs/encoding/o200k_base");
const cl100k = require("gpt-tokenizer/cjs/encoding/cl100k_base");

const lines = readline.createInterface({ input: process.stdin, terminal: false });
lines.on("line", (line) => {
  const text = JSON.parse(line);
  process.stdout.write(`${o200k.countTokens(text)} ${cl100k.countTokens(text)}\n`);
});
