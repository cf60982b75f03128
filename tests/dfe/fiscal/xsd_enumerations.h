#pragma once

// Test helpers: read the enumeration values of the official NF-e schemas shipped under resources/,
// and check the text conversions of enumerations against them.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <functional>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>

namespace orv::test {

inline std::string SchemaPath(const std::string& file) {
  return std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/" + file;
}

// Distinct values of the nodes (attributes or elements) that the XPath selects in the schema file;
// "xs" is the XML Schema namespace. Throws when the file cannot be read or the XPath is invalid.
inline std::set<std::string> XsdValues(const std::string& file, const std::string& xpath) {
  struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  };
  struct ContextFree {
    void operator()(xmlXPathContext* ctx) const { xmlXPathFreeContext(ctx); }
  };
  struct ObjectFree {
    void operator()(xmlXPathObject* obj) const { xmlXPathFreeObject(obj); }
  };

  const std::string path = SchemaPath(file);
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadFile(
      path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) throw std::runtime_error("cannot read schema " + path);
  std::unique_ptr<xmlXPathContext, ContextFree> ctx(xmlXPathNewContext(doc.get()));
  xmlXPathRegisterNs(ctx.get(), reinterpret_cast<const xmlChar*>("xs"),
                     reinterpret_cast<const xmlChar*>("http://www.w3.org/2001/XMLSchema"));
  std::unique_ptr<xmlXPathObject, ObjectFree> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx.get()));
  if (!result) throw std::runtime_error("bad XPath " + xpath);

  std::set<std::string> values;
  const xmlNodeSet* nodes = result->nodesetval;
  for (int i = 0; nodes != nullptr && i < nodes->nodeNr; ++i) {
    xmlChar* content = xmlNodeGetContent(nodes->nodeTab[i]);
    if (content != nullptr) {
      values.insert(reinterpret_cast<const char*>(content));
      xmlFree(content);
    }
  }
  return values;
}

// Enumeration values of every element of that name (anywhere below an element named `under`, when
// given) in the schema file.
inline std::set<std::string> XsdElementEnumeration(const std::string& file,
                                                   const std::string& element,
                                                   const std::string& under = {}) {
  std::string xpath;
  if (!under.empty()) xpath += "//xs:element[@name='" + under + "']";
  xpath += "//xs:element[@name='" + element + "']//xs:enumeration/@value";
  return XsdValues(file, xpath);
}

// Enumeration values of the named simple type in the schema file.
inline std::set<std::string> XsdTypeEnumeration(const std::string& file, const std::string& type) {
  return XsdValues(file, "//xs:simpleType[@name='" + type + "']//xs:enumeration/@value");
}

// A text read by a StrTo... function (`ok` as it reported) and the value written back.
struct RoundTrip {
  bool ok;
  std::string text;
};

template <auto StrTo, auto ToStr>
RoundTrip Through(const std::string& text) {
  bool ok = false;
  const auto value = StrTo(ok, text);
  return {ok, ToStr(value)};
}

using Conversion = std::function<RoundTrip(const std::string&)>;

// A field whose every schema value must be read and written back unchanged.
struct SchemaField {
  std::string field;
  std::set<std::string> schemaValues;
  Conversion convert;
};

inline void ExpectSchemaValuesRoundTrip(std::span<const SchemaField> fields) {
  for (const SchemaField& f : fields) {
    SCOPED_TRACE(f.field);
    EXPECT_FALSE(f.schemaValues.empty()) << "no values in the schema";
    for (const std::string& text : f.schemaValues) {
      SCOPED_TRACE("schema value " + text);
      const RoundTrip back = f.convert(text);
      EXPECT_TRUE(back.ok);
      EXPECT_EQ(back.text, text);
    }
  }
}

// A text read: whether it is accepted, and the value read as written back.
struct ReadingCase {
  std::string name;
  Conversion convert;
  std::string text;
  bool ok;
  std::string written;
};

inline void ExpectReadings(std::span<const ReadingCase> cases) {
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name + " \"" + c.text + "\"");
    const RoundTrip back = c.convert(c.text);
    EXPECT_EQ(back.ok, c.ok);
    EXPECT_EQ(back.text, c.written);
  }
}

}  // namespace orv::test
