"""The truth's calls, mapped onto the index's symbols.

A truth file record holds defs [name, line, end_line, kind, parent], call
sites [line, col, name, caller def, self receiver, callees, and where the
truth knows it the receiver's static type as an entry] and class bases
[class def, callees]; a callee is [path, name, name line]. A method declared
apart from its type (Go) names its owner in the file's `members`: [method
def, owner type entry]; any other method's owner is its parent def. A def maps to the
innermost index symbol of its name whose lines hold the def's name line; a
caller that maps to nothing is charged to the next def out, and at the top to
the file's module.

Besides the callee the truth names, a member call may run an override: a link
to a method of the same name in a subclass of the callee's class (or an
implementation of an interface method) is accepted as right; where the site
names its receiver's static type, only in that type's subclasses. Calls on a
method's own object (its first parameter in Python, `this` in TypeScript)
also dispatch to the overrides in the subclasses of the caller's own class: those pairs are kept apart ("dispatch pairs"), since the
truth tools resolve only the static callee.
"""

import collections

from index_store import CONSTRUCTOR_NAMES, MODULE

Site = collections.namedtuple("Site", "path line name scope caller callees entries self_recv receiver")


class TruthGraph:
    def __init__(self, truth, store):
        self.store = store
        self.files = {f["path"]: f for f in truth["files"]}
        self._def_ids = {}
        for path, f in self.files.items():
            for i, d in enumerate(f["defs"]):
                self._def_ids[(path, d[0], d[1])] = (path, i)
        self._def_keys = {}
        self._build_classes()
        self.sites = [self._site(path, s) for path, f in self.files.items() for s in f["sites"]]
        self._build_pairs()

    # -- defs and their index symbols

    def _def(self, def_id):
        return self.files[def_id[0]]["defs"][def_id[1]]

    def def_key(self, def_id):
        if def_id not in self._def_keys:
            d = self._def(def_id)
            sym = self.store.find(def_id[0], d[0], d[1])
            self._def_keys[def_id] = sym.key if sym else None
        return self._def_keys[def_id]

    def caller_key(self, path, scope):
        while scope is not None:
            key = self.def_key((path, scope))
            if key:
                return key
            scope = self._def((path, scope))[4]
        return (path, MODULE)

    def _enclosing_class(self, path, scope):
        while scope is not None:
            if self._def((path, scope))[3] == "class":
                return (path, scope)
            scope = self._def((path, scope))[4]
        return None

    def _callee_key(self, entry):
        sym = self.store.find(*entry)
        return self.store.canon(sym.key) if sym else None

    # -- classes, for overrides

    def _build_classes(self):
        self.subclasses = collections.defaultdict(set)
        self.bases = collections.defaultdict(set)
        self.methods = collections.defaultdict(lambda: collections.defaultdict(list))  # class -> name -> defs
        self.owner = {}  # method def -> its class def
        for path, f in self.files.items():
            for class_index, found in f["bases"]:
                for entry in found:
                    base = self._def_ids.get(tuple(entry))
                    if base:
                        self.subclasses[base].add((path, class_index))
                        self.bases[(path, class_index)].add(base)
            for i, d in enumerate(f["defs"]):
                if d[3] == "method" and d[4] is not None:
                    self.owner[(path, i)] = (path, d[4])
            for i, entry in f.get("members", ()):
                owner = self._def_ids.get(tuple(entry))
                if owner:
                    self.owner[(path, i)] = owner
        for method, owner in self.owner.items():
            self.methods[owner][self._def(method)[0]].append(method)

    @staticmethod
    def _closure(start, step):
        seen, todo = set(), [start]
        while todo:
            for nxt in step.get(todo.pop(), ()):
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen

    def descendants(self, class_id):
        return self._closure(class_id, self.subclasses)

    def overrides(self, class_id, name):
        """Keys of the methods named `name` in the subclasses of `class_id`."""
        keys = set()
        for sub in self.descendants(class_id):
            for method in self.methods[sub].get(name, ()):  # every overload of the name
                key = self.def_key(method)
                if key:
                    keys.add(key)
        return keys

    def in_override_family(self, key):
        """Whether a method with this index key overrides one or is overridden."""
        for method, owner in self.owner.items():
            if self.def_key(method) == key:
                name = self._def(method)[0]
                if self.overrides(owner, name):
                    return True
                if any(name in self.methods[a] for a in self._closure(owner, self.bases)):
                    return True
        return False

    # -- sites and pairs

    def _site(self, path, s):
        line, _col, name, scope, self_recv, found = s[:6]
        receiver = self._def_ids.get(tuple(s[6])) if len(s) > 6 and s[6] else None
        keys = []
        for entry in found:
            key = self._callee_key(entry)
            if key and key not in keys:
                keys.append(key)
        return Site(path, line, name, scope, self.caller_key(path, scope), keys, found, self_recv, receiver)

    def _build_pairs(self):
        self.direct = collections.defaultdict(dict)  # caller -> callee -> [sites]
        self.accepted = collections.defaultdict(set)  # caller -> callees a link may rightly name
        self.dispatch = collections.defaultdict(dict)  # caller -> override -> [sites]
        self.site_names = collections.defaultdict(dict)  # caller -> name -> resolved by the truth
        for site in self.sites:
            names = self.site_names[site.caller]
            names[site.name] = names.get(site.name, False) or bool(site.entries)
            for key in site.callees:
                self.direct[site.caller].setdefault(key, []).append(site)
                self.accepted[site.caller].add(key)
            for entry in site.entries:
                callee = self._def_ids.get(tuple(entry))
                owner = self.owner.get(callee)
                method = owner and self._def(callee)
                # A constructor call builds the class it names: it dispatches nowhere.
                if not method or method[0] in CONSTRUCTOR_NAMES or method[0] == self._def(owner)[0]:
                    continue
                # Only the receiver's own type and its subtypes can hold the method that runs.
                self.accepted[site.caller] |= self.overrides(site.receiver or owner, method[0])
                own_class = self._enclosing_class(site.path, site.scope) if site.self_recv else None
                for key in self.overrides(own_class, method[0]) if own_class else ():
                    if key not in self.direct[site.caller]:
                        self.dispatch[site.caller].setdefault(key, []).append(site)
                        self.accepted[site.caller].add(key)

    def pairs(self, which):
        return {(c, t) for c, targets in which.items() for t in targets}
