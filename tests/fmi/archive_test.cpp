// The model archive Wendrel.fmu as a host unpacks it: modelDescription.xml at
// its root and the library under binaries/linux64. Every value reference of
// the description names a variable of the library, reading through it gives
// that variable's value, and the GUID is the library's.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "runfixture.h"

#ifndef WENDREL_FMU_PATH
#error "WENDREL_FMU_PATH must name the built Wendrel.fmu"
#endif
#ifndef WENDREL_CMAKE_COMMAND
#error "WENDREL_CMAKE_COMMAND must name cmake, which unpacks the archive"
#endif

namespace {

using Attributes = std::map<std::string, std::string>;

struct ScalarVariable {
  Attributes attributes;
  Attributes real;  // of its <Real> element
  bool       hasReal = false;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Attributes parseAttributes(const std::string& tag) {
  Attributes result;
  static const std::regex attribute(R"(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*"([^"]*)\")");
  for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(result.count((*it)[1]), 0u) << "attribute given twice: " << (*it)[1];
    result[(*it)[1]] = (*it)[2];
  }
  return result;
}

class Archive : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    const std::string command = std::string("\"") + WENDREL_CMAKE_COMMAND + "\" -E tar xf \"" +
                                WENDREL_FMU_PATH + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    xml = readFile("modelDescription.xml");
    ASSERT_FALSE(xml.empty());

    std::smatch root;
    ASSERT_TRUE(std::regex_search(xml, root, std::regex(R"(<fmiModelDescription\b([^>]*)>)")));
    model = parseAttributes(root[1]);
    static const std::regex variable(
        R"(<ScalarVariable\b([^>]*?)(/>|>([\s\S]*?)</ScalarVariable>))");
    static const std::regex real(R"(<Real\b([^>]*?)/?>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), variable);
         it != std::sregex_iterator(); ++it) {
      ScalarVariable v;
      v.attributes = parseAttributes((*it)[1]);
      const std::string body = (*it)[3];
      std::smatch r;
      if (std::regex_search(body, r, real)) {
        v.hasReal = true;
        v.real = parseAttributes(r[1]);
      }
      variables[v.attributes["name"]] = v;
      names.push_back(v.attributes["name"]);
    }
  }

  static fmiValueReference reference(const ScalarVariable& v) {
    return static_cast<fmiValueReference>(std::stoul(v.attributes.at("valueReference")));
  }

  std::string                           xml;
  Attributes                            model;
  std::map<std::string, ScalarVariable> variables;
  std::vector<std::string>              names;
};

TEST_F(Archive, HoldsTheDescriptionAndTheLibrary) {
  EXPECT_EQ(readFile("binaries/linux64/Wendrel.so"), readFile(libraryPath()))
      << "the archive carries the built library";
  EXPECT_EQ(model["fmiVersion"], "1.0");
  EXPECT_EQ(model["modelName"], "Wendrel");
  EXPECT_EQ(model["modelIdentifier"], "Wendrel");
  EXPECT_EQ(model["guid"], modelGuid);
  EXPECT_EQ(model["numberOfContinuousStates"], "2");
  EXPECT_EQ(model["numberOfEventIndicators"], "0");
  EXPECT_EQ(xml.find("<Implementation"), std::string::npos) << "model exchange only";
  EXPECT_EQ(xml.find("derivative="), std::string::npos);
  EXPECT_EQ(names, (std::vector<std::string>{"w", "z", "x1_0", "x2_0", "u", "x1", "der(x1)", "x2",
                                             "der(x2)", "y"}));
}

TEST_F(Archive, VariablesAsTheModelHasThem) {
  for (const char* p : {"w", "z", "x1_0", "x2_0"}) {
    EXPECT_EQ(variables[p].attributes["variability"], "parameter") << p;
    EXPECT_EQ(valueReferenceKind(reference(variables[p])), 1u) << p;
  }
  EXPECT_EQ(variables["u"].attributes["causality"], "input");
  EXPECT_EQ(variables["u"].real["start"], "0.0");
  EXPECT_EQ(reference(variables["u"]), 0x05000000u);
  EXPECT_EQ(reference(variables["x1"]), 0x02000000u);
  EXPECT_EQ(reference(variables["x2"]), 0x02000001u);
  for (const char* d : {"der(x1)", "der(x2)"}) {
    EXPECT_EQ(valueReferenceKind(reference(variables[d])), 3u) << d;
    EXPECT_EQ(valueReferenceLevel(reference(variables[d])), 2u) << "read after an evaluation";
  }
  const ScalarVariable& y = variables["y"];
  EXPECT_EQ(y.attributes.at("alias"), "alias");
  EXPECT_EQ(reference(y), reference(variables["x1"]));
  EXPECT_EQ(y.real.count("start"), 0u) << "an alias has no start value of its own";
  for (const auto& [name, v] : variables) {
    EXPECT_TRUE(v.hasReal) << name;
    if (name != "y") {
      EXPECT_EQ(v.attributes.count("alias"), 0u) << name;
    }
  }
}

// Start values of the description are the library's, read through the
// description's references.
TEST_F(Archive, StartValuesAreTheLibrarysOwn) {
  create();
  ASSERT_EQ(initialize(), fmiOK);
  int withStart = 0;
  for (const auto& [name, v] : variables) {
    if (!v.real.count("start")) continue;
    ++withStart;
    EXPECT_EQ(get(reference(v)), std::stod(v.real.at("start"))) << name;
  }
  EXPECT_EQ(withStart, 7);  // four parameters, the input, two states
}

// Every reference decodes to a valid variable: with distinct values set
// through the description, reading gives each variable its value.
TEST_F(Archive, EveryReferenceReadsItsVariable) {
  create();
  const std::map<std::string, double> given = {
      {"w", 1.5}, {"z", 0.25}, {"x1_0", 0.75}, {"x2_0", -0.5}, {"u", 2.0}};
  for (const auto& [name, value] : given) {
    ASSERT_EQ(set(reference(variables[name]), value), fmiOK) << name;
  }
  ASSERT_EQ(initialize(), fmiOK);
  const double w = 1.5, z = 0.25, x1 = 0.75, x2 = -0.5, u = 2.0;
  const std::map<std::string, double> expected = {
      {"w", w},   {"z", z}, {"x1_0", x1}, {"x2_0", x2},
      {"u", u},   {"x1", x1}, {"x2", x2},   {"der(x1)", x2 - 2 * w * z * x1},
      {"der(x2)", w * w * u - w * w * x1}, {"y", x1}};
  ASSERT_EQ(expected.size(), variables.size());
  for (const auto& [name, v] : variables) {
    SCOPED_TRACE(name);
    hostClearMessages();
    const fmiValueReference vr = reference(v);
    fmiReal value = -1.0;
    EXPECT_EQ(fmi.fmiGetReal(c_, &vr, 1, &value), fmiOK);
    EXPECT_TRUE(messages().empty());
    EXPECT_DOUBLE_EQ(value, expected.at(name));
  }
}

}  // namespace
