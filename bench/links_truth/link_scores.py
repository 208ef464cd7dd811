"""Precision, recall and fan-out of the index's call links against the truth.

Precision: of the distinct (caller, callee) pairs the call links give, the
share whose callee the truth accepts for some call in that caller. Recall: of
the truth's pairs whose callee is an indexed symbol, the share the links give.
Fan-out: links per call site, a site being (source, stored line, callee name)
so that two calls on one line count apart; without a stored line a site is
(source, callee name), which folds repeated calls of one name together.
"""

import collections
import random

from index_store import CONSTRUCTOR_NAMES, MODULE

CALLABLE_KINDS = {"function", "method", "class", "constructor"}
SAMPLE = 12


def _callee_names(sym):
    return {sym.name, "super", "this", *CONSTRUCTOR_NAMES} if sym.kind == "class" else {sym.name}


class LinkScores:
    def __init__(self, store, graph, seed):
        self.store, self.graph = store, graph
        self.rng = random.Random(seed)
        self.links = collections.defaultdict(list)  # (caller, callee) -> [(source, target, line)]
        for source_id, target_id, _kind, line in store.call_edges:
            source, target = store.symbols[source_id], store.symbols[target_id]
            self.links[(source.key, store.canon(target.key))].append((source, target, line))

    def _sym(self, key):
        return self.store.by_key[key][0]

    def _why_false(self, caller, callee):
        names = self.graph.site_names.get(caller, {})
        hits = [names[n] for n in _callee_names(self._sym(callee)) if n in names]
        if not hits:
            return "no call of that name in the caller"
        return "truth resolves that call elsewhere" if any(hits) else "truth finds no callee in the tree"

    def precision(self):
        false = sorted(p for p in self.links if p[1] not in self.graph.accepted.get(p[0], ()))
        return len(self.links) - len(false), len(self.links), false

    def recall(self, which):
        truth = self.graph.pairs(which)
        missed = sorted(truth - set(self.links))
        return len(truth) - len(missed), len(truth), missed

    def fan_out(self):
        sites = collections.defaultdict(set)
        for source_id, target_id, _kind, line in self.store.call_edges:
            target = self._sym(self.store.canon(self.store.symbols[target_id].key))
            sites[(source_id, line, target.name)].add(target.key)
        sizes = sorted(len(t) for t in sites.values())
        if not sizes:
            return 0.0, 0, 0.0, 0
        over = sum(1 for n in sizes if n > 1)
        return sum(sizes) / len(sizes), len(sizes), over / len(sizes), sizes[-1]

    def report(self, out):
        s = self.store
        out(f"edge kinds: {s.edge_kinds}; counted as calls: {s.call_kinds}; line stored: {s.has_line}")
        sites = self.graph.sites
        resolved = sum(1 for x in sites if x.entries)
        mapped = sum(1 for x in sites if x.callees)
        out(f"truth: {len(sites)} call sites, {resolved} resolved into the tree, {mapped} onto indexed symbols")
        right, total, false = self.precision()
        out(f"precision {right / max(total, 1):.3f}  ({right} of {total} linked caller->callee pairs right)")
        got, want, missed = self.recall(self.graph.direct)
        out(f"recall    {got / max(want, 1):.3f}  ({got} of {want} truth pairs linked)")
        module_pairs = [p for p in self.graph.pairs(self.graph.direct) if p[0][1] == MODULE]
        module_got = sum(1 for p in module_pairs if p in self.links)
        out(f"          module-level callers: {module_got} of {len(module_pairs)} pairs linked")
        d_got, d_want, _ = self.recall(self.graph.dispatch)
        out(f"dispatch  {d_got / max(d_want, 1):.3f}  ({d_got} of {d_want} self/this calls to subclass overrides linked)")
        mean, n, over, top = self.fan_out()
        out(f"fan-out   {mean:.2f}  targets per call site ({n} sites; {over:.1%} with >1 target; max {top})")
        self._report_false(out, false)
        self._report_missed(out, missed)

    def _report_false(self, out, false):
        causes = collections.Counter()
        by_cause = collections.defaultdict(list)
        for pair in false:
            cause = self._why_false(*pair)
            causes[cause] += 1
            by_cause[cause].append(pair)
        not_callable = sum(1 for p in false if self._sym(p[1]).kind not in CALLABLE_KINDS)
        out(f"false links: {len(false)}; target not callable (variable, key, ...): {not_callable}")
        for cause, n in causes.most_common():
            out(f"  {n:6d}  {cause}")
        out("sample of false links (file:line caller -> target [kind]; what the truth says):")
        for cause, pairs in sorted(by_cause.items()):
            for pair in self.rng.sample(pairs, min(len(pairs), SAMPLE // len(by_cause) + 1)):
                source, target, line = self.links[pair][0]
                known = sorted(self.store.display(k) for k in self.graph.direct.get(pair[0], {})
                               if self._sym(k).name in _callee_names(target))
                truth = ", ".join(known[:3]) or cause
                out(f"  {source.path}:{line} {source.fqn} -> {target.path}:{target.fqn} [{target.kind}]; {truth}")

    def _report_missed(self, out, missed):
        out(f"sample of missed pairs (file:line call: caller -> callee; what we link for that name):")
        for caller, callee in self.rng.sample(missed, min(len(missed), SAMPLE)):
            site = self.graph.direct[caller][callee][0]
            ours = sorted(self.store.display(t) for (c, t) in self.links
                          if c == caller and self._sym(t).name == site.name)
            got = ", ".join(ours[:3]) or "nothing"
            out(f"  {site.path}:{site.line} {site.name}(): {self.store.display(caller)} -> "
                f"{self.store.display(callee)}; we link {got}")


def _identity(store, key):
    """A symbol as both builds know it: by file, name and first line, whatever its fqn."""
    return _identities(store, key)[0]


def _identities(store, key):
    """Every symbol a key stands for (two declarations may share a qualified name)."""
    if key[1] == MODULE:
        return [key]
    return [(sym.path, sym.name, sym.start) for sym in store.by_key[key]]


def report_lost(old, new, old_binary, out):
    """Every right link of the old build that the new one does not make, with its call site, and every
    link the new build added that the truth does not accept."""
    made = {(_identity(new.store, c), target) for c, t in new.links for target in _identities(new.store, t)}
    right = [p for p in old.links if p[1] in old.graph.accepted.get(p[0], ())]
    lost = sorted(p for p in right if (_identity(old.store, p[0]), _identity(old.store, p[1])) not in made)
    out(f"right links of {old_binary} lost: {len(lost)} of {len(right)} (file:line caller -> callee):")
    for caller, callee in lost:
        source, _target, line = old.links[(caller, callee)][0]
        out(f"  {source.path}:{line} {old.store.display(caller)} -> {old.store.display(callee)}")
    # The other way round: links the truth does not accept that the new build added.
    had = {(_identity(old.store, c), _identity(old.store, t)) for c, t in old.links}
    added = sorted(p for p in new.links if p[1] not in new.graph.accepted.get(p[0], ())
                   and (_identity(new.store, p[0]), _identity(new.store, p[1])) not in had)
    out(f"links the truth does not accept, new in this build: {len(added)} (file:line caller -> callee; why):")
    for caller, callee in added:
        source, _target, line = new.links[(caller, callee)][0]
        out(f"  {source.path}:{line} {new.store.display(caller)} -> {new.store.display(callee)}; "
            f"{new._why_false(caller, callee)}")
