// Reading a JUnit file back in tests with libxml2: whether a schema (an
// XSD) accepts it, and what XPath expressions find in it.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace junit_reader {

class Junit {
 public:
  explicit Junit(const std::filesystem::path& path)
      : doc_(xmlReadFile(path.c_str(), nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  bool ok() const { return doc_ != nullptr; }

  // "" when the schema accepts the document, else what it says.
  std::string schema_errors(const std::filesystem::path& xsd) const {
    std::string errors;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(xsd.c_str());
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    xmlSchemaValidCtxtPtr check = schema ? xmlSchemaNewValidCtxt(schema) : nullptr;
    if (check == nullptr) {
      errors = "the schema " + xsd.string() + " cannot be read";
    } else {
      xmlSchemaSetValidStructuredErrors(check, collect, &errors);
      if (xmlSchemaValidateDoc(check, doc_.get()) != 0 && errors.empty()) errors = "not valid";
    }
    if (check) xmlSchemaFreeValidCtxt(check);
    if (schema) xmlSchemaFree(schema);
    if (parser) xmlSchemaFreeParserCtxt(parser);
    return errors;
  }
  // The string value of an XPath expression ("" when it finds nothing).
  std::string text(const std::string& xpath) const {
    xmlXPathObjectPtr result = evaluate("string(" + xpath + ")");
    std::string out =
        result && result->stringval ? reinterpret_cast<const char*>(result->stringval) : "";
    xmlXPathFreeObject(result);
    return out;
  }
  double number(const std::string& xpath) const {
    xmlXPathObjectPtr result = evaluate(xpath);
    const double out = result ? xmlXPathCastToNumber(result) : -1;
    xmlXPathFreeObject(result);
    return out;
  }
  // The names of the elements an expression finds, in order.
  std::vector<std::string> names(const std::string& xpath) const {
    std::vector<std::string> out;
    xmlXPathObjectPtr result = evaluate(xpath);
    if (result && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        out.push_back(reinterpret_cast<const char*>(result->nodesetval->nodeTab[i]->name));
    }
    xmlXPathFreeObject(result);
    return out;
  }

 private:
  struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
  };
  static void collect(void* into, xmlErrorPtr error) {
    auto& errors = *static_cast<std::string*>(into);
    errors += "line " + std::to_string(error->line) + ": " + (error->message ? error->message : "");
  }
  xmlXPathObjectPtr evaluate(const std::string& xpath) const {
    xmlXPathContextPtr context = xmlXPathNewContext(doc_.get());
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    xmlXPathFreeContext(context);
    return result;
  }
  std::unique_ptr<xmlDoc, DocFree> doc_;
};

}  // namespace junit_reader
