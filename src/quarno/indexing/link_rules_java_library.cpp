/*
 * Answers the two questions the header declares from three tables, each built once on first use.
 * java_library_result looks up "Type.method" in by_type first and the bare method name in by_name
 * second, so a pair entry wins over a name entry. java_library_bases looks the simple type name up
 * in bases() and falls back to a shared empty list. Every key and value is a view of a string
 * literal, so all three tables stay valid for the whole run and need no copies of their text.
 */
#include "quarno/indexing/link_rules_java_library.h"

#include <unordered_map>

namespace quarno::indexing {

namespace {

using Results = std::unordered_map<std::string_view, std::string_view>;

// By type and method: static helpers and the accessors of reflection,
// collections and functional interfaces. A generic result is "?".
const Results& by_type() {
  // Keys join the simple type name and the method with a dot, the same form java_library_result
  // builds. A "?" value means only "some object": the method returns a type variable's value, so
  // no closer type can be given.
  static const Results results{
      {"Double.doubleToLongBits", "long"}, {"Double.doubleToRawLongBits", "long"},
      {"Float.floatToIntBits", "int"},     {"Float.floatToRawIntBits", "int"},
      {"Double.compare", "int"},           {"Float.compare", "int"},
      {"Integer.compare", "int"},          {"Long.compare", "int"},
      {"Integer.parseInt", "int"},         {"Long.parseLong", "long"},
      {"Double.parseDouble", "double"},    {"Float.parseFloat", "float"},
      {"Short.parseShort", "short"},       {"Byte.parseByte", "byte"},
      {"Boolean.parseBoolean", "boolean"}, {"Integer.valueOf", "Integer"},
      {"Long.valueOf", "Long"},            {"Double.valueOf", "Double"},
      {"Float.valueOf", "Float"},          {"Short.valueOf", "Short"},
      {"Byte.valueOf", "Byte"},            {"Boolean.valueOf", "Boolean"},
      {"Character.valueOf", "Character"},  {"String.valueOf", "String"},
      {"String.format", "String"},         {"String.join", "String"},
      {"System.lineSeparator", "String"},  {"System.getProperty", "String"},
      {"System.currentTimeMillis", "long"}, {"System.nanoTime", "long"},
      {"System.identityHashCode", "int"},  {"Objects.toString", "String"},
      {"Objects.hash", "int"},             {"Objects.hashCode", "int"},
      {"Objects.equals", "boolean"},       {"Objects.isNull", "boolean"},
      {"Objects.nonNull", "boolean"},      {"Field.get", "Object"},
      {"Method.invoke", "Object"},         {"Calendar.get", "int"},
      {"Calendar.getTime", "Date"},        {"Calendar.getTimeInMillis", "long"},
      {"Charset.defaultCharset", "Charset"}, {"Charset.forName", "Charset"},
      {"Paths.get", "Path"},               {"Path.of", "Path"},
      {"File.toPath", "Path"},             {"Path.toFile", "File"},
      {"URI.toURL", "URL"},                {"Date.getTime", "long"},
      {"Instant.toEpochMilli", "long"},    {"ChronoZonedDateTime.toInstant", "Instant"},
      {"ZonedDateTime.toInstant", "Instant"}, {"OffsetDateTime.toInstant", "Instant"},
      {"LocalDateTime.atZone", "ZonedDateTime"}, {"ChronoLocalDateTime.atZone", "ChronoZonedDateTime"},
      {"LocalDate.atTime", "LocalDateTime"}, {"ChronoLocalDate.atTime", "ChronoLocalDateTime"},
      {"ThreadLocal.get", "?"},            {"Iterator.next", "?"},              {"ListIterator.next", "?"},
      {"List.get", "?"},                   {"Map.get", "?"},
      {"Entry.getKey", "?"},               {"Entry.getValue", "?"},
      {"Optional.get", "?"},               {"Supplier.get", "?"},
      {"Function.apply", "?"},             {"BiFunction.apply", "?"},
      {"UnaryOperator.apply", "?"},        {"BinaryOperator.apply", "?"},
      {"Callable.call", "?"}};
  return results;
}

// By the method's name alone: names whose result the platform fixes
// whatever the receiver (Object's methods, the boxes' and the primitive
// functional interfaces' accessors, strings' and collections' basics).
const Results& by_name() {
  // Consulted whenever by_type has no entry for the pair, including calls whose receiver type is
  // empty. "toArray" gives "?[]", an array of some object, which is the form the header uses for a
  // type variable's array.
  static const Results results{
      {"intValue", "int"},         {"longValue", "long"},       {"doubleValue", "double"},
      {"floatValue", "float"},     {"shortValue", "short"},     {"byteValue", "byte"},
      {"booleanValue", "boolean"}, {"charValue", "char"},       {"applyAsInt", "int"},
      {"applyAsLong", "long"},     {"applyAsDouble", "double"}, {"getAsInt", "int"},
      {"getAsLong", "long"},       {"getAsDouble", "double"},   {"getAsBoolean", "boolean"},
      {"hashCode", "int"},         {"equals", "boolean"},       {"toString", "String"},
      {"compareTo", "int"},        {"toCharArray", "char[]"},   {"getBytes", "byte[]"},
      {"charAt", "char"},          {"length", "int"},           {"size", "int"},
      {"isEmpty", "boolean"},      {"ordinal", "int"},          {"toArray", "?[]"},
      {"iterator", "Iterator"},    {"getName", "String"},       {"getSimpleName", "String"}};
  return results;
}

using Bases = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// The streams, readers and writers of java.io, the text builders, the
// date-time types and the collections: what overloaded methods take.
const Bases& bases() {
  // Filled once by an immediately invoked lambda, because many entries share the same tail of
  // bases and are put together from it.
  static const Bases table = [] {
    Bases t;
    // Shared tails, nearest base first, for the java.io families. Each tail starts with the
    // family's root class.
    const std::vector<std::string_view> in{"InputStream", "Closeable", "AutoCloseable"};
    const std::vector<std::string_view> out{"OutputStream", "Closeable", "Flushable", "AutoCloseable"};
    const std::vector<std::string_view> reader{"Reader", "Readable", "Closeable", "AutoCloseable"};
    const std::vector<std::string_view> writer{"Writer", "Appendable", "Closeable", "Flushable", "AutoCloseable"};
    // Appends rest after nearer, so each stored list runs nearest base first. For example,
    // put("BufferedInputStream", {"FilterInputStream"}, in) stores FilterInputStream, InputStream,
    // Closeable, AutoCloseable. The assignment through t[type] means a later put for the same type
    // replaces the earlier list.
    const auto put = [&](std::string_view type, std::vector<std::string_view> nearer,
                         const std::vector<std::string_view>& rest) {
      nearer.insert(nearer.end(), rest.begin(), rest.end());
      t[type] = std::move(nearer);
    };
    // The root classes spell out their own tails instead of reusing in, out, reader or writer,
    // since those tails begin with the root itself and would list the type as its own base.
    put("InputStream", {}, {"Closeable", "AutoCloseable"});
    for (std::string_view s : {"FileInputStream", "ByteArrayInputStream", "FilterInputStream", "ObjectInputStream",
                               "PipedInputStream", "SequenceInputStream"}) {
      put(s, {}, in);
    }
    for (std::string_view s : {"BufferedInputStream", "DataInputStream", "PushbackInputStream"}) {
      put(s, {"FilterInputStream"}, in);
    }
    put("OutputStream", {}, {"Closeable", "Flushable", "AutoCloseable"});
    for (std::string_view s :
         {"FileOutputStream", "ByteArrayOutputStream", "FilterOutputStream", "ObjectOutputStream", "PipedOutputStream"}) {
      put(s, {}, out);
    }
    for (std::string_view s : {"BufferedOutputStream", "DataOutputStream"}) put(s, {"FilterOutputStream"}, out);
    // PrintStream also has Appendable, which out lacks, so its tail is written out in full.
    put("PrintStream", {"FilterOutputStream"}, {"OutputStream", "Appendable", "Closeable", "Flushable", "AutoCloseable"});
    put("Reader", {}, {"Readable", "Closeable", "AutoCloseable"});
    for (std::string_view s :
         {"StringReader", "CharArrayReader", "InputStreamReader", "BufferedReader", "FilterReader", "PipedReader"}) {
      put(s, {}, reader);
    }
    put("FileReader", {"InputStreamReader"}, reader);
    put("LineNumberReader", {"BufferedReader"}, reader);
    put("PushbackReader", {"FilterReader"}, reader);
    put("Writer", {}, {"Appendable", "Closeable", "Flushable", "AutoCloseable"});
    for (std::string_view s : {"StringWriter", "CharArrayWriter", "OutputStreamWriter", "BufferedWriter", "PrintWriter",
                               "FilterWriter", "PipedWriter"}) {
      put(s, {}, writer);
    }
    put("FileWriter", {"OutputStreamWriter"}, writer);
    // Types outside java.io that overloads commonly take. Only their interfaces are listed.
    put("File", {}, {"Serializable", "Comparable"});
    put("Path", {}, {"Comparable", "Iterable", "Watchable"});
    put("URL", {}, {"Serializable"});
    put("URI", {}, {"Comparable", "Serializable"});
    put("Charset", {}, {"Comparable"});
    for (std::string_view s : {"StringBuilder", "StringBuffer"}) {
      put(s, {}, {"AbstractStringBuilder", "CharSequence", "Appendable", "Comparable", "Serializable"});
    }
    put("Date", {}, {"Serializable", "Cloneable", "Comparable"});
    // Shared tail for the java.time value types.
    const std::vector<std::string_view> temporal{"Temporal", "TemporalAdjuster", "TemporalAccessor", "Comparable",
                                                 "Serializable"};
    put("Instant", {}, temporal);
    put("LocalTime", {}, temporal);
    put("OffsetDateTime", {}, temporal);
    // The Chrono interfaces go ahead of the shared tail because they are nearer bases than
    // Temporal and the rest.
    put("LocalDate", {"ChronoLocalDate"}, temporal);
    put("LocalDateTime", {"ChronoLocalDateTime"}, temporal);
    // ZonedDateTime is no TemporalAdjuster, so its tail is written out instead of reusing
    // temporal.
    put("ZonedDateTime", {"ChronoZonedDateTime"}, {"Temporal", "TemporalAccessor", "Comparable", "Serializable"});
    put("ChronoLocalDate", {}, {"Temporal", "TemporalAdjuster", "TemporalAccessor", "Comparable"});
    put("ChronoLocalDateTime", {}, {"Temporal", "TemporalAdjuster", "TemporalAccessor", "Comparable"});
    put("ChronoZonedDateTime", {}, {"Temporal", "TemporalAccessor", "Comparable"});
    // The tail shared by the two list classes. LinkedList adds AbstractSequentialList ahead of it
    // as its nearer base.
    const std::vector<std::string_view> list{"AbstractList", "AbstractCollection", "List", "Collection", "Iterable"};
    put("ArrayList", {}, list);
    put("LinkedList", {"AbstractSequentialList"}, list);
    put("List", {}, {"Collection", "Iterable"});
    put("Set", {}, {"Collection", "Iterable"});
    put("Collection", {}, {"Iterable"});
    // The set and map entries spell out their chains in nearer, with only the common interfaces
    // passed as the tail.
    put("HashSet", {"AbstractSet", "AbstractCollection", "Set"}, {"Collection", "Iterable"});
    put("TreeSet", {"AbstractSet", "AbstractCollection", "NavigableSet", "SortedSet", "Set"}, {"Collection", "Iterable"});
    put("HashMap", {}, {"AbstractMap", "Map"});
    put("TreeMap", {}, {"AbstractMap", "NavigableMap", "SortedMap", "Map"});
    // LinkedHashMap lists HashMap first, then HashMap's own bases.
    put("LinkedHashMap", {"HashMap"}, {"AbstractMap", "Map"});
    return t;
  }();
  return table;
}

}  // namespace

// Returns a reference either into the static table or to the static empty vector, so the reference
// stays valid for the whole run. The lookup matches the exact simple name: a qualified name such
// as "java.io.Reader" is not listed and gets the empty list.
const std::vector<std::string_view>& java_library_bases(std::string_view type) {
  // A single shared empty list, so a miss can also be returned by reference.
  static const std::vector<std::string_view> none;
  const auto found = bases().find(type);
  return found == bases().end() ? none : found->second;
}

// Example: ("List", "get") finds "?" in by_type. ("ArrayList", "get") misses both tables and gives
// none, because by_name has no "get". ("", "size") skips the pair lookup and gives "int". A result
// found is copied into an owned string.
std::optional<std::string> java_library_result(std::string_view type, std::string_view method) {
  // An empty type would build a key like ".size", which can never match, so the pair lookup is
  // skipped.
  if (!type.empty()) {
    std::string key(type);
    key += '.';
    key += method;
    if (const auto found = by_type().find(key); found != by_type().end()) return std::string(found->second);
  }
  // Also reached when the type is known but the pair is not listed. For example, ("Integer",
  // "intValue") gives "int" from here.
  if (const auto found = by_name().find(method); found != by_name().end()) return std::string(found->second);
  return std::nullopt;
}

}  // namespace quarno::indexing
