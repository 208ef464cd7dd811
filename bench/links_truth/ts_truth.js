// Call truth for a TypeScript tree, from the compiler's type checker.
//
// Usage: node ts_truth.js ROOT TSCONFIG OUT.json
//
// A TSCONFIG outside ROOT (a shared one for CommonJS packages, say) applies to
// ROOT as if it lay there.
//
// Every source file of the program under ROOT is walked for its definitions
// and call sites (calls, `new`, tagged templates, decorators). The checker
// gives each site's callee: the resolved signature's declaration, or else the
// callee name's symbol with aliases followed. Overload signatures stand for
// the implementation that carries the body; a constructor stands for its
// class. Paths in the output are relative to ROOT; the record has the same
// shape as the Python one (see py_truth.py).
//
// A site's caller is the innermost named def around it: function, method,
// constructor, accessor, class, or a variable, property or assigned member
// (`Runner.prototype.run = function`, `exports.f = function`) whose value is a
// function. Function expressions passed as arguments are not defs: their
// calls are charged to the def around them.
//
// A name that holds what a call runs is a callee too, though no caller: a
// module-level variable (`export const isArray = Array.isArray`), a class
// field, an interface or type literal's property (`remove: (el) => void`) and
// an object literal's key, where the checker finds no declaration with a body
// of its own; a name destructured from an object stands for that object's
// property.
'use strict';
const fs = require('fs');
const path = require('path');
const ts = require('typescript');

const [root, tsconfig, out] = process.argv.slice(2).map((p) => path.resolve(p));
const config = ts.readConfigFile(tsconfig, ts.sys.readFile);
const configBase = tsconfig.startsWith(root + '/') ? path.dirname(tsconfig) : root;
const parsed = ts.parseJsonConfigFileContent(config.config, ts.sys, configBase);
const program = ts.createProgram(parsed.fileNames, { ...parsed.options, noEmit: true });
const checker = program.getTypeChecker();

const inTree = (sf) => sf.fileName.startsWith(root + '/') && !sf.fileName.includes('/node_modules/');
const rel = (sf) => path.relative(root, sf.fileName);
const lineOf = (sf, node) => sf.getLineAndCharacterOfPosition(node.getStart(sf)).line + 1;
const endLineOf = (sf, node) => sf.getLineAndCharacterOfPosition(node.getEnd()).line + 1;
const isFunctionValue = (n) => n && (ts.isArrowFunction(n) || ts.isFunctionExpression(n));
const isMemberAssignment = (n) => ts.isBinaryExpression(n) && n.operatorToken.kind === ts.SyntaxKind.EqualsToken
  && ts.isPropertyAccessExpression(n.left) && isFunctionValue(n.right);
// The node that holds a def's name.
const nameNodeOf = (node) => (isMemberAssignment(node) ? node.left.name : node.name || node);

// A name as written, or a quoted one's text ('list-reporters': () => ...).
const nameText = (name) => (ts.isStringLiteral(name) ? name.text : name.getText());

// The name a def is known by, or undefined when the node is no def.
function defName(node) {
  if (ts.isConstructorDeclaration(node)) return 'constructor';
  if (ts.isFunctionDeclaration(node) || ts.isMethodDeclaration(node) || ts.isClassDeclaration(node)
      || ts.isClassExpression(node) || ts.isGetAccessorDeclaration(node) || ts.isSetAccessorDeclaration(node)
      || ts.isInterfaceDeclaration(node) || ts.isMethodSignature(node)) {
    return node.name ? nameText(node.name) : undefined;
  }
  if ((ts.isVariableDeclaration(node) || ts.isPropertyDeclaration(node) || ts.isPropertyAssignment(node))
      && isFunctionValue(node.initializer) && node.name) {
    return nameText(node.name);
  }
  if (isMemberAssignment(node)) return nameText(node.left.name);
  if (isHolder(node)) return nameText(node.name);
  return undefined;
}

// The property a name destructured from an object stands for
// (`const { insert } = options` with options: RendererOptions).
function destructuredProperty(decl) {
  if (!ts.isBindingElement(decl) || !ts.isObjectBindingPattern(decl.parent)) return undefined;
  const key = decl.propertyName || decl.name;
  if (!ts.isIdentifier(key)) return undefined;
  const type = checker.getTypeAtLocation(decl.parent);
  const prop = type && checker.getPropertyOfType(checker.getNonNullableType(type), key.text);
  return prop && (prop.declarations || [])[0];
}

// A module-level variable (in a namespace too), a class field or a
// property signature whose value is no function written in place.
function isHolder(node) {
  if (!node.name || ts.isComputedPropertyName(node.name)) return false;
  if (ts.isPropertySignature(node)) return true;
  if (ts.isPropertyDeclaration(node) || ts.isPropertyAssignment(node)) return !isFunctionValue(node.initializer);
  if (!ts.isVariableDeclaration(node) || !ts.isIdentifier(node.name) || isFunctionValue(node.initializer)) return false;
  const statement = node.parent && node.parent.parent;
  return !!statement && ts.isVariableStatement(statement)
    && (ts.isSourceFile(statement.parent) || ts.isModuleBlock(statement.parent));
}

function defKind(node, parentKind) {
  if (ts.isClassDeclaration(node) || ts.isClassExpression(node)) return 'class';
  if (ts.isInterfaceDeclaration(node)) return 'interface';
  if (ts.isFunctionDeclaration(node)) return 'function';
  if (parentKind === 'class' || parentKind === 'interface') return 'method';
  return 'function';
}

// The def node a declaration found by the checker stands for.
function calleeDef(decl) {
  if (!decl) return undefined;
  if (ts.isConstructorDeclaration(decl)) return decl.parent;
  decl = destructuredProperty(decl) || decl;
  if (isFunctionValue(decl)) decl = decl.parent;
  // A signature written as the type of a property (`serialize: (x: T) => string`)
  // is that property's.
  if (ts.isFunctionTypeNode(decl)) {
    let up = decl.parent;
    while (up && (ts.isParenthesizedTypeNode(up) || ts.isUnionTypeNode(up))) up = up.parent;
    if (up && (ts.isPropertySignature(up) || ts.isPropertyDeclaration(up)) && up.type) decl = up;
  }
  if ((ts.isFunctionDeclaration(decl) || ts.isMethodDeclaration(decl)) && !decl.body && decl.name) {
    const sym = checker.getSymbolAtLocation(decl.name);
    const impl = sym && (sym.declarations || []).find((d) => d.body);
    if (impl) decl = impl;
  }
  return defName(decl) === undefined ? undefined : decl;
}

function calleeEntry(decl) {
  const def = calleeDef(decl);
  if (!def) return undefined;
  const sf = def.getSourceFile();
  if (!inTree(sf)) return undefined;
  return [rel(sf), defName(def), lineOf(sf, nameNodeOf(def))];
}

function symbolDecls(node) {
  let sym = checker.getSymbolAtLocation(node);
  if (sym && sym.flags & ts.SymbolFlags.Alias) sym = checker.getAliasedSymbol(sym);
  return (sym && sym.declarations) || [];
}

function pushUnique(list, entry) {
  if (entry && !list.some((e) => e[0] === entry[0] && e[1] === entry[1] && e[2] === entry[2])) list.push(entry);
}

function callees(site, nameNode) {
  const found = [];
  if (!ts.isDecorator(site)) {
    const sig = checker.getResolvedSignature(site);
    pushUnique(found, sig && calleeEntry(sig.declaration));
  }
  if (found.length === 0 && nameNode) {
    for (const d of symbolDecls(nameNode)) pushUnique(found, calleeEntry(d));
  }
  return found;
}

// The node that names what a site calls, if it is a plain or member name.
function calleeName(expr) {
  while (ts.isParenthesizedExpression(expr) || ts.isNonNullExpression(expr)) expr = expr.expression;
  if (ts.isIdentifier(expr) || expr.kind === ts.SyntaxKind.SuperKeyword) return expr;
  if (ts.isPropertyAccessExpression(expr)) return expr.name;
  return undefined;
}

function analyse(sf) {
  const defs = [];
  const sites = [];
  const bases = [];
  const visit = (node, scope) => {
    let inner = scope;
    const name = defName(node);
    if (name !== undefined) {
      const parentKind = scope === null ? undefined : defs[scope][3];
      defs.push([name, lineOf(sf, nameNodeOf(node)), endLineOf(sf, node), defKind(node, parentKind), scope]);
      if (!isHolder(node)) inner = defs.length - 1;
      for (const clause of node.heritageClauses || []) {
        for (const t of clause.types) {
          const found = [];
          for (const d of symbolDecls(t.expression)) pushUnique(found, calleeEntry(d));
          bases.push([inner, found]);
        }
      }
    }
    let expr;
    if (ts.isCallExpression(node) || ts.isNewExpression(node) || ts.isDecorator(node)) expr = node.expression;
    if (ts.isTaggedTemplateExpression(node)) expr = node.tag;
    if (expr && !(ts.isDecorator(node) && ts.isCallExpression(expr))) {
      const nameNode = calleeName(expr);
      if (nameNode) {
        const pos = sf.getLineAndCharacterOfPosition(nameNode.getStart(sf));
        const member = ts.isPropertyAccessExpression(nameNode.parent) && nameNode.parent.name === nameNode;
        const selfRecv = member && nameNode.parent.expression.kind === ts.SyntaxKind.ThisKeyword;
        sites.push([pos.line + 1, pos.character, nameNode.getText(sf), scope, selfRecv, callees(node, nameNode)]);
      }
    }
    // Decorators, a class's heritage and a def's name belong to the enclosing scope.
    ts.forEachChild(node, (child) => {
      const outer = ts.isDecorator(child) || ts.isHeritageClause(child) || child === node.name;
      visit(child, outer ? scope : inner);
    });
  };
  visit(sf, null);
  return { path: rel(sf), defs, sites, bases };
}

const files = program.getSourceFiles().filter(inTree).map(analyse);
files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
fs.writeFileSync(out, JSON.stringify({ language: 'typescript', files }));
process.stderr.write(`  checker: ${files.length} files\n`);
