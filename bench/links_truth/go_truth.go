// Call truth for Go packages laid out as the standard library is (a package's
// import path is its folder under the tree), from go/types.
//
// Usage:
//
//	go run go_truth.go list TREE PKG...   the files of each package that build here (no tests, no cgo)
//	go run go_truth.go truth ROOT OUT.json
//
// `truth` type-checks every package folder under ROOT. An import of a folder
// the tree has is checked from the tree; any other comes from the installed
// standard library's sources (function bodies skipped). The record has the
// shape of the Python one (see py_truth.py) plus `members`: a method's owner
// type [path, name, line], since Go declares methods apart from their type.
//
// A call's callee is the *types.Func its name resolves to: a method through
// its receiver's type (promoted methods included), an interface method as the
// interface's own method. Conversions are no calls; builtins and function
// values are call sites without a callee. A site's caller is the innermost
// function or method around it; function literals belong to it. Bases: the
// tree's interfaces each named type implements (as value or pointer), so a
// link from an interface call to an implementation of the receiver's
// interface counts as dispatch; a site names that interface last.
package main

import (
	"encoding/json"
	"fmt"
	"go/ast"
	"go/build"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"sort"
	"strings"
)

type entry = []any // [path, name, name line]

type fileRecord struct {
	Path    string  `json:"path"`
	Defs    [][]any `json:"defs"`    // [name, line, end line, kind, parent index or nil]
	Sites   [][]any `json:"sites"`   // [line, col, name, caller index or nil, self receiver, callees]
	Bases   [][]any `json:"bases"`   // [type index, [interface entries]]
	Members [][]any `json:"members"` // [method index, owner type entry]
}

func buildContext() build.Context {
	ctx := build.Default
	ctx.CgoEnabled = false // the pure-Go variants of files, as CGO_ENABLED=0 builds them
	return ctx
}

func listFiles(tree string, pkgs []string) {
	ctx := buildContext()
	for _, p := range pkgs {
		bp, err := ctx.ImportDir(filepath.Join(tree, p), 0)
		if err != nil {
			fmt.Fprintln(os.Stderr, "go_truth:", p, err)
			os.Exit(1)
		}
		for _, f := range bp.GoFiles {
			fmt.Println(filepath.Join(p, f))
		}
	}
}

// loader imports every package once: the tree's own from the tree, with full
// type information, the rest from GOROOT's sources.
type loader struct {
	ctx     build.Context
	fset    *token.FileSet
	root    string
	goroot  string
	tree    map[string]bool // folders of ROOT holding Go files
	pkgs    map[string]*types.Package
	checked []*checkedPackage
	errors  int // type errors in the tree's packages
}

type checkedPackage struct {
	dir   string
	files []*ast.File
	info  *types.Info
	pkg   *types.Package
}

func (l *loader) Import(path string) (*types.Package, error) {
	return l.ImportFrom(path, l.goroot, 0)
}

func (l *loader) ImportFrom(path, srcDir string, _ types.ImportMode) (*types.Package, error) {
	if path == "unsafe" {
		return types.Unsafe, nil
	}
	if rel, err := filepath.Rel(l.root, srcDir); err == nil && !strings.HasPrefix(rel, "..") {
		srcDir = filepath.Join(l.goroot, rel) // so the standard library's vendored imports resolve
	}
	bp, err := l.ctx.Import(path, srcDir, 0)
	if err != nil {
		return nil, err
	}
	key := bp.ImportPath
	if p, seen := l.pkgs[key]; seen {
		if p == nil {
			return nil, fmt.Errorf("import cycle through %s", key)
		}
		return p, nil
	}
	l.pkgs[key] = nil
	rel, _ := filepath.Rel(l.goroot, bp.Dir)
	dir := bp.Dir
	inTree := l.tree[rel]
	if inTree {
		dir = filepath.Join(l.root, rel)
		if bp, err = l.ctx.ImportDir(dir, 0); err != nil {
			return nil, err
		}
	}
	var files []*ast.File
	for _, name := range bp.GoFiles {
		f, err := parser.ParseFile(l.fset, filepath.Join(dir, name), nil, parser.SkipObjectResolution)
		if f == nil {
			return nil, err
		}
		files = append(files, f)
	}
	var info *types.Info
	if inTree {
		info = &types.Info{
			Types:      map[ast.Expr]types.TypeAndValue{},
			Defs:       map[*ast.Ident]types.Object{},
			Uses:       map[*ast.Ident]types.Object{},
			Selections: map[*ast.SelectorExpr]*types.Selection{},
		}
	}
	conf := types.Config{
		Importer:         l,
		IgnoreFuncBodies: !inTree,
		FakeImportC:      true,
		Error: func(err error) { // keep going: a few errors leave the rest resolved
			if inTree {
				l.errors++
				if l.errors <= 3 {
					fmt.Fprintln(os.Stderr, "  go/types:", err)
				}
			}
		},
		Sizes: types.SizesFor("gc", l.ctx.GOARCH),
	}
	pkg, _ := conf.Check(key, l.fset, files, info)
	l.pkgs[key] = pkg
	if inTree {
		l.checked = append(l.checked, &checkedPackage{rel, files, info, pkg})
	}
	return pkg, nil
}

type analysis struct {
	l       *loader
	records map[string]*fileRecord
	typeDef map[*types.TypeName][2]any // the type's file and def index
}

func (a *analysis) rel(pos token.Pos) (string, int, bool) {
	p := a.l.fset.Position(pos)
	rel, err := filepath.Rel(a.l.root, p.Filename)
	if err != nil || strings.HasPrefix(rel, "..") {
		return "", 0, false
	}
	return rel, p.Line, true
}

func (a *analysis) entry(obj types.Object) entry {
	path, line, ok := a.rel(obj.Pos())
	if !ok {
		return nil
	}
	return entry{path, obj.Name(), line}
}

func (a *analysis) record(path string) *fileRecord {
	r := a.records[path]
	if r == nil {
		r = &fileRecord{Path: path, Defs: [][]any{}, Sites: [][]any{}, Bases: [][]any{}, Members: [][]any{}}
		a.records[path] = r
	}
	return r
}

// walker visits one file; scope is the def index calls are charged to (-1: the file).
type walker struct {
	a     *analysis
	info  *types.Info
	rec   *fileRecord
	scope int
}

func (w walker) parent() any {
	if w.scope < 0 {
		return nil
	}
	return w.scope
}

func (w walker) addDef(name *ast.Ident, end token.Pos, kind string) int {
	_, line, _ := w.a.rel(name.Pos())
	_, endLine, _ := w.a.rel(end)
	w.rec.Defs = append(w.rec.Defs, []any{name.Name, line, endLine, kind, w.parent()})
	return len(w.rec.Defs) - 1
}

func unparen(e ast.Expr) ast.Expr {
	for {
		switch x := e.(type) {
		case *ast.ParenExpr:
			e = x.X
		case *ast.IndexExpr: // an explicit instantiation F[T](x)
			e = x.X
		case *ast.IndexListExpr:
			e = x.X
		default:
			return e
		}
	}
}

func (w walker) Visit(n ast.Node) ast.Visitor {
	switch n := n.(type) {
	case *ast.FuncDecl:
		kind := "function"
		if n.Recv != nil {
			kind = "method"
		}
		index := w.addDef(n.Name, n.End(), kind)
		if obj, ok := w.info.Defs[n.Name].(*types.Func); ok && n.Recv != nil {
			if owner := receiverType(obj); owner != nil {
				if e := w.a.entry(owner); e != nil {
					w.rec.Members = append(w.rec.Members, []any{index, e})
				}
			}
		}
		return walker{w.a, w.info, w.rec, index}
	case *ast.TypeSpec:
		kind := "class"
		iface, isIface := n.Type.(*ast.InterfaceType)
		if isIface {
			kind = "interface"
		}
		index := w.addDef(n.Name, n.End(), kind)
		if tn, ok := w.info.Defs[n.Name].(*types.TypeName); ok {
			w.a.typeDef[tn] = [2]any{w.rec, index}
		}
		inner := walker{w.a, w.info, w.rec, index}
		if isIface {
			for _, field := range iface.Methods.List {
				if _, isFunc := field.Type.(*ast.FuncType); isFunc {
					for _, name := range field.Names {
						inner.addDef(name, field.End(), "method")
					}
				}
			}
		}
		return inner
	case *ast.CallExpr:
		w.addSite(n)
	}
	return w
}

func receiverType(f *types.Func) *types.TypeName {
	recv := f.Type().(*types.Signature).Recv()
	if recv == nil {
		return nil
	}
	t := recv.Type()
	if p, ok := t.(*types.Pointer); ok {
		t = p.Elem()
	}
	if named, ok := t.(*types.Named); ok {
		return named.Origin().Obj()
	}
	return nil
}

func (w walker) addSite(call *ast.CallExpr) {
	fun := unparen(call.Fun)
	if tv, ok := w.info.Types[fun]; ok && tv.IsType() {
		return // a conversion
	}
	var name *ast.Ident
	switch f := fun.(type) {
	case *ast.Ident:
		name = f
	case *ast.SelectorExpr:
		name = f.Sel
	default:
		return // a call of a function literal or of a call's result
	}
	callees := []any{}
	if fn, ok := w.info.Uses[name].(*types.Func); ok {
		if e := w.a.entry(fn.Origin()); e != nil {
			callees = append(callees, e)
		}
	}
	_, line, _ := w.a.rel(name.Pos())
	col := w.a.l.fset.Position(name.Pos()).Column - 1
	// Go has no overriding: a call on the method's own receiver reaches that method only.
	w.rec.Sites = append(w.rec.Sites, []any{line, col, name.Name, w.parent(), false, callees, w.interfaceReceiver(fun)})
}

// interfaceReceiver is the named interface a method is called on (x.M() with x
// an io.Reader, say), whose implementations the call may run; nil otherwise.
func (w walker) interfaceReceiver(fun ast.Expr) entry {
	sel, ok := fun.(*ast.SelectorExpr)
	if !ok || w.info.Selections[sel] == nil || w.info.Selections[sel].Kind() != types.MethodVal {
		return nil
	}
	t := w.info.Selections[sel].Recv()
	if p, ok := t.(*types.Pointer); ok {
		t = p.Elem()
	}
	named, ok := t.(*types.Named)
	if !ok || !types.IsInterface(named) {
		return nil
	}
	return w.a.entry(named.Origin().Obj())
}

// addBases records, for each named non-interface type of the tree, the tree's
// interfaces with methods that it or its pointer implements.
func (a *analysis) addBases() {
	type named struct {
		tn  *types.TypeName
		rec *fileRecord
		idx int
	}
	var concrete, ifaces []named
	for tn, at := range a.typeDef {
		n := named{tn, at[0].(*fileRecord), at[1].(int)}
		t, ok := tn.Type().(*types.Named)
		if !ok || t.TypeParams().Len() > 0 {
			continue
		}
		if it, isIface := t.Underlying().(*types.Interface); isIface {
			if it.NumMethods() > 0 && it.IsMethodSet() {
				ifaces = append(ifaces, n)
			}
		} else {
			concrete = append(concrete, n)
		}
	}
	sort.Slice(ifaces, func(i, j int) bool { return ifaces[i].tn.Pos() < ifaces[j].tn.Pos() })
	for _, c := range concrete {
		found := []any{}
		for _, i := range ifaces {
			it := i.tn.Type().Underlying().(*types.Interface)
			if types.Implements(c.tn.Type(), it) || types.Implements(types.NewPointer(c.tn.Type()), it) {
				found = append(found, a.entry(i.tn))
			}
		}
		if len(found) > 0 {
			c.rec.Bases = append(c.rec.Bases, []any{c.idx, found})
		}
	}
}

func truth(root, out string) {
	l := &loader{ctx: buildContext(), fset: token.NewFileSet(), root: root,
		tree: map[string]bool{}, pkgs: map[string]*types.Package{}}
	l.goroot = filepath.Join(l.ctx.GOROOT, "src")
	filepath.Walk(root, func(path string, fi os.FileInfo, err error) error {
		if err == nil && !fi.IsDir() && strings.HasSuffix(path, ".go") {
			rel, _ := filepath.Rel(root, filepath.Dir(path))
			l.tree[rel] = true
		}
		return nil
	})
	dirs := make([]string, 0, len(l.tree))
	for d := range l.tree {
		dirs = append(dirs, d)
	}
	sort.Strings(dirs)
	for _, d := range dirs {
		if _, err := l.ImportFrom(d, filepath.Join(l.goroot, d), 0); err != nil {
			fmt.Fprintln(os.Stderr, "go_truth:", d, err)
			os.Exit(1)
		}
	}
	a := &analysis{l: l, records: map[string]*fileRecord{}, typeDef: map[*types.TypeName][2]any{}}
	for _, cp := range l.checked {
		for _, f := range cp.files {
			path, _, _ := a.rel(f.Pos())
			ast.Walk(walker{a, cp.info, a.record(path), -1}, f)
		}
	}
	a.addBases()
	paths := make([]string, 0, len(a.records))
	for p := range a.records {
		paths = append(paths, p)
	}
	sort.Strings(paths)
	files := make([]*fileRecord, 0, len(paths))
	for _, p := range paths {
		files = append(files, a.records[p])
	}
	data, err := json.Marshal(map[string]any{"language": "go", "files": files})
	if err == nil {
		err = os.WriteFile(out, data, 0o644)
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, "go_truth:", err)
		os.Exit(1)
	}
	fmt.Fprintf(os.Stderr, "  go/types: %d packages, %d files, %d type errors\n", len(l.checked), len(files), l.errors)
}

func main() {
	if len(os.Args) >= 3 && os.Args[1] == "list" {
		listFiles(os.Args[2], os.Args[3:])
	} else if len(os.Args) == 4 && os.Args[1] == "truth" {
		truth(os.Args[2], os.Args[3])
	} else {
		fmt.Fprintln(os.Stderr, "usage: go_truth list TREE PKG... | go_truth truth ROOT OUT.json")
		os.Exit(2)
	}
}
