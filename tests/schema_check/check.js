// Reads {"ModelName": schema, ...} from the file named on the command line and
// checks every schema with Ajv (draft 2020-12, strict mode): the schema must
// compile, and each property's default must satisfy that property's schema.
// Prints one line per problem; exit status 1 when there is any.
'use strict';
const fs = require('fs');
const Ajv2020 = require('ajv/dist/2020').default;

const schemas = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const problems = [];
for (const [name, schema] of Object.entries(schemas)) {
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  try {
    ajv.compile(schema);
  } catch (err) {
    problems.push(`${name}: ${err.message}`);
    continue;
  }
  for (const [field, property] of Object.entries(schema.properties || {})) {
    if (!('default' in property)) continue;
    const { default: value, ...rest } = property;
    const validate = ajv.compile(rest);
    if (!validate(value)) {
      problems.push(`${name}.${field}: default ${JSON.stringify(value)} ${ajv.errorsText(validate.errors)}`);
    }
  }
}
for (const p of problems) console.log(p);
console.log(`checked ${Object.keys(schemas).length} schemas, ${problems.length} problems`);
process.exit(problems.length ? 1 : 0);
