// The simulate program end to end: it runs the model through the exports with
// forward Euler, and the "dsres.mat" it leaves is read back with libmatio.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "results/matfixture.h"

#ifndef WENDREL_SIMULATE_PATH
#error "WENDREL_SIMULATE_PATH must name the simulate program"
#endif

namespace {

class Simulate : public ScratchDirTest {
 protected:
  // Runs the program with the options; returns its exit status, stdout in *out.
  int run(const std::string& options, std::string* out) {
    const std::string command =
        std::string("\"") + WENDREL_SIMULATE_PATH + "\" " + options + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    *out = readText("out.txt");
    err = readText("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err;
};

const std::vector<std::string> resultNames = {"Time", "w",  "z",       "x1_0", "x2_0",   "u",
                                              "x1",   "der(x1)", "x2", "der(x2)", "y"};

// Step response of x1'' + 2*w*z*x1' + w^2*x1 = w^2*u from rest (z < 1).
double stepResponse(double t, double w, double z, double u) {
  const double wd = w * std::sqrt(1 - z * z);
  return u * (1 - std::exp(-z * w * t) * (std::cos(wd * t) + z * w / wd * std::sin(wd * t)));
}

TEST_F(Simulate, DefaultExperiment) {
  std::string out;
  ASSERT_EQ(run("", &out), 0) << err;
  EXPECT_NE(out.find("simulated 100000 steps of 0.0001 s to t = 10 s with u = 1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("dsres.mat: 10001 rows\n"), std::string::npos) << out;
  EXPECT_EQ(err, "");

  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  EXPECT_EQ(f.order, (std::vector<std::string>{"Aclass", "name", "description", "dataInfo",
                                               "data_1", "data_2"}));
  EXPECT_EQ(f.matrices["name"].columnTexts(), resultNames);

  const MatData& info = f.matrices["dataInfo"];
  ASSERT_EQ(info.rows, 4);
  ASSERT_EQ(info.cols, 11);
  const int expectedInfo[11][4] = {{0, 1, 0, -1}, {1, 2, 0, -1}, {1, 3, 0, -1}, {1, 4, 0, -1},
                                   {1, 5, 0, -1}, {2, 2, 0, -1}, {2, 3, 0, -1}, {2, 4, 0, -1},
                                   {2, 5, 0, -1}, {2, 6, 0, -1}, {2, 3, 0, -1}};
  for (int r = 0; r < 11; ++r) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(info.at(j, r), expectedInfo[r][j]) << r << "," << j;
  }

  const MatData& data1 = f.matrices["data_1"];
  ASSERT_EQ(data1.rows, 5);
  ASSERT_EQ(data1.cols, 2);
  const float first[5] = {0.0f, 1.0f, 0.3f, 0.0f, 0.0f};
  const float second[5] = {1e-9f, 1.0f, 0.3f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(data1.at(i, 0), first[i]) << i;
    EXPECT_EQ(data1.at(i, 1), second[i]) << i;
  }

  // One row per millisecond from the start time; y is x1 (same column).
  const MatData& data2 = f.matrices["data_2"];
  ASSERT_EQ(data2.rows, 6);
  ASSERT_EQ(data2.cols, 10001);
  double maxError = 0.0;
  for (int j = 0; j < data2.cols; ++j) {
    const double t = data2.at(0, j);
    ASSERT_NEAR(t, j * 0.001, 1e-6) << j;
    if (j > 0) {
      ASSERT_GT(t, data2.at(0, j - 1)) << j;
    }
    ASSERT_EQ(data2.at(1, j), 1.0) << "u at row " << j;
    const double x1 = data2.at(2, j);
    maxError = std::max(maxError, std::fabs(x1 - stepResponse(j * 0.001, 1.0, 0.3, 1.0)));
  }
  // Forward Euler's global error for this system over 10 s stays below one step
  // (1e-4); the 32-bit floats of the file add about 1e-7.
  EXPECT_LT(maxError, 1e-4 + 1e-6);
  EXPECT_GT(maxError, 1e-6) << "an Euler run is not exact";
  EXPECT_NEAR(data2.at(2, 10000), std::stod(out.substr(out.find("x1 = ") + 5)), 1e-6);
}

TEST_F(Simulate, OptionsSetTheExperimentAndTheParameters) {
  std::string out;
  ASSERT_EQ(run("--stop 0.05 --step 0.0005 --input 2 --w 3 --z 0.5 --x1_0 0.1", &out), 0) << err;
  EXPECT_NE(out.find("dsres.mat: 51 rows\n"), std::string::npos) << out;
  MatFile f = readWithMatio("dsres.mat");
  ASSERT_TRUE(f.opened);
  const MatData& data1 = f.matrices["data_1"];
  ASSERT_EQ(data1.rows, 5);
  EXPECT_EQ(data1.at(1, 0), 3.0f);
  EXPECT_EQ(data1.at(2, 0), 0.5f);
  EXPECT_EQ(data1.at(3, 0), 0.1f);
  EXPECT_EQ(data1.at(4, 0), 0.0f);
  const MatData& data2 = f.matrices["data_2"];
  ASSERT_EQ(data2.cols, 51);
  EXPECT_EQ(data2.at(1, 0), 2.0f);
  EXPECT_EQ(data2.at(2, 0), 0.1f) << "x1 starts at x1_0";
  EXPECT_NEAR(data2.at(0, 50), 0.05, 1e-7);
}

TEST_F(Simulate, BadCommandLinesRunNothing) {
  for (const char* options : {"--bogus 1", "--step 0", "--step -1", "--stop nan", "--stop",
                              "--w x"}) {
    SCOPED_TRACE(options);
    std::string out;
    EXPECT_EQ(run(options, &out), 2);
    EXPECT_NE(err, "");
    EXPECT_FALSE(std::filesystem::exists("dsres.mat"));
  }
  std::string out;
  EXPECT_EQ(run("--help", &out), 0);
  EXPECT_NE(out.find("usage: simulate"), std::string::npos);
  EXPECT_EQ(run("--library no-such-library.so", &out), 1);
  EXPECT_NE(err.find("no-such-library.so"), std::string::npos) << err;
}

}  // namespace
