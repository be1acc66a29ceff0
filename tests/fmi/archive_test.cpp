// The model archive Wendrel.fmu as a host unpacks it: modelDescription.xml at
// its root and the library under binaries/linux64. Every variable is described
// as the library treats it (references, causality, variability, alias, start
// values and whether they are fixed or guesses, direct dependency), reading
// through a reference gives that variable's value, and the GUID is the
// library's.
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
  Attributes  attributes;
  Attributes  real;  // of its <Real> element
  bool        hasReal = false;
  bool        hasDirectDependency = false;
  std::string directDependency;  // the content of <DirectDependency>, blanks removed
  bool        directDependencyAfterReal = false;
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
    static const std::regex directDependency(
        R"(<DirectDependency\b[^>]*?(/>|>([\s\S]*?)</DirectDependency>))");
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
      std::smatch d;
      if (std::regex_search(body, d, directDependency)) {
        v.hasDirectDependency = true;
        v.directDependency = std::regex_replace(std::string(d[2]), std::regex(R"(\s+)"), "");
        v.directDependencyAfterReal = v.hasReal && r.position(0) < d.position(0);
      }
      variables[v.attributes["name"]] = v;
      names.push_back(v.attributes["name"]);
    }
  }

  // An attribute of the variable, or its default in FMI 1.0 when it is not given.
  static std::string attributeOr(const ScalarVariable& v, const char* name, const char* fallback) {
    const auto it = v.attributes.find(name);
    return it == v.attributes.end() ? fallback : it->second;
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

// What the description must say of each variable. start and fixed are "" when
// the attribute must be absent; fixed="false" marks a start value as a guess.
struct VariableCase {
  const char*       label;  // the test's name
  const char*       name;
  fmiValueReference reference;
  const char*       causality;
  const char*       variability;
  const char*       alias;
  const char*       start;
  const char*       fixed;
  bool              noDirectDependency;  // an empty <DirectDependency/>: depends on no input
};
void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.label; }

class DescribedVariable : public Archive, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(DescribedVariable, SaysWhatTheLibraryDoes) {
  const VariableCase& expected = GetParam();
  ASSERT_EQ(variables.count(expected.name), 1u);
  const ScalarVariable& v = variables.at(expected.name);
  EXPECT_EQ(reference(v), expected.reference);
  EXPECT_EQ(attributeOr(v, "causality", "internal"), expected.causality);
  EXPECT_EQ(attributeOr(v, "variability", "continuous"), expected.variability);
  EXPECT_EQ(attributeOr(v, "alias", "noAlias"), expected.alias);
  ASSERT_TRUE(v.hasReal);
  EXPECT_EQ(v.real.count("start") ? v.real.at("start") : "", expected.start);
  EXPECT_EQ(v.real.count("fixed") ? v.real.at("fixed") : "", expected.fixed);
  EXPECT_EQ(v.hasDirectDependency, expected.noDirectDependency);
  if (v.hasDirectDependency) {
    EXPECT_EQ(v.directDependency, "") << "y = x1 depends on no input";
    EXPECT_TRUE(v.directDependencyAfterReal) << "the type element comes first";
  }
}

// The states' start values are guesses: initialisation replaces them by x1_0
// and x2_0.
INSTANTIATE_TEST_SUITE_P(
    Variables, DescribedVariable,
    ::testing::Values(
        // label, name, reference, causality, variability, alias, start, fixed, DirectDependency
        VariableCase{"w", "w", vrW, "internal", "parameter", "noAlias", "1.0", "", false},
        VariableCase{"z", "z", vrZ, "internal", "parameter", "noAlias", "0.3", "", false},
        VariableCase{"x1_0", "x1_0", vrX1Start, "internal", "parameter", "noAlias", "0.0", "",
                     false},
        VariableCase{"x2_0", "x2_0", vrX2Start, "internal", "parameter", "noAlias", "0.0", "",
                     false},
        VariableCase{"u", "u", vrU, "input", "continuous", "noAlias", "0.0", "", false},
        VariableCase{"x1", "x1", vrX1, "internal", "continuous", "noAlias", "0.0", "false", false},
        VariableCase{"der_x1", "der(x1)", vrDerX1, "internal", "continuous", "noAlias", "", "",
                     false},
        VariableCase{"x2", "x2", vrX2, "internal", "continuous", "noAlias", "0.0", "false", false},
        VariableCase{"der_x2", "der(x2)", vrDerX2, "internal", "continuous", "noAlias", "", "",
                     false},
        VariableCase{"y", "y", vrY, "output", "continuous", "alias", "", "", true}),
    [](const ::testing::TestParamInfo<VariableCase>& info) {
      return std::string(info.param.label);
    });

// A fixed start value that a host sets before fmiInitialize holds afterwards; a
// guess gives way to the initial equations (x1 = x1_0, x2 = x2_0).
TEST_F(Archive, FixedStartValuesHoldAndGuessesGiveWay) {
  create();
  std::map<std::string, double> given;
  double offset = 0.0;
  for (const auto& name : names) {
    const ScalarVariable& v = variables[name];
    if (!v.real.count("start")) continue;
    offset += 0.25;
    given[name] = std::stod(v.real.at("start")) + offset;
    ASSERT_EQ(set(reference(v), given[name]), fmiOK) << name;
  }
  ASSERT_EQ(initialize(), fmiOK);
  const std::map<std::string, std::string> initialEquation = {{"x1", "x1_0"}, {"x2", "x2_0"}};
  for (const auto& [name, value] : given) {
    SCOPED_TRACE(name);
    const ScalarVariable& v = variables[name];
    const bool guess = v.real.count("fixed") && v.real.at("fixed") == "false";
    EXPECT_EQ(guess, initialEquation.count(name) == 1);
    EXPECT_EQ(get(reference(v)), guess ? given.at(initialEquation.at(name)) : value);
  }
}

// The library hands out the states' references that the description gives.
TEST_F(Archive, StateReferencesAreTheDescriptions) {
  create();
  fmiValueReference states[2] = {};
  ASSERT_EQ(fmi.fmiGetStateValueReferences(c_, states, 2), fmiOK);
  EXPECT_EQ(states[0], reference(variables["x1"]));
  EXPECT_EQ(states[1], reference(variables["x2"]));
}

}  // namespace
