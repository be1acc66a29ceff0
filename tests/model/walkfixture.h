// Sets the walk state of declare_ as the result writer does before each of its
// phases, over buffers of its own. Every buffer has one guard element at its
// end that no walk may touch.
#pragma once

#include <array>
#include <vector>

#include "model/model.h"

class WalkFixture {
 public:
  static constexpr int   guardColumn = 12345;
  static constexpr int   guardInfo   = -7777;
  static constexpr float guardValue  = -999.0f;

  // counts[k]: the number of variables of kind k (1 to 6); entry 0 unused.
  explicit WalkFixture(std::array<int, 7> counts) {
    for (int k = 1; k <= 6; ++k) {
      columns[k].assign(static_cast<size_t>(counts[k]) + 1, guardColumn);
      values[k].assign(static_cast<size_t>(counts[k]) + 1, 0.0);
    }
  }

  // Prepares the walk state for the phase and runs declare_ with the given QiErr;
  // returns QiErr as the walk left it.
  int walk(int phase, int QiErr = 0) {
    prepare(phase);
    declare_(nullptr, nullptr, &QiErr);
    return QiErr;
  }

  void prepare(int phase) {
    resultPhase = phase;
    for (int k = 0; k <= 6; ++k) {
      columnStarts[k] = k == 0 ? nullptr : columns[k].data();
      columnCursors[k] = columnStarts[k];
      valueCursors[k] = k == 0 ? nullptr : values[k].data();
    }
    columnArrays = columnStarts.data();
    switch (phase) {
      case 1:
        nData1Signals = nData2Signals = nAliasSignals = 0;
        break;
      case 3: {
        rows = 1 + nData1Signals + nData2Signals + nAliasSignals;
        names.assign(static_cast<size_t>(rows) + 1, nullptr);
        descriptions.assign(static_cast<size_t>(rows) + 1, nullptr);
        dataInfo.assign(4 * static_cast<size_t>(rows) + 1, guardInfo);
        names[0] = "Time";  // row 0 is the writer's
        descriptions[0] = "Time in [s]";
        for (int j = 0; j < 4; ++j) dataInfo[static_cast<size_t>(j * rows)] = timeRow[j];
        nRows = rows;
        currentNames = names.data();
        currentDescriptions = descriptions.data();
        currentDataInfo = dataInfo.data();
        rowsFilled = 1;
        break;
      }
      case 5:
        data1.assign(2 * (static_cast<size_t>(nData1Signals) + 1) + 1, guardValue);
        currentValues = data1.data();
        break;
      case 7:
        data2.assign(static_cast<size_t>(nData2Signals) + 2, guardValue);
        currentValues = data2.data();
        break;
      default:
        break;
    }
  }

  // Row r of the data-info table: matrix, column, interpolation, extrapolation.
  std::array<int, 4> dataInfoRow(int r) const {
    std::array<int, 4> row;
    for (int j = 0; j < 4; ++j) row[j] = dataInfo[static_cast<size_t>(j * rows + r)];
    return row;
  }

  // The column array of kind k without its guard, and whether the guard is intact.
  std::vector<int> columnsOf(int k) const {
    return std::vector<int>(columns[k].begin(), columns[k].end() - 1);
  }
  bool guardsIntact() const {
    for (int k = 1; k <= 6; ++k) {
      if (columns[k].back() != guardColumn) return false;
    }
    return (names.empty() || names.back() == nullptr) &&
           (dataInfo.empty() || dataInfo.back() == guardInfo) &&
           (data1.empty() || data1.back() == guardValue) &&
           (data2.empty() || data2.back() == guardValue);
  }

  static constexpr std::array<int, 4> timeRow = {0, 1, 0, -1};

  std::array<std::vector<int>, 7>    columns;
  std::array<int*, 7>                columnStarts{};
  std::array<std::vector<double>, 7> values;  // the value arrays, per kind
  std::vector<const char*>           names;
  std::vector<const char*>           descriptions;
  std::vector<int>                   dataInfo;
  std::vector<float>                 data1;  // 2 rows, column-major
  std::vector<float>                 data2;  // one row
  int                                rows = 0;
};
