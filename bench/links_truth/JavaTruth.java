// Call truth for Java sources, from javac's attributed trees.
//
// Usage: java JavaTruth.java ROOT OUT.json [MODULE]
//
// Every .java file under ROOT is parsed and attributed in one compilation.
// With MODULE (e.g. java.base) the files are compiled as that module's own
// sources (--patch-module), so they see its internal packages. A call's
// callee is the method javac resolves, keyed by file and the line of its
// name, so overloads stay apart; `new T(...)`, `super(...)` and `this(...)`
// reach the constructor, which stands for its class under the class's name
// (an implicit constructor is the class itself). Calls javac inserted (an
// implicit `super()`) are no sites. A site's caller is the innermost named
// class or method around it: lambdas belong to it, field initializers to the
// class; methods of anonymous classes are defs under the def around them.
// A call on an expression names the expression's static type, whose subtypes
// hold the overrides the call may run.
// The record has the shape of the Python one (see py_truth.py).

import com.sun.source.tree.ClassTree;
import com.sun.source.tree.CompilationUnitTree;
import com.sun.source.tree.ExpressionTree;
import com.sun.source.tree.IdentifierTree;
import com.sun.source.tree.MemberSelectTree;
import com.sun.source.tree.MethodInvocationTree;
import com.sun.source.tree.MethodTree;
import com.sun.source.tree.NewClassTree;
import com.sun.source.tree.ParameterizedTypeTree;
import com.sun.source.tree.Tree;
import com.sun.source.util.JavacTask;
import com.sun.source.util.SourcePositions;
import com.sun.source.util.TreePath;
import com.sun.source.util.TreePathScanner;
import com.sun.source.util.Trees;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import javax.lang.model.element.Element;
import javax.lang.model.element.ElementKind;
import javax.lang.model.element.ExecutableElement;
import javax.lang.model.element.Modifier;
import javax.lang.model.element.TypeElement;
import javax.lang.model.type.DeclaredType;
import javax.lang.model.type.TypeMirror;
import javax.tools.Diagnostic;
import javax.tools.JavaCompiler;
import javax.tools.JavaFileObject;
import javax.tools.StandardJavaFileManager;
import javax.tools.ToolProvider;

public class JavaTruth {
    static Path root;
    static Trees trees;
    static SourcePositions positions;
    static final Map<String, FileRecord> records = new TreeMap<>();
    static final Map<Tree, Integer> nameLines = new IdentityHashMap<>();

    static final class FileRecord {
        final String path;
        final List<Object> defs = new ArrayList<>();
        final List<Object> sites = new ArrayList<>();
        final List<Object> bases = new ArrayList<>();

        FileRecord(String path) {
            this.path = path;
        }
    }

    public static void main(String[] args) throws IOException {
        if (args.length < 2) {
            System.err.println("usage: java JavaTruth.java ROOT OUT.json [MODULE]");
            System.exit(2);
        }
        root = Path.of(args[0]).toAbsolutePath().normalize();
        List<Path> files;
        try (Stream<Path> walk = Files.walk(root)) {
            files = walk.filter(p -> p.toString().endsWith(".java")).sorted().toList();
        }
        JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
        StandardJavaFileManager fm = compiler.getStandardFileManager(null, null, StandardCharsets.UTF_8);
        List<String> options = new ArrayList<>(List.of("-proc:none", "-nowarn", "-Xlint:none", "-Xmaxerrs", "100000"));
        if (args.length > 2) {
            options.addAll(List.of("--patch-module", args[2] + "=" + root));
        }
        int[] errors = {0};
        JavacTask task = (JavacTask) compiler.getTask(null, fm, d -> {
            if (d.getKind() == Diagnostic.Kind.ERROR && ++errors[0] <= 3) {
                System.err.println("  javac: " + d);
            }
        }, options, null, fm.getJavaFileObjectsFromPaths(files));
        trees = Trees.instance(task);
        positions = trees.getSourcePositions();
        Iterable<? extends CompilationUnitTree> units = task.parse();
        task.analyze();
        for (CompilationUnitTree cu : units) {
            FileRecord rec = record(cu);
            new Walker(cu, rec).scan(cu, null);
        }
        StringBuilder out = new StringBuilder("{\"language\": \"java\", \"files\": [");
        String sep = "";
        for (FileRecord r : records.values()) {
            out.append(sep).append("{\"path\": ");
            json(out, r.path);
            out.append(", \"defs\": ");
            json(out, r.defs);
            out.append(", \"sites\": ");
            json(out, r.sites);
            out.append(", \"bases\": ");
            json(out, r.bases);
            out.append("}");
            sep = ", ";
        }
        Files.writeString(Path.of(args[1]), out.append("]}").toString());
        System.err.printf("  javac: %d files, %d errors%n", records.size(), errors[0]);
    }

    static FileRecord record(CompilationUnitTree cu) {
        String rel = root.relativize(Path.of(cu.getSourceFile().toUri())).toString();
        return records.computeIfAbsent(rel, FileRecord::new);
    }

    static boolean generated(CompilationUnitTree cu, Tree t) {
        return positions.getEndPosition(cu, t) == Diagnostic.NOPOS;
    }

    static int line(CompilationUnitTree cu, long pos) {
        return (int) cu.getLineMap().getLineNumber(pos);
    }

    /** The line of a declaration's name: the first occurrence of the name after its modifiers, type
     * parameters and return type. */
    static int nameLine(CompilationUnitTree cu, Tree decl, String name) {
        return nameLines.computeIfAbsent(decl, d -> findNameLine(cu, d, name));
    }

    static int findNameLine(CompilationUnitTree cu, Tree decl, String name) {
        long from = positions.getStartPosition(cu, decl);
        List<Tree> before = new ArrayList<>();
        if (decl instanceof MethodTree m) {
            before.add(m.getModifiers());
            before.addAll(m.getTypeParameters());
            before.add(m.getReturnType());
        } else if (decl instanceof ClassTree c) {
            before.add(c.getModifiers());
        }
        for (Tree t : before) {
            if (t != null) {
                from = Math.max(from, positions.getEndPosition(cu, t));
            }
        }
        try {
            CharSequence text = cu.getSourceFile().getCharContent(true);
            Matcher m = Pattern.compile("\\b" + Pattern.quote(name) + "\\b").matcher(text);
            if (m.find((int) Math.max(from, 0))) {
                return line(cu, m.start());
            }
        } catch (IOException e) {
            // fall back to the declaration's first line
        }
        return line(cu, positions.getStartPosition(cu, decl));
    }

    /** The [path, name, name line] of a method or class declared in the tree, or null. */
    static List<Object> entry(Element e) {
        if (e == null) {
            return null;
        }
        TreePath path = trees.getPath(e);
        if (path == null) {
            return null; // a library element: no source here
        }
        CompilationUnitTree cu = path.getCompilationUnit();
        if (!Path.of(cu.getSourceFile().toUri()).startsWith(root)) {
            return null;
        }
        Tree decl = path.getLeaf();
        String rel = record(cu).path;
        if (e.getKind() == ElementKind.CONSTRUCTOR) {
            Element owner = e.getEnclosingElement();
            if (generated(cu, decl)) {
                return entry(owner); // an implicit constructor: the class itself
            }
            String name = owner.getSimpleName().toString();
            return List.of(rel, name, nameLine(cu, decl, name));
        }
        if (!(decl instanceof MethodTree) && !(decl instanceof ClassTree)) {
            return null;
        }
        String name = e.getSimpleName().toString();
        return List.of(rel, name, nameLine(cu, decl, name));
    }

    static final class Walker extends TreePathScanner<Void, Integer> {
        final CompilationUnitTree cu;
        final FileRecord rec;

        Walker(CompilationUnitTree cu, FileRecord rec) {
            this.cu = cu;
            this.rec = rec;
        }

        int addDef(Tree decl, String name, String kind, Integer scope) {
            long end = positions.getEndPosition(cu, decl);
            rec.defs.add(listOf(name, nameLine(cu, decl, name), line(cu, end), kind, scope));
            return rec.defs.size() - 1;
        }

        @Override
        public Void visitClass(ClassTree t, Integer scope) {
            String name = t.getSimpleName().toString();
            if (name.isEmpty()) {
                return super.visitClass(t, scope); // an anonymous class: its methods sit under the def around it
            }
            boolean iface = t.getKind() == Tree.Kind.INTERFACE || t.getKind() == Tree.Kind.ANNOTATION_TYPE;
            int index = addDef(t, name, iface ? "interface" : "class", scope);
            List<Object> found = new ArrayList<>();
            List<Tree> supers = new ArrayList<>(t.getImplementsClause());
            if (t.getExtendsClause() != null) {
                supers.add(0, t.getExtendsClause());
            }
            for (Tree s : supers) {
                List<Object> e = entry(trees.getElement(new TreePath(getCurrentPath(), typeName(s))));
                if (e != null && !found.contains(e)) {
                    found.add(e);
                }
            }
            rec.bases.add(List.of(index, found));
            return super.visitClass(t, index);
        }

        @Override
        public Void visitMethod(MethodTree t, Integer scope) {
            if (generated(cu, t)) {
                return null;
            }
            String name = t.getName().toString();
            if (name.equals("<init>")) {
                name = ((ClassTree) getCurrentPath().getParentPath().getLeaf()).getSimpleName().toString();
            }
            return super.visitMethod(t, addDef(t, name, "method", scope));
        }

        @Override
        public Void visitMethodInvocation(MethodInvocationTree t, Integer scope) {
            if (!generated(cu, t)) {
                ExpressionTree select = t.getMethodSelect();
                Element callee = trees.getElement(getCurrentPath());
                boolean own = callee != null && !callee.getModifiers().contains(Modifier.STATIC)
                        && callee.getKind() == ElementKind.METHOD;
                if (select instanceof IdentifierTree id) {
                    addSite(select, id.getName().toString(), scope, own, callee, null);
                } else if (select instanceof MemberSelectTree ms) {
                    boolean onThis = ms.getExpression() instanceof IdentifierTree recv
                            && recv.getName().contentEquals("this");
                    TypeMirror recvType = trees.getTypeMirror(new TreePath(getCurrentPath(), ms.getExpression()));
                    List<Object> receiver = recvType instanceof DeclaredType d ? entry(d.asElement()) : null;
                    addSite(select, ms.getIdentifier().toString(), scope, own && onThis, callee, receiver);
                }
            }
            return super.visitMethodInvocation(t, scope);
        }

        @Override
        public Void visitNewClass(NewClassTree t, Integer scope) {
            if (!generated(cu, t)) {
                Tree type = typeName(t.getIdentifier());
                String name = type instanceof MemberSelectTree ms ? ms.getIdentifier().toString()
                        : type.toString();
                Element callee = t.getClassBody() != null
                        ? trees.getElement(new TreePath(getCurrentPath(), type)) // new T() {...} makes a T
                        : trees.getElement(getCurrentPath());
                addSite(type, name, scope, false, callee, null);
            }
            return super.visitNewClass(t, scope);
        }

        void addSite(Tree nameTree, String name, Integer scope, boolean own, Element callee, List<Object> receiver) {
            long end = positions.getEndPosition(cu, nameTree);
            // The name is the last token of the callee expression.
            long start = end != Diagnostic.NOPOS ? end - name.length() : positions.getStartPosition(cu, nameTree);
            if (start < 0) {
                System.err.println("  no position: " + record(cu).path + " " + getCurrentPath().getLeaf());
                start = positions.getStartPosition(cu, getCurrentPath().getLeaf());
            }
            int line = line(cu, start);
            int col = (int) cu.getLineMap().getColumnNumber(start) - 1;
            List<Object> callees = new ArrayList<>();
            boolean callable = callee instanceof TypeElement || callee instanceof ExecutableElement;
            List<Object> e = entry(callable ? callee : null);
            if (e != null) {
                callees.add(e);
            }
            rec.sites.add(listOf(line, col, name, scope, own, callees, receiver));
        }
    }

    /** The type a type expression names, without its type arguments. */
    static Tree typeName(Tree t) {
        return t instanceof ParameterizedTypeTree p ? p.getType() : t;
    }

    static List<Object> listOf(Object... items) {
        List<Object> list = new ArrayList<>();
        for (Object o : items) {
            list.add(o);
        }
        return list;
    }

    static void json(StringBuilder out, Object v) {
        if (v == null) {
            out.append("null");
        } else if (v instanceof String s) {
            out.append('"');
            for (char c : s.toCharArray()) {
                if (c == '"' || c == '\\') {
                    out.append('\\').append(c);
                } else if (c < 0x20) {
                    out.append(String.format("\\u%04x", (int) c));
                } else {
                    out.append(c);
                }
            }
            out.append('"');
        } else if (v instanceof List<?> list) {
            out.append('[');
            for (int i = 0; i < list.size(); i++) {
                if (i > 0) {
                    out.append(", ");
                }
                json(out, list.get(i));
            }
            out.append(']');
        } else {
            out.append(v);
        }
    }
}
