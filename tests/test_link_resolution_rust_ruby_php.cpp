// Rust, Ruby and PHP links through the types and names the code states: one
// table of small trees per family (link_resolution_fixture.h). Each tree
// holds a namesake of the method meant, so that only the stated type can
// pick the right one.

#include "link_resolution_fixture.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

// An empty subclass of LinkResolution that only gives the three tests below one suite name under
// TEST_F; the anonymous namespace keeps it private to this file.
class RustRubyPhpLinks : public LinkResolution {};

// Symbol names join the file path (slashes turned to dots, .rs dropped) with the enclosing module,
// type or trait and the item: fn grow in src/hir/mod.rs is src.hir.mod.grow, and Literals::cut
// there is src.hir.mod.Literals.cut. A method of an impl is named under the file holding the impl,
// not the file declaring the type, so Display::fmt for Document in src/show.rs is
// src.show.Document.fmt. An impl for a reference keeps its self type as written, giving
// src.exec.&'a T.at.
TEST_F(RustRubyPhpLinks, Rust) {
  // Every Rust case below lists this file first, and each case's lib.rs declares pub mod other so
  // that it belongs to the crate. Other defines cut, start, lower, build and empty, the method
  // names the cases call on values of a stated type. A resolver that matched on the method name
  // alone would find at least two candidates for each call. Many of the edges listed second in a
  // case point here, so they only stay absent when the receiver's type is what picks the target.
  const std::pair<std::string, std::string> namesakes{
      "src/other.rs",
      "pub struct Other {}\nimpl Other {\n    pub fn cut(&self) {}\n    pub fn start(&self) {}\n"
      "    pub fn lower(&self) -> u32 { 0 }\n    pub fn build(&self) {}\n    pub fn empty(&self) {}\n}\n"};
  run_cases({
      {"references, smart pointers and a field whose type path starts with a module's name",
       {namesakes,
        {"src/lib.rs", "pub mod hir;\npub mod other;\npub mod parser;\n"},
        {"src/hir/mod.rs", "pub mod translate;\npub struct Literals {}\nimpl Literals {\n    pub fn cut(&mut self) {}\n}\n"
                           "pub struct Hir {}\nimpl Hir {\n    pub fn empty(&self) {}\n}\n"
                           "pub struct Wrap { pub hir: Box<Hir> }\nimpl Wrap {\n    fn check(&self) { self.hir.empty(); }\n}\n"
                           "fn grow(lits: &mut Literals, more: &'static Literals) {\n    lits.cut();\n    more.cut();\n}\n"},
        {"src/hir/translate.rs", "pub struct Translator {}\nimpl Translator {\n    pub fn build(&self) {}\n}\n"},
        {"src/parser.rs", "use crate::hir;\npub struct Parser {\n    hir: hir::translate::Translator,\n}\n"
                          "impl Parser {\n    pub fn build(&self) { self.hir.build() }\n}\n"}},
       {"src.hir.mod.grow -call-> src.hir.mod.Literals.cut", "src.hir.mod.Wrap.check -call-> src.hir.mod.Hir.empty",
        "src.parser.Parser.build -call-> src.hir.translate.Translator.build"},
       {"src.hir.mod.grow -call-> src.other.Other.cut", "src.parser.Parser.build -call-> src.parser.Parser.build"}},
      {"traits: an impl after its struct, bounded parameters, dyn and impl Trait, a trait's own methods",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod visit;\n"},
        {"src/visit.rs", "pub trait Visitor {\n    fn start(&mut self);\n    fn lower(&self) -> u32;\n"
                         "    fn twice(&self) -> u32 { self.lower() + self.lower() }\n}\n"
                         "pub struct Counter { n: u32 }\nimpl Visitor for Counter {\n    fn start(&mut self) {}\n"
                         "    fn lower(&self) -> u32 { self.n }\n}\n"
                         "pub fn bounded<V: Visitor>(mut v: V) { v.start(); }\n"
                         "pub fn clause<W>(w: &W) -> u32 where W: Visitor { w.lower() }\n"
                         "pub fn dynamic(v: &mut dyn Visitor) { v.start(); }\n"
                         "pub fn opaque(v: impl Visitor) -> u32 { v.lower() }\n"
                         "pub fn counted(c: &Counter) -> u32 { c.twice() }\n"
                         "pub fn make() -> Counter { Counter { n: 1 } }\n"
                         "pub fn made() -> u32 { let c = make(); c.lower() }\n"}},
       {"src.visit.bounded -call-> src.visit.Visitor.start", "src.visit.clause -call-> src.visit.Visitor.lower",
        "src.visit.dynamic -call-> src.visit.Visitor.start", "src.visit.opaque -call-> src.visit.Visitor.lower",
        "src.visit.counted -call-> src.visit.Visitor.twice", "src.visit.Visitor.twice -call-> src.visit.Visitor.lower",
        "src.visit.Visitor.twice -call-> src.visit.Counter.lower", "src.visit.made -call-> src.visit.Counter.lower"},
       {"src.visit.bounded -call-> src.other.Other.start", "src.visit.made -call-> src.other.Other.lower",
        "src.visit.made -call-> src.visit.Visitor.lower"}},
      {"enum variants: calls of them, what they make, and what their patterns bind",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod walk;\n"},
        {"src/walk.rs",
         "pub struct Raw {}\nimpl Raw {\n    pub fn cut(&self) {}\n}\n"
         "pub enum Kind {\n    Stdin,\n    File(Raw),\n}\n"
         "pub enum Error {\n    Io(u32),\n}\n"
         "impl Error {\n    pub fn build(self) -> Error { self }\n}\n"
         "pub struct Entry { kind: Kind }\n"
         "impl Entry {\n"
         "    pub fn cut(&self) {\n        use self::Kind::*;\n        match self.kind {\n"
         "            Stdin => {}\n            File(ref raw) => raw.cut(),\n        }\n    }\n"
         "    pub fn start(&self) {\n        match self.kind {\n"
         "            Kind::File(mut raw) => raw.cut(),\n            Kind::Stdin => {}\n        }\n    }\n"
         "    pub fn build(&self) { let e = Error::Io(1).build(); e.build(); }\n"
         "}\n"}},
       {"src.walk.Entry.cut -call-> src.walk.Raw.cut", "src.walk.Entry.start -call-> src.walk.Raw.cut",
        "src.walk.Entry.build -call-> src.walk.Error.Io", "src.walk.Entry.build -call-> src.walk.Error.build"},
       {"src.walk.Entry.cut -call-> src.other.Other.cut", "src.walk.Entry.cut -call-> src.walk.Entry.cut",
        "src.walk.Entry.build -call-> src.other.Other.build"}},
      {"options, results, collections and closures hold what the code states; calling a closure gives what its body makes",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod items;\n"},
        {"src/items.rs",
         "use std::io::Read;\n"
         "pub struct Item {}\nimpl Item {\n    pub fn cut(&self) {}\n    pub fn lower(&self) -> u32 { 0 }\n"
         "    pub fn start(&self) {}\n    pub fn build(&self) {}\n}\n"
         "pub trait Visitor {\n    fn empty(&mut self);\n}\n"
         "pub struct Wrap(Item);\nimpl Wrap {\n    fn lower(&self) -> u32 { self.0.lower() }\n}\n"
         "pub struct Bag<'s> {\n    items: Vec<Item>,\n    first: Option<Item>,\n"
         "    visitor: Box<dyn Visitor + 's>,\n    wrap: Wrap,\n}\n"
         "impl<'s> Bag<'s> {\n"
         "    fn pick(&self) -> Option<&Item> { self.items.first() }\n"
         "    fn each(&self) {\n        for item in &self.items {\n            item.cut();\n        }\n"
         "        self.items.iter().map(|i| i.lower());\n    }\n"
         "    fn start(&self) {\n        if let Some(item) = self.pick() {\n            item.start();\n        }\n    }\n"
         "    fn build(&mut self) -> Option<u32> {\n        self.pick()?.build();\n        self.pick().unwrap().lower();\n"
         "        self.wrap.0.cut();\n        self.visitor.empty();\n        None\n    }\n"
         "}\n"
         "fn read_all<R: Read>(mut r: R, name: &str) -> bool { r.read(); name.is_empty() }\n"
         "fn read(x: u32) {}\nfn is_empty() -> bool { true }\n"
         "fn make() -> Item { Item {} }\n"
         "fn called() {\n    let m = |n: u32| { make() };\n    let k = |n: u32| make();\n    m(1).cut();\n"
         "    assert!(k(2).start() == ());\n}\n"}},
       {"src.items.Bag.each -call-> src.items.Item.cut", "src.items.Bag.each -call-> src.items.Item.lower",
        "src.items.Bag.start -call-> src.items.Item.start", "src.items.Bag.build -call-> src.items.Item.build",
        "src.items.Bag.build -call-> src.items.Item.lower", "src.items.Bag.build -call-> src.items.Item.cut",
        "src.items.Bag.build -call-> src.items.Visitor.empty", "src.items.Wrap.lower -call-> src.items.Item.lower",
        "src.items.called -call-> src.items.Item.cut", "src.items.called -call-> src.items.Item.start"},
       {"src.items.Bag.each -call-> src.other.Other.cut", "src.items.Bag.start -call-> src.other.Other.start",
        "src.items.Bag.build -call-> src.other.Other.build", "src.items.Bag.build -call-> src.other.Other.empty",
        "src.items.read_all -call-> src.items.read", "src.items.read_all -call-> src.items.is_empty",
        "src.items.called -call-> src.other.Other.cut", "src.items.called -call-> src.other.Other.start"}},
      {"Self, a field beside a method of its name, a field of a bounded type parameter, crate:: and super:: paths, "
       "each match arm's own binding",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod key;\npub mod entry;\n"},
        {"src/key.rs",
         "pub struct Decor {}\nimpl Decor {\n    pub fn cut(&mut self) {}\n}\n"
         "pub struct Key { decor: Decor }\n"
         "impl Key {\n    pub fn new() -> Self { Self { decor: Decor {} } }\n"
         "    pub fn with(mut self) -> Self { self }\n    pub fn make() -> Self { Self::new() }\n"
         "    pub fn decor(&self) -> &Decor { &self.decor }\n"
         "    pub fn start(&mut self) { self.decor.cut(); }\n"
         "    pub fn build() { Key::new().with().start(); }\n}\n"
         "pub trait Lower {\n    fn lower(&self) -> u32;\n}\n"
         "pub struct Holder<R> where R: Lower { inner: R }\n"
         "impl<R: Lower> Holder<R> {\n    pub fn lower(&self) -> u32 { self.inner.lower() }\n}\n"},
        {"src/entry.rs",
         "pub struct Vacant {}\nimpl Vacant {\n    pub fn empty(&self) {}\n}\n"
         "pub struct Occupied {}\nimpl Occupied {\n    pub fn empty(&self) {}\n}\n"
         "pub enum Entry {\n    Full(Occupied),\n    Free(Vacant),\n}\n"
         "impl Entry {\n    pub fn empty(self) {\n        match self {\n"
         "            Entry::Full(e) => e.empty(),\n            Entry::Free(e) => e.empty(),\n        }\n    }\n"
         "    pub fn build() { crate::key::Key::make(); }\n}\n"
         "mod inner {\n    pub fn lower() -> u32 { super::Occupied::count() }\n}\n"
         "impl Occupied {\n    pub fn count() -> u32 { 0 }\n}\n"}},
       {"src.key.Key.make -call-> src.key.Key.new", "src.key.Key.build -call-> src.key.Key.with",
        "src.key.Key.build -call-> src.key.Key.start", "src.key.Key.start -call-> src.key.Decor.cut",
        "src.entry.Entry.empty -call-> src.entry.Occupied.empty", "src.entry.Entry.empty -call-> src.entry.Vacant.empty",
        "src.entry.Entry.build -call-> src.key.Key.make", "src.entry.inner.lower -call-> src.entry.Occupied.count",
        "src.key.Holder.lower -call-> src.key.Lower.lower"},
       {"src.key.Key.build -call-> src.other.Other.with", "src.key.Key.build -call-> src.other.Other.start",
        "src.key.Key.start -call-> src.other.Other.cut", "src.key.Holder.lower -call-> src.other.Other.lower",
        "src.key.Holder.lower -call-> src.key.Holder.lower"}},
      {"macros by name!, impl blocks of a type declared elsewhere, trait impls beside the type's own methods",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod doc;\npub mod show;\npub mod read;\n"},
        {"src/doc.rs",
         "pub struct Document {}\nimpl Document {\n    pub fn cut(&self) {}\n    pub fn lower(&self) -> u32 { 0 }\n}\n"
         "pub trait Like {\n    fn lower(&self) -> u32;\n}\n"
         "impl Like for Document {\n    fn lower(&self) -> u32 { self.lower() }\n}\n"
         "pub struct Wide {}\npub struct Value {}\n"
         "impl From<u32> for Value {\n    fn from(n: u32) -> Self { Value {} }\n}\n"
         "impl From<bool> for Value {\n    fn from(b: bool) -> Self { Value {} }\n}\n"
         "impl From<&str> for Value {\n    fn from(s: &str) -> Self { Value {} }\n}\n"
         "pub fn build(d: &Document) -> u32 { Value::from(1u32); Wide(1); d.lower() }\n"
         "pub fn start(d: Document) { d.empty(); }\n"},
        {"src/show.rs", "use crate::doc::Document;\n"
                        "impl std::fmt::Display for Document {\n    fn fmt(&self) { self.cut(); }\n}\n"
                        "impl Document {\n    pub fn empty(&self) {}\n}\n"},
        {"src/read.rs", "use crate::doc::Document;\n"
                        "impl Clone for Document {\n    fn clone(&self) -> Self { Document {} }\n}\n"
                        "pub fn empty() {}\n"
                        "mod checks {\n    macro_rules! empty {\n        () => {};\n    }\n}\n"
                        "pub fn read(d: &Document) { d.cut(); empty!(); }\n"}},
       {"src.show.Document.fmt -call-> src.doc.Document.cut", "src.doc.start -call-> src.show.Document.empty",
        "src.read.read -call-> src.doc.Document.cut", "src.read.read -call-> src.read.checks.empty",
        "src.doc.Document.lower:10 -call-> src.doc.Document.lower:4", "src.doc.build -call-> src.doc.Document.lower:4",
        "src.doc.build -call-> src.doc.Value.from:15"},
       {"src.read.read -call-> src.read.empty", "src.read.read -call-> src.other.Other.cut",
        "src.doc.Document.lower:10 -call-> src.doc.Document.lower:10", "src.doc.build -call-> src.doc.Document.lower:10",
        "src.doc.build -call-> src.doc.Value.from:18", "src.doc.build -call-> src.doc.Value.from:21",
        "src.doc.build -call-> src.doc.Wide"}},
      {"the crate's own name from Cargo.toml, use lists and aliases, crate:: types, impl-only bounds, a plain call "
       "beside a macro, a type's own method recursing beside a trait's namesake",
       {namesakes,
        {"Cargo.toml", "[package]\nname = \"my-crate\"\n"},
        {"src/lib.rs", "pub mod other;\nmod item;\nmod table;\nmod value;\nmod doc;\npub mod easy;\n"
                       "pub use crate::item::{table, Item};\npub use crate::doc::Document;\n"},
        {"src/item.rs", "pub struct Item {}\nimpl Item {\n    pub fn cut(&self) {}\n}\npub fn table() -> Item { Item {} }\n"},
        {"src/table.rs", "pub struct Table {}\nimpl Table {\n    pub fn start(&self) {}\n}\n"},
        {"src/value.rs", "pub struct Value {}\nimpl Value {\n    pub fn empty(&self) {}\n}\n"},
        {"src/easy/mod.rs", "pub mod value;\npub fn from_str() {}\n"},
        {"src/easy/value.rs", "pub struct Value {}\nimpl Value {\n    pub fn empty(&self) {}\n}\n"},
        {"src/doc.rs",
         "pub struct Document { root: crate::table::Table, item: crate::Item }\n"
         "impl Document {\n    pub fn cut(&self) { self.item.cut(); }\n"
         "    pub fn start(&self, other: &Document) { self.root.start(); other.start(self); }\n}\n"
         "pub trait Starts {\n    fn start(&self, other: &Document);\n}\n"
         "impl Starts for Document {\n    fn start(&self, other: &Document) { self.start(other); }\n}\n"
         "pub trait Input {\n    fn lower(&self) -> u32;\n}\n"
         "pub struct Fsm<I> { input: I }\n"
         "impl<I: Input> Fsm<I> {\n    pub fn lower(&self) -> u32 { self.input.lower() }\n}\n"},
        {"tests/macros.rs", "macro_rules! table {\n    () => {};\n}\n"},
        {"tests/a.rs", "use my_crate::{table, Document};\nuse my_crate::easy::{value::Value, from_str};\n"
                       "use my_crate::easy as toml;\n"
                       "fn a(v: Value) { table().cut(); v.empty(); }\n"
                       "fn b() { my_crate::easy::from_str(); }\nfn c() { toml::from_str(); }\n"}},
       {"tests.a.a -call-> src.item.table", "tests.a.a -call-> src.item.Item.cut",
        "tests.a.a -call-> src.easy.value.Value.empty", "src.doc.Document.start:4 -call-> src.table.Table.start:3",
        "src.doc.Document.start:4 -call-> src.doc.Document.start:4",
        "src.doc.Document.start:10 -call-> src.doc.Document.start:4",
        "tests.a.b -call-> src.easy.mod.from_str", "tests.a.c -call-> src.easy.mod.from_str",
        "src.doc.Document.cut -call-> src.item.Item.cut", "src.doc.Fsm.lower -call-> src.doc.Input.lower"},
       {"tests.a.a -call-> tests.macros.table", "tests.a.a -call-> src.value.Value.empty",
        "tests.a.a -call-> src.other.Other.start", "tests.a.a -call-> src.other.Other.cut",
        "src.doc.Document.cut -call-> src.other.Other.cut", "src.doc.Fsm.lower -call-> src.other.Other.lower",
        "src.doc.Document.start:4 -call-> src.doc.Document.start:10"}},
      {"an impl block extends the type its file imports; Deref targets, cells and aliases; another package's "
       "module; a type's own method before its trait impl's; parse::<T>(); a field of a generic type's path",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod value;\npub mod easy;\npub mod encode;\npub mod doc;\npub mod ser;\n"
                       "pub use value::Value;\n"},
        {"src/value.rs", "pub struct Formatted {}\nimpl Formatted {\n    pub fn cut(&self) {}\n    pub fn custom() {}\n}\n"
                         "impl serde::de::Error for Formatted {\n    fn custom() { Formatted::custom(); }\n}\n"
                         "pub enum Value {\n    String(Formatted),\n}\nimpl Value {\n    pub fn build() {}\n}\n"
                         "pub fn custom_call() { Formatted::custom(); }\n"},
        {"src/easy/mod.rs", "pub mod value;\n"},
        {"src/easy/value.rs", "pub enum Value {\n    String(String),\n}\nimpl Value {\n    pub fn build() {}\n}\n"},
        {"src/encode.rs", "use crate::{Value};\npub trait Encode {\n    fn encode(&self);\n}\n"
                          "impl Encode for Value {\n    fn encode(&self) {\n"
                          "        match self {\n            Value::String(f) => f.cut(),\n        }\n"
                          "        Value::build();\n    }\n}\n"},
        {"src/doc.rs", "use std::cell::RefCell;\npub struct Table {}\nimpl Table {\n    pub fn start(&self) {}\n}\n"
                       "pub struct Document { root: Table }\nimpl Document {\n    pub fn cut(&self) {}\n}\n"
                       "impl std::ops::Deref for Document {\n    type Target = Table;\n"
                       "    fn deref(&self) -> &Self::Target { &self.root }\n}\n"
                       "pub fn through(doc: &Document) { doc.start(); }\n"
                       "pub fn cell(p: &RefCell<Document>) { p.borrow_mut().deref_mut().start(); }\n"
                       "pub fn parsed(s: &str) { let doc = s.parse::<Document>().unwrap(); doc.cut(); }\n"
                       "pub struct Gen<T> { t: T }\nimpl<T> Gen<T> {\n    pub fn start(&self) {}\n}\n"},
        {"src/ser.rs", "use serde::ser;\npub struct Serializer {}\nimpl Serializer {\n    pub fn build(&self) {}\n}\n"
                       "pub fn outside<S: ser::Serializer>(s: S) { s.build(); }\n"
                       "pub struct Holder(crate::doc::Gen<u8>);\nimpl Holder {\n    pub fn go(&self) { self.0.start(); }\n}\n"}},
       {"src.encode.Value.encode -call-> src.value.Formatted.cut", "src.encode.Value.encode -call-> src.value.Value.build",
        "src.doc.through -call-> src.doc.Table.start", "src.doc.cell -call-> src.doc.Table.start",
        "src.doc.parsed -call-> src.doc.Document.cut", "src.value.custom_call -call-> src.value.Formatted.custom:4",
        "src.ser.Holder.go -call-> src.doc.Gen.start",
        "src.value.Formatted.custom:7 -call-> src.value.Formatted.custom:4"},
       {"src.encode.Value.encode -call-> src.easy.value.Value.build", "src.encode.Value.encode -call-> src.other.Other.cut",
        "src.doc.through -call-> src.other.Other.start", "src.doc.parsed -call-> src.other.Other.cut",
        "src.ser.outside -call-> src.ser.Serializer.build", "src.value.custom_call -call-> src.value.Formatted.custom:7"}},
      {"a macro the file declares is read expanded where it is called: its body's calls on the caller's values, "
       "the value it makes, its own locals apart from the caller's, repetitions; a shadowing let from where it "
       "ends; mem::take; a path from the crates' root",
       {namesakes,
        {"Cargo.toml", "[package]\nname = \"shop\"\n"},
        {"src/lib.rs", "pub mod other;\npub mod item;\npub mod uses;\n"},
        {"src/item.rs", "pub struct Value {}\nimpl Value {\n    pub fn cut(&self) {}\n    pub fn start(&self) {}\n}\n"
                        "pub struct Item {}\nimpl Item {\n    pub fn as_value(&self) -> Option<&Value> { None }\n"
                        "    pub fn empty(&self) {}\n}\n"},
        {"src/uses.rs", "use crate::item::{Item, Value};\n"
                        "macro_rules! as_value {\n    ($e:ident) => {{\n        $e.empty();\n"
                        "        let a = $e.as_value().unwrap();\n        a.cut();\n        a\n    }};\n}\n"
                        "macro_rules! cut_all {\n    ($($v:ident),*) => { $($v.cut();)* };\n}\n"
                        "pub fn expanded(a: &Item) {\n    let a = as_value!(a);\n    a.start();\n}\n"
                        "pub fn each(p: &Value, q: &Value) {\n    cut_all!(p, q);\n}\n"
                        "pub fn shadowed(x: &Item) {\n    let v = x;\n    v.empty();\n"
                        "    let v = v.as_value().unwrap();\n    v.start();\n}\n"
                        "pub fn taken(x: &mut Item) {\n    let y = std::mem::take(x);\n    y.empty();\n"
                        "    ::shop::item::Item::empty(&y);\n}\n"}},
       {"src.uses.expanded -call-> src.item.Item.empty", "src.uses.expanded -call-> src.item.Item.as_value",
        "src.uses.expanded -call-> src.item.Value.cut", "src.uses.expanded -call-> src.item.Value.start",
        "src.uses.expanded -call-> src.uses.as_value", "src.uses.each -call-> src.item.Value.cut",
        "src.uses.shadowed -call-> src.item.Item.empty", "src.uses.shadowed -call-> src.item.Value.start",
        "src.uses.taken -call-> src.item.Item.empty"},
       {"src.uses.expanded -call-> src.other.Other.cut", "src.uses.expanded -call-> src.other.Other.start",
        "src.uses.shadowed -call-> src.other.Other.start", "src.uses.each -call-> src.other.Other.cut",
        "src.uses.shadowed -call-> src.other.Other.empty", "src.uses.taken -call-> src.other.Other.empty"}},
      {"tuple patterns take the fields of the tuple a function returns, a collection of tuples, a map or an "
       "alias of one gives, a map's get() and values(); a loop over an iterator the tree declares takes what its "
       "next() gives; a tuple struct's field of a parameter an impl bounds has the trait's methods; into() of a "
       "parameter bounded by Into<T> makes a T; unwrap_or() gives what the option holds",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod table;\n"},
        {"src/table.rs", "use std::collections::HashMap;\npub struct Key {}\nimpl Key {\n    pub fn cut(&self) {}\n}\n"
                         "pub struct Value {}\nimpl Value {\n    pub fn start(&self) {}\n}\n"
                         "pub struct Near {}\nimpl Near {\n    pub fn cut(&self) {}\n    pub fn start(&self) {}\n}\n"
                         "pub type Entries = HashMap<String, Value>;\n"
                         "pub struct Table { map: HashMap<String, Value>, entries: Entries }\nimpl Table {\n"
                         "    pub fn pairs(&self) -> Vec<(Vec<&Key>, &Value)> { vec![] }\n"
                         "    pub fn split(&self) -> (Key, Option<Value>) { (Key {}, None) }\n"
                         "    pub fn keys(&self) -> Keys { Keys {} }\n"
                         "    pub fn pairs_values(&self) {\n        let children = self.pairs();\n"
                         "        for (_, value) in children {\n            value.start();\n        }\n    }\n"
                         "    pub fn paths_keys(&self) {\n        for (path, _) in self.pairs() {\n"
                         "            for key in path {\n                key.cut();\n            }\n        }\n    }\n"
                         "    pub fn split_key(&self) {\n        let (key, _) = self.split();\n"
                         "        key.cut();\n    }\n"
                         "    pub fn split_value(&self) {\n        let (_, value) = self.split();\n"
                         "        value.unwrap().start();\n    }\n"
                         "    pub fn map_values(&self) {\n"
                         "        self.map.iter().filter(|&(_, ref v)| v.start());\n    }\n"
                         "    pub fn alias_values(&self) {\n        for (_, v) in self.entries.iter() {\n"
                         "            v.start();\n        }\n    }\n"
                         "    pub fn map_get(&self) {\n        self.entries.get(\"k\").map(|v| v.start());\n    }\n"
                         "    pub fn map_iterators(&self) {\n        self.map.values().for_each(|v| v.start());\n"
                         "    }\n"
                         "    pub fn own_iterator(&self) {\n        for k in self.keys() {\n"
                         "            k.cut();\n        }\n"
                         "    }\n}\n"
                         "pub struct Keys {}\nimpl Iterator for Keys {\n    type Item = Key;\n"
                         "    fn next(&mut self) -> Option<Key> { None }\n}\n"
                         "pub fn into_value<V: Into<Value>>(v: V) {\n    let value = v.into();\n    value.start();\n}\n"
                         "pub fn fallback(t: &Table) {\n    t.map.get(\"k\").unwrap_or(&Value {}).start();\n}\n"
                         "pub trait Lower {\n    fn cut(&self);\n}\npub struct Wrap<'a, R: ?Sized>(&'a mut R);\n"
                         "impl<'a, R: Lower + ?Sized> Wrap<'a, R> {\n    fn go(&self) { self.0.cut(); }\n}\n"}},
       {"src.table.Table.pairs_values -call-> src.table.Value.start",
        "src.table.Table.paths_keys -call-> src.table.Key.cut", "src.table.Table.split_key -call-> src.table.Key.cut",
        "src.table.Table.split_value -call-> src.table.Value.start",
        "src.table.Table.map_values -call-> src.table.Value.start",
        "src.table.Table.alias_values -call-> src.table.Value.start",
        "src.table.Table.map_get -call-> src.table.Value.start",
        "src.table.Table.map_iterators -call-> src.table.Value.start",
        "src.table.Table.own_iterator -call-> src.table.Key.cut", "src.table.Wrap.go -call-> src.table.Lower.cut",
        "src.table.into_value -call-> src.table.Value.start", "src.table.fallback -call-> src.table.Value.start"},
       {"src.table.Table.pairs_values -call-> src.table.Near.start",
        "src.table.Table.paths_keys -call-> src.table.Near.cut",
        "src.table.Table.split_key -call-> src.table.Near.cut",
        "src.table.Table.split_value -call-> src.table.Near.start",
        "src.table.Table.map_values -call-> src.table.Near.start",
        "src.table.Table.alias_values -call-> src.table.Near.start",
        "src.table.Table.map_get -call-> src.table.Near.start",
        "src.table.Table.map_iterators -call-> src.table.Near.start",
        "src.table.Table.own_iterator -call-> src.table.Near.cut", "src.table.Wrap.go -call-> src.table.Key.cut",
        "src.table.into_value -call-> src.table.Near.start", "src.table.fallback -call-> src.table.Near.start"}},
      {"a closure over a call chain takes the element of what the chain returns, in code and in a macro's tokens, "
       "and map() holds what the closure gives; a borrowed field is the field's value; a dereferenced local is the "
       "local, a dereferenced self in an impl for &T is the trait bounding T; a match gives what its arms give; a "
       "local typed through library methods the index cannot follow is guessed as an untyped one",
       {namesakes,
        {"src/lib.rs", "pub mod exec;\npub mod guess;\npub mod other;\n"},
        {"src/exec.rs", "pub struct Regex {}\nimpl Regex {\n    pub fn start(&self) {}\n}\n"
                        "pub struct Exec {}\nimpl Exec {\n    pub fn into_regex(self) -> Regex { Regex {} }\n}\n"
                        "pub struct Near {}\nimpl Near {\n    pub fn into_regex(self) -> Regex { Regex {} }\n"
                        "    pub fn start(&self) {}\n    pub fn cut(&self) {}\n    pub fn at(&self) {}\n}\n"
                        "pub struct Builder {}\nimpl Builder {\n    pub fn new() -> Self { Builder {} }\n"
                        "    pub fn nfa(self) -> Self { self }\n"
                        "    pub fn build(self) -> Result<Exec, String> { Ok(Exec {}) }\n}\n"
                        "pub struct Searcher {}\nimpl Searcher {\n    pub fn cut(&self) {}\n}\n"
                        "pub struct Program { prefixes: Searcher }\npub struct ReadOnly { nfa: Program }\n"
                        "pub struct Machine { ro: ReadOnly }\nimpl Machine {\n"
                        "    pub fn borrowed(&self) {\n        let lits = &self.ro.nfa.prefixes;\n        lits.cut();\n"
                        "    }\n}\n"
                        "pub fn chained() {\n"
                        "    let re = Builder::new().nfa().build().map(|e| e.into_regex()).unwrap();\n"
                        "    re.start();\n}\n"
                        "pub fn in_tokens() {\n    let all = vec![Builder::new().build().map(|exec| exec.into_regex())];\n}\n"
                        "pub fn deref(s: &Searcher) {\n    (*s).cut();\n}\n"
                        "pub enum Found {\n    Regex(Regex),\n    Nothing,\n}\n"
                        "pub fn matched(f: Found) {\n"
                        "    let re = match f {\n        Found::Nothing => unreachable!(),\n        Found::Regex(re) => re,\n"
                        "    };\n    re.start();\n}\n"
                        "pub trait Input {\n    fn at(&self);\n}\n"
                        "impl<'a, T: Input> Input for &'a T {\n    fn at(&self) {\n        (**self).at()\n    }\n}\n"},
        {"src/guess.rs", "pub trait Shrink {\n    fn shrink(&self);\n}\n"
                         "impl Shrink for String {\n    fn shrink(&self) {}\n}\n"
                         "pub fn trimmed() {\n    let t = String::from(\"a\").trim_end().to_owned();\n    t.shrink();\n}\n"}},
       {"src.exec.chained -call-> src.exec.Exec.into_regex", "src.exec.chained -call-> src.exec.Regex.start",
        "src.exec.in_tokens -call-> src.exec.Exec.into_regex", "src.exec.Machine.borrowed -call-> src.exec.Searcher.cut",
        "src.exec.deref -call-> src.exec.Searcher.cut", "src.exec.&'a T.at -call-> src.exec.Input.at",
        "src.exec.matched -call-> src.exec.Regex.start", "src.guess.trimmed -call-> src.guess.String.shrink"},
       {"src.exec.chained -call-> src.exec.Near.into_regex", "src.exec.chained -call-> src.exec.Near.start",
        "src.exec.in_tokens -call-> src.exec.Near.into_regex", "src.exec.Machine.borrowed -call-> src.exec.Near.cut",
        "src.exec.deref -call-> src.exec.Near.cut", "src.exec.&'a T.at -call-> src.exec.Near.at",
        "src.exec.matched -call-> src.exec.Near.start",
        "src.exec.&'a T.at -call-> src.exec.&'a T.at"}},
      {"trait impls of one name are told apart by the arguments' types (a literal, a declared parameter, a "
       "reference to one; none where the type is unknown) and count (Display::fmt beside an inherent fmt()); an "
       "index expression gives a Vec's or slice's element, a map's value, what the type's Index impl returns; self "
       "in an impl for a reference to a type has the type's methods",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod conv;\n"},
        {"src/conv.rs",
         "use std::collections::HashMap;\nuse std::fmt;\nuse std::ops;\npub struct Name(String);\n"
         "impl From<&str> for Name {\n    fn from(s: &str) -> Self { Name(s.to_owned()) }\n}\n"
         "impl From<String> for Name {\n    fn from(s: String) -> Self { Name(s) }\n}\n"
         "impl From<&String> for Name {\n    fn from(s: &String) -> Self { Name(s.clone()) }\n}\n"
         "impl From<i64> for Name {\n    fn from(i: i64) -> Self { Name(i.to_string()) }\n}\n"
         "pub fn literal() -> Name { Name::from(\"a\") }\npub fn owned(s: String) -> Name { Name::from(s) }\n"
         "pub fn borrowed(s: &String) -> Name { Name::from(s) }\npub fn number() -> Name { Name::from(42) }\n"
         "pub fn unknown(s: String) -> Name { let t = s; Name::from(&t) }\npub struct Key {}\nimpl Key {\n"
         "    pub fn cut(&self) {}\n}\npub struct Table { keys: Vec<Key>, named: HashMap<String, Key> }\n"
         "impl ops::Index<&str> for Table {\n    type Output = Key;\n"
         "    fn index(&self, _: &str) -> &Key { &self.keys[0] }\n}\nimpl Table {\n"
         "    pub fn fmt(&mut self) {}\n    pub fn first(&self) { self.keys[0].cut(); }\n"
         "    pub fn by_name(&self) { self.named[\"a\"].cut(); }\n"
         "    pub fn show(&self, f: &mut fmt::Formatter) -> fmt::Result { self.fmt(f) }\n"
         "    pub fn reset(&mut self) { self.fmt(); }\n}\nimpl fmt::Display for Table {\n"
         "    fn fmt(&self, _: &mut fmt::Formatter<'_>) -> fmt::Result { Ok(()) }\n}\n"
         "pub fn lookup(t: &Table) { t[\"a\"].cut(); }\npub fn slice(keys: &[Key]) { keys[1].cut(); }\n"
         "pub struct Near {}\nimpl Near {\n    pub fn cut(&self) {}\n    pub fn first(&self) {}\n}\n"
         "pub fn in_macro(t: &Table) { assert!(t[\"a\"].cut() == ()); }\n"
         "impl<'a> IntoIterator for &'a Table {\n    type Item = &'a Key;\n"
         "    type IntoIter = std::slice::Iter<'a, Key>;\n"
         "    fn into_iter(self) -> Self::IntoIter { self.first(); self.keys.iter() }\n}\n"}},
       {"src.conv.literal -call-> src.conv.Name.from:6", "src.conv.owned -call-> src.conv.Name.from:9",
        "src.conv.borrowed -call-> src.conv.Name.from:12", "src.conv.number -call-> src.conv.Name.from:15",
        "src.conv.Table.first -call-> src.conv.Key.cut", "src.conv.Table.by_name -call-> src.conv.Key.cut",
        "src.conv.lookup -call-> src.conv.Key.cut", "src.conv.slice -call-> src.conv.Key.cut",
        "src.conv.in_macro -call-> src.conv.Key.cut", "src.conv.Table.show -call-> src.conv.Table.fmt:39",
        "src.conv.Table.reset -call-> src.conv.Table.fmt:32", "src.conv.&'a Table.into_iter -call-> src.conv.Table.first"},
       {"src.conv.literal -call-> src.conv.Name.from:9", "src.conv.literal -call-> src.conv.Name.from:12",
        "src.conv.owned -call-> src.conv.Name.from:12", "src.conv.borrowed -call-> src.conv.Name.from:9",
        "src.conv.number -call-> src.conv.Name.from:6", "src.conv.unknown -call-> src.conv.Name.from",
        "src.conv.Table.first -call-> src.conv.Near.cut", "src.conv.Table.by_name -call-> src.conv.Near.cut",
        "src.conv.lookup -call-> src.conv.Near.cut", "src.conv.slice -call-> src.conv.Near.cut",
        "src.conv.in_macro -call-> src.conv.Near.cut", "src.conv.Table.show -call-> src.conv.Table.fmt:32",
        "src.conv.Table.reset -call-> src.conv.Table.fmt:39", "src.conv.&'a Table.into_iter -call-> src.conv.Near.first"}},
      {"macros a crate root declares before its module files, and those of a file it includes, are read "
       "expanded in those files; of two roots that include one module, the shorter definition of a macro is "
       "read there; a module declared before the macro does not see it; a call of such a macro links each "
       "definition the file sees (every crate's build runs its own), not a namesake it cannot see",
       {namesakes,
        {"Cargo.toml", "[package]\nname = \"shop\"\n"},
        {"src/lib.rs", "pub mod other;\npub mod re;\npub mod bytes;\n"},
        {"src/re.rs", "pub struct Regex {}\nimpl Regex {\n    pub fn new(s: &str) -> Regex { Regex {} }\n"
                      "    pub fn start(&self) {}\n}\n"},
        {"src/bytes.rs", "pub struct Regex {}\nimpl Regex {\n    pub fn new(s: &str) -> Regex { Regex {} }\n"
                         "    pub fn cut(&self) {}\n}\n"},
        {"tests/test_a.rs", "mod early;\nmacro_rules! regex {\n    ($re:expr) => { shop::bytes::Regex::new($re) };\n}\n"
                            "include!(\"macros.rs\");\nmod api;\n"},
        {"tests/test_b.rs", "macro_rules! regex {\n    ($re:expr) => { shop::re::Regex::new($re) };\n}\n"
                            "mod api;\n"},
        {"tests/test_c.rs", "macro_rules! regex {\n    ($re:expr) => { shop::re::Regex::new($re) };\n}\n"},
        {"tests/macros.rs", "macro_rules! started {\n    ($re:expr) => {{\n        let r = regex!($re);\n"
                            "        r.start();\n        r\n    }};\n}\n"},
        {"tests/api.rs", "fn made() {\n    let r = regex!(\"a\");\n    r.start();\n}\n"
                         "fn through() {\n    let r = started!(\"a\");\n    r.start();\n}\n"},
        {"tests/early.rs", "fn before() {\n    let r = regex!(\"a\");\n    r.start();\n}\n"}},
       {"tests.api.made -call-> src.re.Regex.new", "tests.api.made -call-> src.re.Regex.start",
        "tests.api.through -call-> src.re.Regex.new", "tests.api.through -call-> src.re.Regex.start",
        "tests.api.made -call-> tests.test_a.regex", "tests.api.made -call-> tests.test_b.regex",
        "tests.api.through -call-> tests.macros.started"},
       {"tests.api.made -call-> src.bytes.Regex.new", "tests.api.made -call-> src.other.Other.start",
        "tests.api.through -call-> src.other.Other.start", "tests.early.before -call-> src.re.Regex.start",
        "tests.early.before -call-> src.other.Other.start", "tests.api.made -call-> tests.test_c.regex",
        "tests.early.before -call-> tests.test_a.regex"}},
      {"a macro the file declares, called at item level, makes the items it expands to (a module with its "
       "imports, a type and its methods, once per call; a test function per call): they are symbols, each the "
       "caller of its own calls, a made function's return type its own, and calls of them link, through a star "
       "import of the made module too; the macro's body is no caller",
       {namesakes,
        {"Cargo.toml", "[package]\nname = \"shop\"\n"},
        {"src/lib.rs", "pub mod other;\npub mod re;\npub mod bytes;\npub mod builder;\npub mod uses;\n"
                       "pub use crate::builder::unicode::*;\n"},
        {"src/re.rs", "pub struct Regex {}\nimpl Regex {\n    pub fn new(s: &str) -> Regex { Regex {} }\n"
                      "    pub fn start(&self) {}\n}\n"},
        {"src/bytes.rs", "pub struct Regex {}\nimpl Regex {\n    pub fn new(s: &str) -> Regex { Regex {} }\n"
                         "    pub fn cut(&self) {}\n}\n"},
        {"src/builder.rs", "macro_rules! define_builder {\n    ($name:ident, $re:ident) => {\n"
                           "        pub mod $name {\n            use crate::$re::Regex;\n"
                           "            pub struct Builder(String);\n            impl Builder {\n"
                           "                pub fn new(p: &str) -> Builder { Builder(p.to_owned()) }\n"
                           "                pub fn build(&self) -> Regex { Regex::new(&self.0) }\n"
                           "            }\n        }\n    };\n}\n"
                           "define_builder!(unicode, re);\ndefine_builder! {\n    bytes,\n    bytes\n}\n"},
        {"src/uses.rs", "use crate::builder::unicode::Builder;\n"
                        "pub fn made() {\n    let r = Builder::new(\"a\").build();\n    r.start();\n}\n"
                        "pub fn rooted() {\n    use crate::Builder;\n    Builder::new(\"b\");\n}\n"},
        {"tests/api.rs", "macro_rules! mat {\n    ($name:ident, $re:expr) => {\n        #[test]\n"
                         "        fn $name() {\n            let r = shop::re::Regex::new($re);\n"
                         "            r.start();\n        }\n    };\n}\n"
                         "mat!(first, \"a\");\nmat!(second, \"b\");\n"}},
       {"src.builder.unicode.Builder.build -call-> src.re.Regex.new",
        "src.builder.bytes.Builder.build -call-> src.bytes.Regex.new", "src.uses.made -call-> src.builder.unicode.Builder.new",
        "src.uses.made -call-> src.builder.unicode.Builder.build", "src.uses.made -call-> src.re.Regex.start",
        "src.uses.rooted -call-> src.builder.unicode.Builder.new",
        "tests.api.first -call-> src.re.Regex.new", "tests.api.second -call-> src.re.Regex.start"},
       {"src.builder.unicode.Builder.build -call-> src.bytes.Regex.new",
        "src.uses.made -call-> src.builder.bytes.Builder.build", "src.uses.made -call-> src.other.Other.start",
        "tests.api.first -call-> src.other.Other.start", "src.builder.define_builder -call-> src.re.Regex.new",
        "src.builder.unicode.Builder.new -call-> src.re.Regex.new", "src.builder.bytes.Builder.build -call-> src.re.Regex.new",
        "src.uses.rooted -call-> src.builder.bytes.Builder.new"}},
      {"what the code states reaches tuple fields apart (a match on a tuple whose arms give tuples, a parameter's "
       "collection of tuples, enumerate()), a parse::<T>() unwrapped later, the From impl x.into() runs where a let "
       "or a return states the type and the argument tells which; a collection's iter() returning an alias of "
       "dyn Iterator<Item = T>; self in an impl for a reference to one of two types of a name, the one the file "
       "declares or imports",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod stated;\npub mod re_a;\npub mod re_b;\npub mod pattern;\n"},
        {"src/re_a.rs", "pub struct Regex {}\nimpl Regex {\n    pub fn find_iter(&self) {}\n}\n"
                        "pub trait Walk {\n    fn walk(self);\n}\n"
                        "impl<'r> Walk for &'r Regex {\n    fn walk(self) { self.find_iter(); }\n}\n"},
        {"src/re_b.rs", "pub struct Regex {}\nimpl Regex {\n    pub fn find_iter(&self) {}\n}\n"},
        {"src/pattern.rs", "use crate::re_b::Regex;\npub trait Pattern {\n    fn searcher(self);\n}\n"
                           "impl<'r> Pattern for &'r Regex {\n    fn searcher(self) { self.find_iter(); }\n}\n"},
        {"src/stated.rs",
         "pub struct Style {}\nimpl Style {\n    pub fn start(&self) {}\n}\npub struct Key {}\nimpl Key {\n"
         "    pub fn cut(&self) {}\n}\npub struct Pair {}\nimpl Pair {\n    pub fn lower(&self) -> u32 { 0 }\n"
         "}\nfn infer() -> (Style, bool) { (Style {}, true) }\n"
         "pub fn matched(style: Option<Style>, literal: Option<bool>) {\n"
         "    let (style, literal) = match (style, literal) {\n"
         "        (Some(style), Some(literal)) => (style, literal),\n"
         "        (_, Some(literal)) => (infer().0, literal),\n        (_, _) => infer(),\n    };\n"
         "    style.start();\n}\npub fn looped(v: Vec<(Vec<Key>, Pair)>) {\n    for (path, kv) in v {\n"
         "        kv.lower();\n    }\n}\npub fn counted(keys: &[Key]) {\n"
         "    for (i, key) in keys.iter().enumerate() {\n        key.cut();\n    }\n}\n"
         "pub struct Name(String);\nimpl From<&str> for Name {\n"
         "    fn from(s: &str) -> Self { Name(s.to_owned()) }\n}\nimpl From<u32> for Name {\n"
         "    fn from(n: u32) -> Self { Name(n.to_string()) }\n}\nimpl From<char> for Name {\n"
         "    fn from(c: char) -> Self { Name(c.to_string()) }\n}\n"
         "pub fn declared(s: &str) { let n: Name = s.into(); }\npub fn returned(n: u32) -> Name { n.into() }\n"
         "pub fn unknown(c: Option<char>) -> Name { c.map(|c| c).into() }\npub struct Doc {}\nimpl Doc {\n"
         "    pub fn cut(&self) {}\n    pub fn lower(&self) -> u32 { 1 }\n}\n"
         "pub fn parsed(s: &str) { let d = s.parse::<Doc>(); let d = d.unwrap(); d.cut(); }\n"
         "pub type Items<'a> = Box<dyn Iterator<Item = &'a Key> + 'a>;\npub struct Keys { keys: Vec<Key> }\n"
         "impl Keys {\n    pub fn iter(&self) -> Items<'_> { Box::new(self.keys.iter()) }\n}\n"
         "pub fn walked(k: &Keys) { for key in k.iter() { key.cut(); } }\n"}},
       {"src.stated.matched -call-> src.stated.Style.start", "src.stated.looped -call-> src.stated.Pair.lower",
        "src.stated.counted -call-> src.stated.Key.cut", "src.stated.declared -call-> src.stated.Name.from:34",
        "src.stated.returned -call-> src.stated.Name.from:37", "src.stated.parsed -call-> src.stated.Doc.cut",
        "src.stated.walked -call-> src.stated.Key.cut", "src.pattern.&'r Regex.searcher -call-> src.re_b.Regex.find_iter",
        "src.re_a.&'r Regex.walk -call-> src.re_a.Regex.find_iter"},
       {"src.stated.matched -call-> src.other.Other.start", "src.stated.looped -call-> src.other.Other.lower",
        "src.stated.looped -call-> src.stated.Doc.lower",
        "src.stated.counted -call-> src.stated.Doc.cut", "src.stated.declared -call-> src.stated.Name.from:37",
        "src.stated.declared -call-> src.stated.Name.from:40", "src.stated.returned -call-> src.stated.Name.from:34",
        "src.stated.unknown -call-> src.stated.Name.from", "src.stated.parsed -call-> src.stated.Key.cut",
        "src.stated.walked -call-> src.stated.Doc.cut", "src.pattern.&'r Regex.searcher -call-> src.re_a.Regex.find_iter",
        "src.re_a.&'r Regex.walk -call-> src.re_b.Regex.find_iter"}},
      {"more of what the code states: an if's value, the match arm naming its type over one derived through a "
       "library trait, self.iter()'s elements in a trait's default method, a String's slice, a clone of a declared "
       "type, the From impl of an option's map, what ok_or(..)? and and_then give, a local's enumerate(), a library trait's "
       "method called through its path on a value of the tree, a variant called bare, and in a macro's tokens a closure's typed parameter "
       "and a let",
       {namesakes,
        {"src/lib.rs", "pub mod other;\npub mod more;\n"},
        {"src/more.rs",
         "use std::sync::Arc;\npub struct Decor {}\nimpl Decor {\n    pub fn cut(&self) {}\n}\n"
         "pub struct Key { pub decor: Decor }\npub struct Pair { pub key: Key }\n"
         "pub fn chosen(c: bool, mut path: Vec<Key>, mut kv: Pair) {\n"
         "    let first = if c { &mut kv.key } else { &mut path[0] };\n    first.decor.cut();\n}\n"
         "pub enum Item { None, Value(u32) }\nimpl Item {\n    pub fn empty(&self) -> bool { true }\n}\n"
         "pub fn matched<T: serde::Serialize>(value: &T) {\n    let item = match value.serialize(Sink {}) {\n"
         "        Ok(item) => item,\n        Err(_) => crate::more::Item::None,\n    };\n    item.empty();\n}\n"
         "pub type Iter<'a> = Box<dyn Iterator<Item = (&'a str, &'a Item)> + 'a>;\npub trait TableLike {\n"
         "    fn iter(&self) -> Iter<'_>;\n"
         "    fn len(&self) -> usize { self.iter().filter(|&(_, v)| v.empty()).count() }\n}\n"
         "pub trait Index {\n    fn build(&self);\n    fn index(&self);\n}\n"
         "impl Index for str {\n    fn build(&self) {}\n    fn index(&self) {}\n}\n"
         "impl Index for String {\n    fn build(&self) {}\n    fn index(&self) { self[..].build() }\n}\n"
         "pub struct Pool {}\nimpl Pool {\n    pub fn lower(&self) -> u32 { 0 }\n}\n"
         "pub fn shared(pool: Arc<Pool>) { let again = pool.clone(); again.lower(); }\n"
         "pub struct Char(u32);\nimpl From<char> for Char {\n    fn from(c: char) -> Char { Char(c as u32) }\n}\n"
         "impl From<Option<char>> for Char {\n    fn from(c: Option<char>) -> Char { Char(0) }\n}\n"
         "fn decode(b: &[u8]) -> Option<(char, usize)> { None }\n"
         "pub fn last(b: &[u8]) -> Char { decode(b).map(|(c, _)| c).into() }\n"
         "pub struct Caps {}\nimpl Caps {\n    pub fn start(&self) {}\n"
         "    pub fn found(&self) -> Option<Caps> { None }\n}\n"
         "pub fn typed_closure() {\n    check!(|c: &Caps| { c.start() });\n}\n"
         "pub fn let_in_tokens(w: &Caps) {\n    assert_eq!(1, { let m = w.found().unwrap(); m.start() });\n}\n"
         "pub struct Near {}\nimpl Near {\n    pub fn cut(&self) {}\n    pub fn start(&self) {}\n"
         "    pub fn lower(&self) -> u32 { 0 }\n    pub fn build(&self) {}\n"
         "    pub fn empty(&self) -> bool { false }\n}\n"
         "pub struct Slot {}\nimpl Slot {\n    pub fn held(&self) -> Option<&Item> { None }\n}\n"
         "pub fn adapted(s: &Slot) -> Result<(), ()> { let i = s.held().ok_or(())?; i.empty(); Ok(()) }\n"
         "pub fn chained(s: Option<&Slot>) { let i = s.and_then(|x| x.held()); i.unwrap().empty(); }\n"
         "pub fn counted_later(keys: &[Key]) {\n"
         "    let it = keys.iter().enumerate();\n    for (n, k) in it { k.decor.cut(); }\n}\n"
         "pub struct Tree {}\nimpl std::fmt::Display for Tree {\n"
         "    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result { Ok(()) }\n}\n"
         "impl std::fmt::Debug for Tree {\n    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {\n"
         "        std::fmt::Display::fmt(self, f)\n    }\n}\n"
         "pub enum Val { Tab(u32), Nil }\nimpl Val {\n    pub fn cut(&self) {}\n}\n"},
        {"Cargo.toml", "[package]\nname = \"shop\"\n"},
        {"tests/variant.rs", "use shop::more::Val::{Nil, Tab};\nfn variant() {\n    let v = Tab(1);\n    v.cut();\n}\n"}},
       {"tests.variant.variant -call-> src.more.Val.cut", "src.more.adapted -call-> src.more.Item.empty", "src.more.Tree.fmt:88 -call-> src.more.Tree.fmt:85", "src.more.chained -call-> src.more.Item.empty",
        "src.more.counted_later -call-> src.more.Decor.cut", "src.more.chosen -call-> src.more.Decor.cut", "src.more.matched -call-> src.more.Item.empty",
        "src.more.TableLike.len -call-> src.more.Item.empty", "src.more.String.index -call-> src.more.str.build",
        "src.more.shared -call-> src.more.Pool.lower", "src.more.last -call-> src.more.Char.from:50",
        "src.more.typed_closure -call-> src.more.Caps.start", "src.more.let_in_tokens -call-> src.more.Caps.start"},
       {"src.more.chosen -call-> src.more.Near.cut", "src.more.matched -call-> src.more.Near.empty",
        "src.more.TableLike.len -call-> src.more.Near.empty", "src.more.String.index -call-> src.more.String.build",
        "src.more.String.index -call-> src.more.Near.build", "src.more.shared -call-> src.more.Near.lower",
        "src.more.last -call-> src.more.Char.from:47", "src.more.typed_closure -call-> src.more.Near.start",
        "src.more.let_in_tokens -call-> src.more.Near.start", "src.more.adapted -call-> src.more.Near.empty",
        "src.more.chained -call-> src.more.Near.empty", "src.more.counted_later -call-> src.more.Near.cut",
        "src.more.Tree.fmt:88 -call-> src.more.Tree.fmt:88", "tests.variant.variant -call-> src.more.Decor.cut",
        "tests.variant.variant -call-> src.more.Near.cut"}},
  });
}

TEST_F(RustRubyPhpLinks, Ruby) {
  // These cases pass no shared namesake file. Each tree carries its own decoys instead: a second
  // class defining the same method (Response beside Request, Cli beside Order, Other beside
  // Engine, Log beside Shell), or a method that a correct reading must leave unlinked. A call that
  // builds an object, such as Helper.new or ::Logger.new, links to the class itself
  // (lib.tool.Tool.Helper). A call made directly in a module's body has the module as its caller
  // (lib.job.Registry). Some cases list no edges second, for example the included-hook case, where
  // only the positive links are checked.
  run_cases({
      {"a mixin reaches what its includers have beside it; include names the class's own module first",
       {{"lib/shop/request.rb", "module Shop\n  class Request\n    module Env\n      def get_header(name)\n        name\n"
                                "      end\n    end\n    module Helpers\n      def host\n        get_header('HOST')\n"
                                "      end\n    end\n    include Env\n    include Helpers\n  end\nend\n"},
        {"lib/shop/response.rb", "module Shop\n  class Response\n    def get_header(key)\n      key\n    end\n"
                                 "    module Helpers\n      def location\n        get_header('Location')\n      end\n"
                                 "    end\n    include Helpers\n  end\nend\n"}},
       {"lib.shop.request.Shop.Request.Helpers.host -call-> lib.shop.request.Shop.Request.Env.get_header",
        "lib.shop.response.Shop.Response.Helpers.location -call-> lib.shop.response.Shop.Response.get_header"},
       {"lib.shop.request.Shop.Request.Helpers.host -call-> lib.shop.response.Shop.Response.get_header",
        "lib.shop.response.Shop.Response.Helpers.location -call-> lib.shop.request.Shop.Request.Env.get_header"}},
      {"parameters of every shape are locals; ::A::B from the top; core methods on unknown values",
       {{"lib/shop/util.rb", "module Shop\n  module Util\n    def self.escape(s)\n      s\n    end\n  end\n"
                             "  class Logger\n    def initialize(io)\n      @io = io\n    end\n  end\n"
                             "  class Bag\n    def keys\n      []\n    end\n    def find(x)\n      x\n    end\n"
                             "    def rest\n      []\n    end\n"
                             "    def dig(key, *keys, **rest, &blk)\n      [key, *keys, rest, blk]\n    end\n"
                             "    def log(list)\n      ::Logger.new(list.find { |x| x })\n      ::Shop::Util.escape(list)\n"
                             "    end\n  end\nend\n"}},
       {"lib.shop.util.Shop.Bag.log -call-> lib.shop.util.Shop.Util.escape"},
       {"lib.shop.util.Shop.Bag.dig -call-> lib.shop.util.Shop.Bag.keys",
        "lib.shop.util.Shop.Bag.dig -call-> lib.shop.util.Shop.Bag.rest",
        "lib.shop.util.Shop.Bag.log -call-> lib.shop.util.Shop.Logger",
        "lib.shop.util.Shop.Bag.log -call-> lib.shop.util.Shop.Bag.find"}},
      {"a class method and an instance method of one name, told apart by the receiver; attr_reader declares "
       "readers; ::File is the library's; a writer's name calls nothing",
       {{"lib/shop/order.rb", "module Shop\n  class Order\n    attr_reader :banner\n    def self.build(x)\n      new\n"
                              "    end\n    def build\n      1\n    end\n    def self.make\n      build(1)\n    end\n"
                              "    def again\n      build\n    end\n    def show\n      banner\n    end\n"
                              "    class << self\n      def twice\n        self.build(2)\n      end\n    end\n  end\n"
                              "  def self.by_class\n    Order.build(1)\n    ::File.stat('x')\n  end\n"
                              "  def self.by_instance\n    Order.new.build\n  end\nend\n"},
        {"lib/shop/cli.rb", "module Shop\n  class Cli\n    def self.banner\n    end\n    def stat(x)\n    end\n"
                            "    def title\n    end\n    def title=(v)\n    end\n  end\nend\n"}},
       {"lib.shop.order.Shop.Order.make -call-> lib.shop.order.Shop.Order.build:4",
        "lib.shop.order.Shop.Order.twice -call-> lib.shop.order.Shop.Order.build:4",
        "lib.shop.order.Shop.Order.again -call-> lib.shop.order.Shop.Order.build:7",
        "lib.shop.order.Shop.Order.show -call-> lib.shop.order.Shop.Order.banner",
        "lib.shop.order.Shop.by_class -call-> lib.shop.order.Shop.Order.build:4",
        "lib.shop.order.Shop.by_instance -call-> lib.shop.order.Shop.Order.build:7"},
       {"lib.shop.order.Shop.Order.make -call-> lib.shop.order.Shop.Order.build:7",
        "lib.shop.order.Shop.Order.twice -call-> lib.shop.order.Shop.Order.build:7",
        "lib.shop.order.Shop.Order.again -call-> lib.shop.order.Shop.Order.build:4",
        "lib.shop.order.Shop.Order.show -call-> lib.shop.cli.Shop.Cli.banner",
        "lib.shop.order.Shop.by_class -call-> lib.shop.order.Shop.Order.build:7",
        "lib.shop.order.Shop.by_class -call-> lib.shop.cli.Shop.Cli.stat",
        "lib.shop.order.Shop.by_instance -call-> lib.shop.order.Shop.Order.build:4",
        "lib.shop.cli.Shop.Cli.title= -call-> lib.shop.cli.Shop.Cli.title"}},
      {"what a module's included hook mixes into its includers is theirs",
       {{"lib/kit/base.rb", "module Kit\n  module Base\n    def self.included(base)\n      base.extend ClassMethods\n"
                            "      base.send :include, Helpers\n    end\n    module ClassMethods\n      def commands\n"
                            "      end\n    end\n  end\n  module Helpers\n    def say\n    end\n  end\nend\n"},
        {"lib/kit/cli.rb", "module Kit\n  class Cli\n    include Kit::Base\n    def self.run\n      commands\n    end\n"
                           "    def go\n      say\n    end\n  end\nend\n"}},
       {"lib.kit.cli.Kit.Cli.run -call-> lib.kit.base.Kit.Base.ClassMethods.commands",
        "lib.kit.cli.Kit.Cli.go -call-> lib.kit.base.Kit.Helpers.say"},
       {}},
      {"Struct.new and Class.new make classes, alias_method declares a method; obj.class reaches the class's "
       "own methods, in a mixin those its included hook extends; a class reaches no instance method",
       {{"lib/kit/cmd.rb", "module Kit\n  class Command < Struct.new(:name, :usage)\n    alias_method :title, :name\n"
                           "    def run\n      usage.to_s\n      title\n      self.class.build(1)\n    end\n"
                           "    def self.build(x)\n      x\n    end\n    def build\n    end\n  end\n"
                           "  Point = Struct.new(:x, :y) do\n    def norm\n      x + y\n    end\n  end\n"
                           "  Error = Class.new(Command)\n  module Helpers\n    def self.included(base)\n"
                           "      base.extend ClassMethods\n    end\n    module ClassMethods\n      def root\n"
                           "      end\n    end\n    def where\n      self.class.root\n    end\n  end\n"
                           "  class User\n    include Helpers\n    def go\n      Point.new(1, 2).norm\n"
                           "      Error.new.run\n      Command.build(2)\n    end\n  end\nend\n"}},
       {"lib.kit.cmd.Kit.Command.run -call-> lib.kit.cmd.Kit.Command.usage",
        "lib.kit.cmd.Kit.Command.run -call-> lib.kit.cmd.Kit.Command.title",
        "lib.kit.cmd.Kit.Command.run -call-> lib.kit.cmd.Kit.Command.build:9",
        "lib.kit.cmd.Kit.Point.norm -call-> lib.kit.cmd.Kit.Point.x",
        "lib.kit.cmd.Kit.Point.norm -call-> lib.kit.cmd.Kit.Point.y",
        "lib.kit.cmd.Kit.Helpers.where -call-> lib.kit.cmd.Kit.Helpers.ClassMethods.root",
        "lib.kit.cmd.Kit.User.go -call-> lib.kit.cmd.Kit.Point.norm",
        "lib.kit.cmd.Kit.User.go -call-> lib.kit.cmd.Kit.Command.run",
        "lib.kit.cmd.Kit.User.go -call-> lib.kit.cmd.Kit.Command.build:9"},
       {"lib.kit.cmd.Kit.Command.run -call-> lib.kit.cmd.Kit.Command.build:12",
        "lib.kit.cmd.Kit.User.go -call-> lib.kit.cmd.Kit.Command.build:12"}},
      {"an attribute holds what initialize or a memoizing reader makes; a local holds what a method returns",
       {{"lib/kit/other.rb", "module Kit\n  class Other\n    def start\n    end\n    def stop\n    end\n"
                             "    def pause\n    end\n    def step\n    end\n  end\nend\n"},
        {"lib/kit/app.rb", "module Kit\n  class Engine\n    def start\n    end\n    def stop\n    end\n"
                           "    def pause\n    end\n    def step\n    end\n  end\n  class App\n"
                           "    def initialize\n      @engine = Engine.new\n    end\n    def spare\n"
                           "      @spare ||= Engine.new\n    end\n    def make(fast)\n      return Engine.new if fast\n"
                           "      Engine.new\n    end\n    def run\n      @engine.start\n      spare.stop\n"
                           "      e = make(true)\n      e.pause\n      copy = @engine.dup\n      copy.step\n"
                           "    end\n  end\nend\n"}},
       {"lib.kit.app.Kit.App.run -call-> lib.kit.app.Kit.Engine.start",
        "lib.kit.app.Kit.App.run -call-> lib.kit.app.Kit.Engine.stop",
        "lib.kit.app.Kit.App.run -call-> lib.kit.app.Kit.Engine.pause",
        "lib.kit.app.Kit.App.run -call-> lib.kit.app.Kit.Engine.step"},
       {"lib.kit.app.Kit.App.run -call-> lib.kit.other.Kit.Other.start",
        "lib.kit.app.Kit.App.run -call-> lib.kit.other.Kit.Other.stop",
        "lib.kit.app.Kit.App.run -call-> lib.kit.other.Kit.Other.pause",
        "lib.kit.app.Kit.App.run -call-> lib.kit.other.Kit.Other.step"}},
      {"a value of no stated type, and a bare name no scope holds, reach the one class defining the method "
       "(the top of those overriding it); a name unrelated classes define, a core method's, a constant's, a "
       "destructured or rescued local, a local's `new`, a library class's object none; what a method returns is a value",
       {{"lib/kit/shell.rb", "module Kit\n  class Shell\n    def say(msg)\n    end\n    def error(msg)\n    end\n"
                             "  end\n  class Color < Shell\n    def say(msg)\n    end\n  end\n  class Log\n"
                             "    def error(msg)\n    end\n    def warn(msg)\n    end\n    def merge!(other)\n"
                             "    end\n    def basename(path)\n    end\n    def label\n    end\n    def fault\n    end\n  end\nend\n"},
        {"lib/kit/runner.rb", "module Kit\n  class Runner < Thing\n    def help(shell, list)\n      shell.say 'x'\n"
                              "      shell.error 'x'\n      list.each { |opts| opts.merge!(a: 1) }\n"
                              "      File.basename('x')\n      say 'done'\n      warn 'old'\n"
                              "      list.sort_by { |(label, n)| label }\n    rescue => fault\n      fault\n"
                              "    end\n    def build(label)\n      label.new\n    end\n"
                              "    def serve\n      srv = ::Ext::Server.new\n      srv.label\n      made = Shell.new.make\n      made.say\n"
                              "    end\n  end\nend\n"}},
       {"lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Shell.say",
        "lib.kit.runner.Kit.Runner.serve -call-> lib.kit.shell.Kit.Shell.say"},
       {"lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Color.say",
        "lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Shell.error",
        "lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Log.error",
        "lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Log.merge!",
        "lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Log.basename",
        "lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Log.warn",
        "lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Log.label",
        "lib.kit.runner.Kit.Runner.help -call-> lib.kit.shell.Kit.Log.fault",
        "lib.kit.runner.Kit.Runner.build -call-> lib.kit.shell.Kit.Log.label",
        "lib.kit.runner.Kit.Runner.serve -call-> lib.kit.shell.Kit.Log.label"}},
      {"a class nested in another sees the outer class's constants, not its methods; an item a constant "
       "gives is no value of unknown type; a module's body calls the module's own methods",
       {{"lib/tool.rb", "class Tool\n  def attr_reader(*names)\n  end\n  def check\n  end\n"
                        "  class Error < StandardError\n    attr_reader :reason\n    def run\n      Helper.new\n"
                        "      check\n      Rake::Task[:x].invoke\n    end\n  end\n  class Helper\n  end\nend\n"},
        {"lib/job.rb", "class Job\n  def invoke\n  end\nend\nmodule Registry\n  def self.register(name)\n  end\n"
                       "  def self.default\n    self.register('x')\n  end\n  register 'cgi'\nend\n"}},
       {"lib.tool.Tool.Error.run -call-> lib.tool.Tool.Helper", "lib.job.Registry -call-> lib.job.Registry.register",
        "lib.job.Registry.default -call-> lib.job.Registry.register"},
       {"lib.tool.Tool.Error.reason -call-> lib.tool.Tool.attr_reader", "lib.tool.Tool.Error.run -call-> lib.tool.Tool.check",
        "lib.tool.Tool.Error.run -call-> lib.job.Job.invoke"}},
  });
}

TEST_F(RustRubyPhpLinks, Php) {
  const std::pair<std::string, std::string> composer{"composer.json",
                                                     "{\"autoload\": {\"psr-4\": {\"App\\\\\": \"src/\"}}}\n"};
  // App\Other defines hasOption, isArray, setHelp, make and close, the names the PHP cases call on
  // receivers whose class comes from an assignment, a doc comment, a return type, a use alias or
  // an instanceof test. A lookup by method name alone would also find these, and several of the
  // edges listed second point here. The bare-class-name case writes its own src/Other.php, which
  // declares class Helper with const LIMIT, so it does not include this pair.
  const std::pair<std::string, std::string> namesakes{
      "src/Other.php",
      "<?php\nnamespace App;\nclass Other {\n  public function hasOption() {}\n  public function isArray() {}\n"
      "  public function setHelp() {}\n  public function make() {}\n  public function close() {}\n}\n"};
  // The first list holds the edges the description says the stated types give, and the second
  // holds edges that the same code must not produce. In the instanceof case, negated() calls
  // $x->close() only where $x is not a Cell, so the edge to Cell.close is listed second, while
  // ternary() guards the call with a positive test and is listed first. In the fluent case, the
  // chain $this->setName('a')->setHelp('b') reaches Command.setHelp because setName's doc comment
  // says it returns $this. up(): parent makes ->close() resolve to Base.close.
  run_cases({
      {"properties typed by what the code assigns and by doc comments; returns, and arrays foreach reads, by doc comments",
       {composer, namesakes,
        {"src/Definition.php", "<?php\nnamespace App;\nclass Definition {\n  public function hasOption() {}\n"
                               "  /**\n   * @return Option|null\n   */\n  public function getOption($name) {}\n}\n"},
        {"src/Option.php", "<?php\nnamespace App;\nclass Option {\n  public function isArray() {}\n}\n"},
        {"src/Input.php", "<?php\nnamespace App;\nclass Input {\n  protected $definition;\n  private $output;\n"
                          "  /** @var Option */\n  private $option;\n"
                          "  public function __construct(Definition $output) {\n"
                          "    $this->definition = new Definition();\n    $this->output = $output;\n  }\n"
                          "  public function has() { return $this->definition->hasOption(); }\n"
                          "  public function out() { return $this->output->hasOption(); }\n"
                          "  public function arr() { $o = $this->definition->getOption('a'); return $o->isArray(); }\n"
                          "  public function own() { return $this->option->isArray(); }\n"
                          "  /** @return Option[] */\n  public function all() { return []; }\n"
                          "  public function each() { foreach ($this->all() as $k => $o) { $o->isArray(); } }\n}\n"}},
       {"src.Input.Input.has -call-> src.Definition.Definition.hasOption",
        "src.Input.Input.out -call-> src.Definition.Definition.hasOption",
        "src.Input.Input.arr -call-> src.Option.Option.isArray", "src.Input.Input.own -call-> src.Option.Option.isArray",
        "src.Input.Input.each -call-> src.Option.Option.isArray"},
       {"src.Input.Input.has -call-> src.Other.Other.hasOption", "src.Input.Input.arr -call-> src.Other.Other.isArray",
        "src.Input.Input.each -call-> src.Other.Other.isArray"}},
      {"fluent returns: $this, static, parent; use ... as",
       {composer, namesakes,
        {"src/Base.php", "<?php\nnamespace App;\nclass Base {\n  public function close() {}\n}\n"},
        {"src/Util/Maker.php", "<?php\nnamespace App\\Util;\nclass Maker {\n  public static function make() {}\n}\n"},
        {"src/Command.php", "<?php\nnamespace App;\nuse App\\Util\\Maker as M;\nclass Command extends Base {\n"
                            "  /** @return $this */\n  public function setName($n) { return $this; }\n"
                            "  public function setHelp($h): static { return $this; }\n"
                            "  public function up(): parent { return $this; }\n"
                            "  public function configure() {\n    $this\n      ->setName('a')\n      ->setHelp('b');\n"
                            "    $this->up()->close();\n    M::make();\n  }\n}\n"}},
       {"src.Command.Command.configure -call-> src.Command.Command.setHelp",
        "src.Command.Command.configure -call-> src.Base.Base.close",
        "src.Command.Command.configure -call-> src.Util.Maker.Maker.make"},
       {"src.Command.Command.configure -call-> src.Other.Other.setHelp",
        "src.Command.Command.configure -call-> src.Other.Other.make"}},
      {"doc comments type parameters, locals and what foreach takes from them: Foo[], array<int, Foo>, @var before a "
       "statement",
       {composer, namesakes,
        {"src/Option.php", "<?php\nnamespace App;\nclass Option {\n  public function isArray() {}\n}\n"},
        {"src/Cell.php", "<?php\nnamespace App;\nclass Cell {\n  public function close() {}\n}\n"},
        {"src/Docs.php", "<?php\nnamespace App;\nclass Docs {\n  /** @var array<string, Cell> */\n  private $cells;\n"
                         "  /**\n   * @param Option[] $options\n   * @param array<int, Option> $more\n"
                         "   * @param Cell $cell\n   */\n"
                         "  public function params(array $options, $more, $cell) {\n"
                         "    foreach ($options as $o) { $o->isArray(); }\n"
                         "    foreach ($more as $k => $m) { $m->isArray(); }\n    $cell->close();\n  }\n"
                         "  public function locals() {\n    /** @var Option[] $list */\n    $list = $this->load();\n"
                         "    foreach ($list as $l) { $l->isArray(); }\n"
                         "    /** @var Cell $c */\n    foreach ($this->load() as $c) { $c->close(); }\n  }\n"
                         "  public function members() { foreach ($this->cells as $c) { $c->close(); } }\n}\n"}},
       {"src.Docs.Docs.params -call-> src.Option.Option.isArray", "src.Docs.Docs.params -call-> src.Cell.Cell.close",
        "src.Docs.Docs.locals -call-> src.Option.Option.isArray", "src.Docs.Docs.locals -call-> src.Cell.Cell.close",
        "src.Docs.Docs.members -call-> src.Cell.Cell.close"},
       {"src.Docs.Docs.params -call-> src.Other.Other.isArray", "src.Docs.Docs.locals -call-> src.Other.Other.close",
        "src.Docs.Docs.members -call-> src.Other.Other.close"}},
      {"a trait a class uses lends it its methods",
       {composer, namesakes,
        {"src/Processing.php", "<?php\nnamespace App;\ntrait Processing {\n  protected function close() {}\n}\n"},
        {"src/Handler.php", "<?php\nnamespace App;\nclass Handler {\n  use Processing;\n"
                            "  public function handle() { $this->close(); }\n}\n"}},
       {"src.Handler.Handler.handle -call-> src.Processing.Processing.close"},
       {"src.Handler.Handler.handle -call-> src.Other.Other.close"}},
      {"a name written from the root is the global one, or the one of the namespace it writes",
       {composer,
        {"src/Exception/InvalidArgumentException.php",
         "<?php\nnamespace App\\Exception;\nclass InvalidArgumentException extends \\RuntimeException {}\n"},
        {"lib/Glob.php", "<?php\nclass Glob {\n  public static function make() {}\n}\n"},
        {"src/Util/Glob.php", "<?php\nnamespace App\\Util;\nclass Glob {\n  public static function make() {}\n}\n"},
        {"src/Check.php", "<?php\nnamespace App;\nclass Check {\n"
                          "  public function fail() { throw new \\InvalidArgumentException('x'); }\n"
                          "  public function own() { throw new \\App\\Exception\\InvalidArgumentException('x'); }\n"
                          "  public function glob() { \\Glob::make(); }\n"
                          "  public function util(\\App\\Util\\Glob $g) { \\App\\Util\\Glob::make(); }\n}\n"}},
       {"src.Check.Check.own -call-> src.Exception.InvalidArgumentException.InvalidArgumentException",
        "src.Check.Check.glob -call-> lib.Glob.Glob.make", "src.Check.Check.util -call-> src.Util.Glob.Glob.make",
        "src.Check.Check.util -type-> src.Util.Glob.Glob"},
       {"src.Check.Check.fail -call-> src.Exception.InvalidArgumentException.InvalidArgumentException",
        "src.Check.Check.glob -call-> src.Util.Glob.Glob.make", "src.Check.Check.util -call-> lib.Glob.Glob.make",
        "src.Check.Check.util -type-> lib.Glob.Glob"}},
      {"an instanceof test types the variable in what it guards, and only there",
       {composer, namesakes,
        {"src/Option.php", "<?php\nnamespace App;\nclass Option {\n  public function isArray() {}\n}\n"},
        {"src/Cell.php", "<?php\nnamespace App;\nclass Cell {\n  public function close() {}\n}\n"},
        {"src/Narrow.php", "<?php\nnamespace App;\nclass Narrow {\n"
                           "  public function branch($x) { if ($x instanceof Option) { $x->isArray(); } }\n"
                           "  public function chain($x) { return $x instanceof Option && $x->isArray(); }\n"
                           "  public function ternary($x) { return $x instanceof Cell ? $x->close() : null; }\n"
                           "  public function negated($x) { if (!$x instanceof Cell) { $x->close(); } }\n}\n"}},
       {"src.Narrow.Narrow.branch -call-> src.Option.Option.isArray", "src.Narrow.Narrow.chain -call-> src.Option.Option.isArray",
        "src.Narrow.Narrow.ternary -call-> src.Cell.Cell.close"},
       {"src.Narrow.Narrow.branch -call-> src.Other.Other.isArray", "src.Narrow.Narrow.negated -call-> src.Cell.Cell.close"}},
      {"a bare class name is the file's own namespace's wherever its file sits; class constants and their uses",
       {{"src/Other.php", "<?php\nnamespace App;\nclass Helper {\n  const LIMIT = 1;\n  public function help() {}\n}\n"},
        {"src/Util/Helper.php", "<?php\nnamespace App\\Util;\nclass Helper {\n  const LIMIT = 2, STEP = 3;\n"
                                "  public function help() {}\n}\n"},
        {"src/Main.php", "<?php\nnamespace App\\Util;\nclass Main {\n  const MAX = 10;\n"
                         "  public function go() {\n    $h = new Helper();\n    $h->help();\n"
                         "    return self::MAX + Helper::LIMIT + Helper::STEP;\n  }\n"
                         "  public function name() { return Helper::class; }\n}\n"}},
       {"src.Main.Main.go -call-> src.Util.Helper.Helper.help", "src.Main.Main.go -reference-> src.Main.Main.MAX",
        "src.Main.Main.go -reference-> src.Util.Helper.Helper.LIMIT",
        "src.Main.Main.go -reference-> src.Util.Helper.Helper.STEP"},
       {"src.Main.Main.go -call-> src.Other.Helper.help", "src.Main.Main.go -reference-> src.Other.Helper.LIMIT"}},
  });
}

}  // namespace
